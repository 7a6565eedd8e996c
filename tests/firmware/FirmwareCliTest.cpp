// rizozu-cli firmware decode and rizozu_make_firmware, run as separate processes the way a user
// runs them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "KnownFirmware.h"
#include "firmware/FirmwareFile.h"
#include "image/TempDir.h"

namespace rizozu {
namespace {

using Result = test::ProgramResult;

// Each test gets a fresh temporary folder, and SetUp writes the known firmware into it as
// known.upd.
class FirmwareCli : public testing::Test {
 protected:
  void SetUp() override {
    known_ = dir_.File("known.upd");
    test::WriteFile(known_, test::kKnownFirmware);
  }
  // RIZOZU_CLI names the program to run. RunProgram joins the program and its arguments with one
  // space and runs the result in the test folder, capturing the exit code, stdout and stderr.
  Result Cli(const std::string& arguments) { return RunProgram(RIZOZU_CLI, arguments); }
  Result RunProgram(const std::string& program, const std::string& arguments) {
    return test::RunProgram(dir_, program + " " + arguments);
  }
  test::TempDir dir_;
  std::string known_;
};

// All four spellings name version 0xC0: decimal, '$' hex, and '0x' hex in either case. The hex
// lines come out joined by line feeds, with the blank line kept.
TEST_F(FirmwareCli, DecodePrintsTheHexLines) {
  // The single quotes keep a shell from expanding $C0.
  for (const char* version : {"192", "'$C0'", "0xC0", "0xc0"}) {
    const Result r = Cli("firmware decode " + known_ + " --version " + version);
    EXPECT_EQ(r.exitCode, 0) << version << r.err;
    EXPECT_EQ(r.out, ":0400000012345678E8\n\n:00000001FF\n") << version;
    EXPECT_EQ(r.err, "");
  }
}

// The image is --size bytes long. The record ":04000000 12345678" places four bytes at address 0,
// and the other twelve bytes stay 0xFF.
TEST_F(FirmwareCli, DecodeWithImageWritesTheRawFlashImage) {
  const std::string image = dir_.File("flash.bin");
  const Result r =
      Cli("firmware decode " + known_ + " --version 192 --image " + image + " --size 16");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string expected(16, '\xFF');
  expected.replace(0, 4, "\x12\x34\x56\x78");
  EXPECT_EQ(test::ReadFile(image), expected);
}

// Every failure is checked both with and without --image. The CLI prints the library's
// CR-separated messages with line feeds instead.
TEST_F(FirmwareCli, DecoderFailuresGiveTheMessageAndWriteNoImage) {
  const std::string corrupt = dir_.File("corrupt.upd");
  // A leading "x" changes the integrity line, so the file reads as corrupted.
  test::WriteFile(corrupt, "x" + test::kKnownFirmware);
  const std::string absent = dir_.File("absent.upd");
  const std::string image = dir_.File("flash.bin");
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {corrupt + " --version 192", "Firmware file Corrupted\n" + corrupt + "\nClosing...\n"},
      {absent + " --version 192", "Firmware file not found\n" + absent + "\nClosing...\n"},
      {known_ + " --version 128", "Firmware File version is incorrect\nClosing...\n"},
  };
  for (const auto& c : cases) {
    // Passing the image options must not change the message, and on failure the image must not be
    // created.
    for (const std::string& extra : {std::string(), " --image " + image + " --size 16"}) {
      const Result r = Cli("firmware decode " + c.arguments + extra);
      EXPECT_EQ(r.exitCode, 1) << c.arguments << extra;
      EXPECT_EQ(r.err, c.message) << c.arguments << extra;
      EXPECT_EQ(r.out, "") << c.arguments << extra;
    }
  }
  // The count proves that neither flash.bin nor absent.upd was created.
  EXPECT_EQ(dir_.EntryCount(), 4u) << "only the two firmware files and the captured output";
}

// The image can't be made when a 2-byte image is too small for the four bytes at address 0, or
// when the image's folder does not exist. Each message is searched for the part shown.
TEST_F(FirmwareCli, AnImageThatCannotBeMadeIsNotWritten) {
  const std::string image = dir_.File("flash.bin");
  const struct {
    std::string arguments;
    std::string says;
  } cases[] = {
      {"--image " + image + " --size 2", "00000002 out of range"},
      {"--image " + dir_.File("no/folder/flash.bin") + " --size 16", "no/folder/flash.bin"},
  };
  for (const auto& c : cases) {
    const Result r = Cli("firmware decode " + known_ + " --version 192 " + c.arguments);
    EXPECT_EQ(r.exitCode, 1) << c.arguments;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.arguments;
  }
  // Only the entries from SetUp and the captured output remain, so no partial flash.bin is left.
  EXPECT_EQ(dir_.EntryCount(), 3u) << "only the firmware file and the captured output";
}

// Usage errors exit 2 with text on stderr only. The cases cover a missing version, a missing file,
// a version over a byte, "C0" with no prefix, --size or --image alone, a zero size and a size of
// 4294967296 (2^32), and a bare "firmware".
TEST_F(FirmwareCli, UsageErrorsExitWithTwo) {
  const std::string image = dir_.File("flash.bin");
  for (const std::string& arguments : std::vector<std::string>{
           "firmware decode " + known_, "firmware decode --version 192",
           "firmware decode " + known_ + " --version 256",
           "firmware decode " + known_ + " --version C0",
           "firmware decode " + known_ + " --version 192 --size 16",
           "firmware decode " + known_ + " --version 192 --image " + image,
           "firmware decode " + known_ + " --version 192 --image " + image + " --size 0",
           "firmware decode " + known_ + " --version 192 --image " + image + " --size 4294967296",
           "firmware"}) {
    const Result r = Cli(arguments);
    EXPECT_EQ(r.exitCode, 2) << arguments;
    EXPECT_NE(r.err, "") << arguments;
    EXPECT_EQ(r.out, "") << arguments;
  }
  EXPECT_EQ(dir_.EntryCount(), 3u);
}

// The made file equals kKnownFirmware byte for byte, so encoding the same lines at the same
// version always gives the same text, blank line included.
TEST_F(FirmwareCli, MadeFromAHexFileTheFirmwareDecodesBackToItsLines) {
  const std::string hex = dir_.File("flash.hex");
  test::WriteFile(hex, ":0400000012345678E8\n\n:00000001FF\n");
  const std::string made = dir_.File("made.upd");
  const Result r =
      RunProgram(RIZOZU_MAKE_FIRMWARE, "--version 192 --flash-size 16 --hex " + hex + " " + made);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::ReadFile(made), test::kKnownFirmware);
}

// The flash is two bytes, but the first record holds four. The unchanged entry count shows that
// made.upd was not left behind.
TEST_F(FirmwareCli, MakingFirmwareThatDoesNotFitTheFlashWritesNoFile) {
  const std::string hex = dir_.File("flash.hex");
  test::WriteFile(hex, ":0400000012345678E8\n:00000001FF\n");
  const Result r = RunProgram(RIZOZU_MAKE_FIRMWARE, "--version 192 --flash-size 2 --hex " + hex +
                                                        " " + dir_.File("made.upd"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("out of range"), std::string::npos) << r.err;
  EXPECT_EQ(dir_.EntryCount(), 4u) << "the inputs and the captured output only";
}

// Help exits 0 and prints its usage text to stdout.
TEST_F(FirmwareCli, EveryCommandHasHelp) {
  for (const char* command : {"firmware --help", "firmware decode --help"}) {
    const Result r = Cli(command);
    EXPECT_EQ(r.exitCode, 0) << command;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << command;
  }
}

}  // namespace
}  // namespace rizozu
