// Where an executable finds its program folder: beside itself in a build tree, in share/ when
// installed.
#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TempFolder.h"

namespace rizozu::platform {
namespace {

TEST(OSVersion, ClassifiesEveryKnownWindowsVersion) {
  struct Case {
    bool nt;
    uint32_t major, minor;
    const char* servicePack;
    int code;
  };
  const Case cases[] = {
      {true, 4, 0, "", 5},      {true, 4, 7, "", 5},    {true, 5, 0, "", 6},
      {true, 5, 1, "", 7},      {true, 5, 2, "", 8},    {true, 5, 3, "", 0},
      {true, 6, 0, "", 9},      {true, 6, 1, "", 10},   {true, 6, 2, "", 11},
      {true, 6, 3, "", 11},     {true, 6, 4, "", 11},   {true, 6, 5, "", 0},
      {true, 10, 0, "", 12},    {true, 10, 9, "", 12},  {true, 3, 51, "", 0},
      {true, 11, 0, "", 0},     {false, 4, 0, "", 1},   {false, 4, 10, "", 2},
      {false, 4, 10, " A ", 3}, {false, 4, 10, "A", 3}, {false, 4, 10, "B", 2},
      {false, 4, 10, "AA", 2},  {false, 4, 90, "", 4},  {false, 4, 1, "", 0},
      {false, 0, 0, "", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetOSVersionCode(c.nt, c.major, c.minor, c.servicePack), c.code)
        << (c.nt ? "NT " : "9x ") << c.major << "." << c.minor << " '" << c.servicePack << "'";
  }
}

// Codes 6, 7 and 9 upward get the local folder with a fixed subfolder appended; every other code
// gets the program folder unchanged.
TEST(DataFolder, PerUserFolderOnlyForVersionsThatHaveOne) {
  const std::string local = "C:\\Users\\op\\AppData\\Local";
  const std::string program = "C:\\Program Files\\Rizozu\\";
  for (int code = 0; code <= 12; ++code) {
    const bool perUser = code == 6 || code == 7 || code >= 9;
    EXPECT_EQ(UsesPerUserDataFolder(code), perUser) << code;
    EXPECT_EQ(WindowsDataFolder(code, local, program),
              perUser ? local + "\\Lorvi\\ZIZIZI\\" : program)
        << code;
  }
}

TEST(DataFolder, SystemFolderIsTakenAsTheShellGivesIt) {
  // The system folder is returned as given, while the local application data folder gets the same
  // fixed subfolder appended.
  EXPECT_EQ(SpecialFolderPathFrom(kCsidlSystem, "C:\\Windows\\system32"), "C:\\Windows\\system32");
  EXPECT_EQ(SpecialFolderPathFrom(kCsidlLocalAppData, "D:\\L"), "D:\\L\\Lorvi\\ZIZIZI\\");
}

// The executable's own folder counts only if it holds progsetting.ini; otherwise
// usr/bin/rizozu-cli resolves to usr/share/rizozu, and both results end in a slash.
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
