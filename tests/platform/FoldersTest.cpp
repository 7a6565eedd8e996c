// Where an executable finds its program folder: beside itself in a build tree, in share/ when
// installed.
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TempFolder.h"

namespace rizozu::platform {
namespace {

TEST(ProgramFolder, IsBesideTheExecutableWhenItHoldsTheSettingsElseInShare) {
  const testing::TempFolder root;
  const auto build = root.Path() / "build" / "bin";
  const auto installed = root.Path() / "usr" / "bin";
  std::filesystem::create_directories(build);
  std::filesystem::create_directories(installed);
  std::ofstream(build / "progsetting.ini") << "[Programmer]\n";
  EXPECT_EQ(ProgramFolderOf((build / "rizozu").string()), build.string() + "/");
  EXPECT_EQ(ProgramFolderOf((installed / "rizozu-cli").string()),
            (root.Path() / "usr" / "share" / "rizozu").string() + "/");
}

}  // namespace
}  // namespace rizozu::platform
