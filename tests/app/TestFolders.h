#pragma once
// A test's own program, data, files and state folders under the system's temporary folder: the
// program folder holds the shipped settings, definitions and the build's demo firmware, the
// application looks there for the test's length, and the working folder is given back after it
// (choosing a file enters its folder).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "image/FileLoader.h"
#include "image/Hexlist2.h"
#include "platform/Folders.h"

namespace rizozu::testing {

class TestFolders {
 protected:
  void SetUpFolders() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "rizozu-app-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* folder : {"program", "data", "files", "state"}) {
      fs::create_directories(root_ / folder);
    }
    for (const char* name : {"progsetting.ini", "DEVICES.INI"}) {
      fs::copy_file(fs::path(RIZOZU_DATA_DIR) / name, root_ / "program" / name);
    }
    fs::copy(fs::path(RIZOZU_BIN_DIR) / "FirmWare", root_ / "program" / "FirmWare");
    platform::SetProgramFolder((root_ / "program").string() + "/");
    platform::SetDataFolder((root_ / "data").string() + "/");
    cwd_ = fs::current_path();
  }

  void RestoreFolders() {
    std::filesystem::current_path(cwd_);
    platform::SetProgramFolder("");
    platform::SetDataFolder("");
    std::filesystem::remove_all(root_);
  }

 public:
  // A flash file of `bytes` bytes of code in the files folder, its contents told apart by its
  // name.
  std::string Flash(const std::string& name, uint32_t bytes = 3000) {
    const std::filesystem::path path = root_ / "files" / name;
    if (!std::filesystem::exists(path)) {
      THexList code((bytes + 15) / 16 * 16);  // the writer takes whole 16-byte lines
      for (uint32_t i = 0; i < bytes; ++i) {
        code.SetValue(i, static_cast<uint8_t>(i * 7 + name.size() * 31 + name[0]));
      }
      std::string reason;
      EXPECT_EQ(TFileLoader::SaveFile(path.string(), code, 1, &reason), 0) << reason;
    }
    return path.string();
  }

 protected:
  std::filesystem::path root_, cwd_;
};

}  // namespace rizozu::testing
