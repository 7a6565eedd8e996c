/*
 * Checks the file helpers in a fresh temporary folder per test. ReplaceFile puts new content in
 * place without leaving a temporary file, keeps the old permissions and writes through symbolic
 * links, while ReadRegularFile reads to the end rather than trusting the reported size; both
 * refuse anything that is not a regular file and throw FileError with a message naming the path
 * and the cause. WriteFileAtomically and ReadWholeFile report failure by returning false instead.
 * TemporaryFile must vanish when its process is ended by SIGTERM or SIGINT and must restore the
 * signal handling once it is out of flight.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/ExpectFailure.h"

namespace rizozu::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X characters in place, so the pattern needs a writable buffer; the
    // ASSERT stops the test if no folder was made.
    std::string pattern = (fs::temp_directory_path() / "rizozu-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Owner rights are added back first because one test leaves the folder at 0500, where
    // remove_all could not delete its entries.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  // Counts only the folder's own entries, not those inside subfolders; tests use it to show
  // nothing extra was left behind.
  size_t EntryCount() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  fs::path dir_;
};

TEST_F(FilesTest, ReplaceFileReplacesContentAndLeavesNoTemporaryFile) {
  const std::string path = File("out.hex");
  ReplaceFile(path, "old");
  ReplaceFile(path, "new content");
  EXPECT_EQ(ReadRegularFile(path), "new content");
  EXPECT_EQ(EntryCount(), 1u);
  // A file that did not exist is created with mode 0644.
  EXPECT_EQ(fs::status(path).permissions(), fs::perms(0644));
}

TEST_F(FilesTest, ReplaceFileKeepsTheFilePermissions) {
  // The same file is reused: each pass sets a new mode and the replace must keep that mode.
  for (const auto mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755)}) {
    const std::string path = File("kept.hex");
    ReplaceFile(path, "old");
    fs::permissions(path, mode);
    ReplaceFile(path, "new");
    EXPECT_EQ(fs::status(path).permissions(), mode);
  }
}

TEST_F(FilesTest, ReplaceFileWritesThroughSymbolicLinks) {
  fs::create_directory(dir_ / "real");
  std::ofstream(dir_ / "real" / "unit.prg") << "old";
  // chain.prg leads to link.prg and then to real/unit.prg, and dangling.prg points at a file that
  // does not exist yet.
  fs::create_symlink("real/unit.prg", dir_ / "link.prg");
  fs::create_symlink("link.prg", dir_ / "chain.prg");
  fs::create_symlink("real/new.prg", dir_ / "dangling.prg");

  ReplaceFile(File("chain.prg"), "new");
  EXPECT_TRUE(fs::is_symlink(dir_ / "chain.prg"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.prg"));
  EXPECT_EQ(ReadRegularFile(File("real/unit.prg")), "new");

  ReplaceFile(File("dangling.prg"), "created");
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.prg"));
  EXPECT_EQ(ReadRegularFile(File("real/new.prg")), "created");
  // Four entries, real, link.prg, chain.prg and dangling.prg, so nothing else was left at the top
  // level.
  EXPECT_EQ(EntryCount(), 4u);
}

TEST_F(FilesTest, WhatIsNoRegularFileIsRefusedAndLeftAlone) {
  ASSERT_EQ(mkfifo(File("fifo").c_str(), 0644), 0);
  // status follows this link to /dev/null, a character device.
  fs::create_symlink("/dev/null", dir_ / "device");
  fs::create_directory(dir_ / "folder");
  for (const char* name : {"fifo", "device", "folder"}) {
    const std::string path = File(name);
    const fs::file_status before = fs::status(path);
    EXPECT_FAILS_WITH(ReplaceFile(path, "data"), FileError,
                      "Cannot write the file " + path + ": not a regular file");
    // Checked before opening: a FIFO without a writer does not hold the reader.
    EXPECT_FAILS_WITH(ReadRegularFile(path), FileError,
                      "Cannot open the file " + path + ": not a regular file");
    // fs::status follows the link, so this checks that the FIFO, the device and the folder
    // themselves are unchanged.
    EXPECT_EQ(fs::status(path).type(), before.type()) << name;
  }
  // Still three entries: nothing was created beside the refused paths.
  EXPECT_EQ(EntryCount(), 3u);
}

TEST_F(FilesTest, FailuresSayWhy) {
  const std::string inMissingFolder = File("missing/out.hex");
  EXPECT_FAILS_WITH(ReplaceFile(inMissingFolder, "data"), FileError,
                    "Cannot write the file " + inMissingFolder + ": no such folder");
  EXPECT_FAILS_WITH(ReadRegularFile(File("absent.ini")), FileError,
                    "Cannot open the file " + File("absent.ini") + ": no such file or folder");
  EXPECT_FALSE(WriteFileAtomically(inMissingFolder, "data"));
  std::string content = "kept";
  EXPECT_FALSE(ReadWholeFile(File("absent.ini"), content));
  // A failed read leaves the output string as it was.
  EXPECT_EQ(content, "kept");
  EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(FilesTest, AFolderWithoutWritePermissionIsSaid) {
  // The superuser can write whatever the mode says, so the refusal could not be shown.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not hold back the superuser";
  // 0500 gives read and search but no write to the folder.
  fs::permissions(dir_, fs::perms(0500));
  EXPECT_FAILS_WITH(ReplaceFile(File("out.hex"), "data"), FileError,
                    "Cannot write the file " + File("out.hex") + ": no permission");
}

TEST_F(FilesTest, ReadingTakesTheFileAsItIsNotAsItsSizeSays) {
  // The size a file reports is a first guess only.
  const std::string status = ReadRegularFile("/proc/self/status");
  EXPECT_NE(status.find("Name:"), std::string::npos);
}

TEST_F(FilesTest, AFileCutShortWhileItIsReadIsReportedNotACrash) {
  const std::string path = File("changing.hex");
  const std::string full(1 << 20, 'x');
  const std::string cut =
      "Cannot read the file " + path + ": the file was cut short while it was read";
  ReplaceFile(path, full);
  char last = 'x';
  EXPECT_FAILS_WITH(ReadRegularFile(path,
                                    [&](std::string_view text) {
                                      ASSERT_EQ(truncate(path.c_str(), 0), 0);
                                      last = text.back();
                                    }),
                    FileError, cut);
  EXPECT_EQ(last, '\0');

  // Cut short and grown again by someone else while it is read, over and over.
  ReplaceFile(path, full);
  std::atomic<bool> done = false;
  // A second thread flips the size between 0 and the full 1 MiB as fast as it can, until done is
  // set or a truncate fails.
  std::thread cutter([&] {
    for (int i = 0; !done; ++i) {
      if (truncate(path.c_str(), i % 2 == 0 ? 0 : static_cast<off_t>(full.size())) != 0) break;
    }
  });
  for (int i = 0; i < 200; ++i) {
    try {
      // Each read either returns at most 1 MiB or throws the cut-short error; any other outcome
      // fails the test.
      EXPECT_LE(ReadRegularFile(path).size(), full.size());
    } catch (const FileError& e) {
      EXPECT_EQ(e.what(), cut);
    }
  }
  // The thread is stopped and joined before TearDown removes the folder.
  done = true;
  cutter.join();
}

TEST_F(FilesTest, AnInterruptedSaveLeavesNoTemporaryFile) {
  for (const int signal : {SIGTERM, SIGINT}) {
    // A child ended by the signal while its temporary file is in flight.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TemporaryFile temp(File("out.hex"));
      temp.Write("half a file", 0644);
      raise(signal);
      // Reached only if the signal did not end the child; _exit skips the test framework's cleanup
      // in the copied process.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must have died by that very signal, and the empty folder shows its temporary file
    // did not survive it.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_EQ(EntryCount(), 0u) << strsignal(signal);
  }
}

TEST_F(FilesTest, TemporaryFilesNoLongerInFlightLeaveTheSignalsAsTheyWere) {
  // The SIGTERM handling in force before any TemporaryFile exists.
  struct sigaction before {};
  sigaction(SIGTERM, nullptr, &before);
  {
    TemporaryFile temp(File("out.hex"));
    temp.Write("data", 0600);
    // The temporary file is renamed onto the target, and the object is destroyed at the closing
    // brace.
    temp.RenameTo(File("out.hex"));
  }
  struct sigaction after {};
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  EXPECT_EQ(ReadRegularFile(File("out.hex")), "data");
  EXPECT_EQ(EntryCount(), 1u);
}

TEST_F(FilesTest, PathsWithBackslashesAreJoinedAndFoundWithoutRegardToCase) {
  fs::create_directories(dir_ / "FirmWare");
  std::ofstream(dir_ / "FirmWare" / "zaridari.upd") << "x";
  std::ofstream(dir_ / "devices.ini") << "x";
  const std::string folder = dir_.string() + "/";
  // Backslashes in the relative part become slashes.
  EXPECT_EQ(JoinPath(folder, "FirmWare\\zaridari.upd"), folder + "FirmWare/zaridari.upd");
  // Asked for in any case, the name comes back as it is spelled on disk.
  EXPECT_EQ(FindFileNoCase(folder, "DEVICES.INI"), (dir_ / "devices.ini").string());
  // Both kinds of separator are cut off.
  EXPECT_EQ(FileNamePart("C:\\jobs\\board.hex"), "board.hex");
  EXPECT_EQ(FileNamePart("/home/op/board.hex"), "board.hex");
}

}  // namespace
}  // namespace rizozu::platform
