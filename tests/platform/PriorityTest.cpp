// The calling thread raised for time-critical work and put back however the work ends.
#include "platform/Priority.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <stdexcept>

namespace rizozu::platform {
namespace {

int ThreadNice() {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

TEST(ScopedTimeCriticalPriority, RaisesWhereAllowedAndPutsThePriorityBack) {
  const int before = ThreadNice();
  {
    const ScopedTimeCriticalPriority raised;
    // An unprivileged process may not raise itself; then nothing changes and nothing fails.
    EXPECT_EQ(ThreadNice(), raised.Raised() ? -20 : before);
  }
  EXPECT_EQ(ThreadNice(), before);
}

TEST(ScopedTimeCriticalPriority, PutsThePriorityBackWhenTheWorkFails) {
  const int before = ThreadNice();
  EXPECT_THROW(
      {
        const ScopedTimeCriticalPriority raised;
        throw std::runtime_error("link failure");
      },
      std::runtime_error);
  EXPECT_EQ(ThreadNice(), before);
}

}  // namespace
}  // namespace rizozu::platform
