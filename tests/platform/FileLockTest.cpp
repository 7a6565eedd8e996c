// The lock per dongle: one holder at a time, a bounded wait, file names any system takes.
#include "platform/FileLock.h"

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "support/ScopedEnvironment.h"

namespace rizozu::platform {
namespace {

// XDG_RUNTIME_DIR points into a fresh folder so the lock files land there, and a wait of 0 makes a
// refused Acquire return at once instead of waiting.
class FileLockTest : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
  testing::ScopedEnvironment runtime_{"XDG_RUNTIME_DIR", folder_.Path().string()};
  testing::ScopedEnvironment wait_{"RIZOZU_DONGLE_WAIT", "0"};
};

TEST_F(FileLockTest, IsRefusedWhileHeldAndTakenOnceFreed) {
  auto first = FileLock::Acquire("usb-1-5");
  ASSERT_NE(first, nullptr);
  // A second Acquire of a held name returns nullptr rather than blocking.
  EXPECT_EQ(FileLock::Acquire("usb-1-5"), nullptr);
  EXPECT_NE(FileLock::Acquire("usb-1-6"), nullptr) << "another dongle is free";
  // Dropping the unique_ptr releases the lock, so the same name can be taken again.
  first.reset();
  EXPECT_NE(FileLock::Acquire("usb-1-5"), nullptr);
}

TEST_F(FileLockTest, FileIsNamedAfterTheDongleInTheRuntimeFolder) {
  const std::string folder = folder_.Path().string() + "/";
  EXPECT_EQ(LockFileOf("usb-1-5"), folder + "rizozu-dongle-usb-1-5.lock");
  // Slash and space become underscores: "virtual-/tmp/a b" gives "virtual-_tmp_a_b".
  EXPECT_EQ(LockFileOf("virtual-/tmp/a b"), folder + "rizozu-dongle-virtual-_tmp_a_b.lock");
  const std::string deep = "virtual-" + std::string(400, 'd');
  const std::string file = LockFileOf(deep);
  // A 400-character name is cut to at most 255 bytes, yet names that differ only in their last
  // character still get different files.
  EXPECT_LE(file.size() - folder.size(), 255u);
  EXPECT_NE(file, LockFileOf(deep + "e")) << "long names stay apart";
}

TEST_F(FileLockTest, WaitComesFromTheEnvironmentWithTenSecondsByDefault) {
  const std::pair<std::optional<std::string>, int> cases[] = {
      {std::nullopt, 10000}, {"3", 3000}, {"0", 0}, {"soon", 10000}, {"-1", 10000}};
  for (const auto& [text, ms] : cases) {
    // Each case sets the variable, or leaves it unset for nullopt, only for its own pass.
    const testing::ScopedEnvironment wait("RIZOZU_DONGLE_WAIT", text);
    EXPECT_EQ(LockWaitMs(), ms) << text.value_or("(unset)");
  }
}

}  // namespace
}  // namespace rizozu::platform
