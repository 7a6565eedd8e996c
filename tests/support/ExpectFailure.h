#pragma once
// One way to say "this call fails with this message": the exception type and its exact text.
#include <gtest/gtest.h>

#include <string>

// Runs `statement`, which must throw `type` whose what() equals `message` exactly.
#define EXPECT_FAILS_WITH(statement, type, message)                                    \
  do {                                                                                 \
    try {                                                                              \
      statement;                                                                       \
      ADD_FAILURE() << #statement " did not fail; expected: " << std::string(message); \
    } catch (const type& failure_) {                                                   \
      EXPECT_EQ(std::string(failure_.what()), std::string(message)) << #statement;     \
    }                                                                                  \
  } while (false)
