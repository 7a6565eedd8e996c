#include "platform/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace rizozu::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("rizozu_files_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FilesTest, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
  const std::string path = (dir_ / "out.hex").string();
  ASSERT_TRUE(WriteFileAtomically(path, "old"));
  ASSERT_TRUE(WriteFileAtomically(path, "new content"));
  std::string content;
  ASSERT_TRUE(ReadWholeFile(path, content));
  EXPECT_EQ(content, "new content");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FilesTest, FailedAtomicWriteLeavesNothingBehind) {
  const std::string path = (dir_ / "missing-folder" / "out.hex").string();
  EXPECT_FALSE(WriteFileAtomically(path, "data"));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(FilesTest, ReadingAFolderOrAMissingFileFails) {
  std::string content = "kept";
  EXPECT_FALSE(ReadWholeFile(dir_.string(), content));
  EXPECT_FALSE(ReadWholeFile((dir_ / "missing.ini").string(), content));
}

TEST_F(FilesTest, PathsWithBackslashesAreJoinedAndFoundWithoutRegardToCase) {
  fs::create_directories(dir_ / "FirmWare");
  std::ofstream(dir_ / "FirmWare" / "zaridari.upd") << "x";
  std::ofstream(dir_ / "devices.ini") << "x";
  const std::string folder = dir_.string() + "/";
  EXPECT_EQ(JoinPath(folder, "FirmWare\\zaridari.upd"), folder + "FirmWare/zaridari.upd");
  EXPECT_EQ(FindFileNoCase(folder, "DEVICES.INI"), (dir_ / "devices.ini").string());
  EXPECT_EQ(FileNamePart("C:\\jobs\\board.hex"), "board.hex");
  EXPECT_EQ(FileNamePart("/home/op/board.hex"), "board.hex");
}

}  // namespace
}  // namespace rizozu::platform
