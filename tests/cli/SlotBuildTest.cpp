// rizozu-cli slot build, run as a user runs it, its images checked against the slot layout worked
// out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "image/FileLoader.h"
#include "image/TempDir.h"
#include "slots/ExpectedSlot.h"
#include "support/ScopedEnvironment.h"

namespace rizozu {
namespace {

// Only the exit code and stderr are kept; these tests judge the result by out.hex, not by stdout.
struct Result {
  int exit_code;
  std::string err;
};

// SamDevice picks from these names in sorted order (ATSAMD21E15A, ATSAMD21G18A, Huge, NoId, Tiny);
// Huge shares an ID with ATSAMD21G18A but holds 300000 bytes, NoId has no DeviceID and Tiny holds
// only 4096 bytes.
constexpr const char* kDevices =
    "[ATSAMD21G18A]\nDeviceID=10010005\nFlashSize=262144\n"
    "[ATSAMD21E15A]\nDeviceID=1001000D\nFlashSize=32768\nFuse1=D8E0C7FA\nFuse2=FFFFFC5D\n"
    "[Tiny]\nDeviceID=10030006\nFlashSize=4096\n"
    "[Huge]\nDeviceID=10010005\nFlashSize=300000\n"
    "[NoId]\nFlashSize=4096\n";

// Byte i × 13 + 5 modulo 256, a pattern that changes from byte to byte, so shifted or misplaced
// code shows in the comparison.
std::vector<uint8_t> Code(size_t length) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  return bytes;
}

class SlotBuildCli : public ::testing::Test {
 protected:
  void SetUp() override { test::WriteFile(dir_.File("DEVICES.INI"), kDevices); }

  // Every run names the test's own DEVICES.INI, written in SetUp, ahead of the test's arguments.
  Result Cli(const std::string& arguments) {
    const test::ProgramResult r =
        test::RunProgram(dir_, std::string(RIZOZU_CLI) + " slot build --devices " +
                                   dir_.File("DEVICES.INI") + " " + arguments);
    return {r.exitCode, r.err};
  }

  std::string Flash(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Rounded up to whole 16-byte lines: 5000 bytes give 5008 and 100 give 112; the code fills the
    // start of the image.
    THexList image(static_cast<uint32_t>((bytes.size() + 15) / 16 * 16));
    image.SetValues(0, bytes);
    EXPECT_EQ(TFileLoader::SaveFile(dir_.File(name), image, 1), 0);
    return dir_.File(name);
  }

  std::string Profile(const std::string& keys) {
    // Each call rewrites job.prj, so the profile made last is the one used.
    test::WriteFile(dir_.File("job.prj"), "[ProgSettings]\n" + keys);
    return dir_.File("job.prj");
  }

  // The caller passes the slot size of the type, so the loaded image lines up with
  // ExpectedSlotImage.
  std::vector<uint8_t> Output(uint32_t size) {
    THexList image(size);
    EXPECT_EQ(TFileLoader::LoadFile(dir_.File("out.hex"), image), 0);
    return image.Values();
  }

  bool OutputExists() const { return std::filesystem::exists(dir_.File("out.hex")); }

  // Declared before xdg_, so it is built first and dir_.File works in xdg_'s initializer, which
  // points XDG_DATA_HOME into this folder.
  test::TempDir dir_;
  // The command's data folder (tl_header.hex, tl_flash2.hex) is the test's own.
  testing::ScopedEnvironment xdg_{"XDG_DATA_HOME", dir_.File("xdg")};
};

TEST_F(SlotBuildCli, SingleProgrammerSlotFollowsTheLayout) {
  const std::vector<uint8_t> code = Code(5000);
  // SamDevice=1 picks ATSAMD21G18A; the profile's other keys give the limit, count, lock, repeat
  // and voltage expected below.
  Flash("motor.hex", code);
  // Sorted devices: ATSAMD21E15A, ATSAMD21G18A, Huge, NoId, Tiny.
  const std::string profile =
      Profile("SamDevice=1\nFlashFile=" + dir_.File("motor.hex") +
              "\nLimitPrograms=1\nProgCount=300\nLockDevice=1\nMatchDeviceID=0\n"
              "REPEAT=7\nVoltage=120\nProgSpeed=0\n");
  const Result r = Cli("--type single --profile " + profile + " --desc 'Motor board' --out " +
                       dir_.File("out.hex") + " --start-page 77");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  test::ExpectedJob j;
  // Single programmer: 2048 pages of 264 bytes make the 540672-byte slot.
  j.type = 0;
  j.page_size = 264;
  j.slot_size = 540672;
  j.flash = code;
  j.flash_size = 262144;
  j.device_id = {0x10, 0x01, 0x00, 0x05};
  j.device_name = "ATSAMD21G18A";
  j.flash_name = "motor.hex";
  j.lock_device = true;
  j.limit = true;
  j.count = 300;
  j.speed = 1;
  j.voltage = 120;
  j.repeat = 7;
  // With no --slot the description is numbered 001 and padded with spaces to 32 characters.
  j.description = "001 Motor board                 ";
  EXPECT_EQ(Output(j.slot_size), test::ExpectedSlotImage(j));
}

TEST_F(SlotBuildCli, EightWaySlotWithAUserPageFileFollowsTheLayout) {
  const std::vector<uint8_t> code = Code(20000);
  Flash("pump.hex", code);
  test::WriteFile(dir_.File("board.userpage"),
                  ":0200000400807A\n:10400000FAC7E0D85DFCFFFF0102030405060708D4\n"
                  ":10401000A0A1A2A3A4A5A6A7A8A9AAABACADAEAF78\n:00000001FF\n");
  // --device and --flash take the place of the profile's SamDevice=0 and /old/gone.hex, as the
  // expected device and flash name show.
  const std::string profile = Profile("SamDevice=0\nFlashFile=/old/gone.hex\nMatchDeviceID=1\n");
  const Result r =
      Cli("--type 8way --profile " + profile + " --desc Pump --out " + dir_.File("out.hex") +
          " --device ATSAMD21G18A --flash " + dir_.File("pump.hex") + " --user-row " +
          dir_.File("board.userpage") + " --slot 3 --start-page 2048");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  test::ExpectedJob j;
  j.type = 1;
  // 8-way: 1024 pages of 512 bytes make the 524288-byte slot, and --start-page 2048 is the first
  // page of slot 3.
  j.page_size = 512;
  j.slot_size = 524288;
  j.start_page = 2048;
  j.flash = code;
  j.device_id = {0x10, 0x01, 0x00, 0x05};
  j.device_name = "ATSAMD21G18A";
  j.flash_name = "pump.hex";
  j.user_row_name = "board.userpage";
  j.fuse0 = {0xD8, 0xE0, 0xC7, 0xFA};
  j.fuse1 = {0xFF, 0xFF, 0xFC, 0x5D};
  j.user_row = true;
  // The expected user row is 256 bytes of 0xFF with the file's 32 data bytes over its first 32.
  j.user_row_bytes.assign(256, 0xFF);
  const uint8_t row[] = {0xFA, 0xC7, 0xE0, 0xD8, 0x5D, 0xFC, 0xFF, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8};
  for (size_t i = 0; i < 16; ++i) j.user_row_bytes[i] = row[i];
  for (size_t i = 0; i < 16; ++i) j.user_row_bytes[16 + i] = static_cast<uint8_t>(0xA0 + i);
  j.match_id = true;
  j.description = "003 Pump                        ";
  EXPECT_EQ(Output(j.slot_size), test::ExpectedSlotImage(j));
}

TEST_F(SlotBuildCli, PortableSlotWithTheDeviceFusesFollowsTheLayout) {
  const std::vector<uint8_t> code = Code(1000);
  Flash("led.hex", code);
  const std::string profile =
      Profile("SamDevice=0\nFlashFile=" + dir_.File("led.hex") +
              "\nprogUserId=1\nPP_Led_on=1\nProgSpeed=2\nLimitPrograms=1\nProgCount=9\n");
  const Result r = Cli("--type portable --profile " + profile + " --desc Lamp --out " +
                       dir_.File("out.hex") + " --slot 2 --start-page 258");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  test::ExpectedJob j;
  j.type = 2;
  j.page_size = 1024;
  j.slot_size = 264192;
  // Portable: 258 pages of 1024 bytes make the 264192-byte slot, and slot 2 starts at page 258.
  j.start_page = 258;
  j.flash = code;
  // SamDevice=0 picks ATSAMD21E15A, whose 32768-byte flash is expected here and whose Fuse1 value
  // from kDevices is expected as fuse0.
  j.flash_size = 32768;
  j.device_id = {0x10, 0x01, 0x00, 0x0D};
  j.device_name = "ATSAMD21E15A";
  j.flash_name = "led.hex";
  j.fuse0 = {0xD8, 0xE0, 0xC7, 0xFA};
  j.user_row = true;
  j.match_id = true;
  j.led = true;
  j.limit = true;
  j.count = 9;
  j.speed = 26;
  j.description = "002 Lamp                        ";
  EXPECT_EQ(Output(j.slot_size), test::ExpectedSlotImage(j));
}

TEST_F(SlotBuildCli, QuestionsAreAnsweredYesOnlyWithTheSwitch) {
  // SamDevice=4 picks Tiny, so 5000 bytes of code overrun its 4096-byte flash, and LockProgrammer
  // on an 8-way programmer raises its own question.
  Flash("big.hex", Code(5000));
  const std::string profile = Profile("SamDevice=4\nFlashFile=" + dir_.File("big.hex") +
                                      "\nLimitPrograms=1\n"
                                      "LockProgrammer=1\n");
  const std::string args =
      "--type 8way --profile " + profile + " --desc Big --out " + dir_.File("out.hex");
  Result r = Cli(args);
  // Without --yes a question is a refusal: exit 3, the question on stderr and no out.hex.
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("Only last slot should be locked to lock Programmer"), std::string::npos)
      << r.err;
  EXPECT_FALSE(OutputExists());

  r = Cli(args + " --yes");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("File will be truncated"), std::string::npos) << r.err;
  const std::vector<uint8_t> slot = Output(524288);
  EXPECT_EQ(slot[51], 0x80 | 0x10 | 0x04 | 0x02 | 0x01);
  // The code length, low byte first in bytes 38 to 40, is Tiny's 4096: the code was cut to the
  // device's flash.
  EXPECT_EQ(slot[38] | slot[39] << 8 | slot[40] << 16, 4096);
}

TEST_F(SlotBuildCli, TruncationDeclinedIsARefusal) {
  Flash("big.hex", Code(5000));
  const std::string profile = Profile("SamDevice=4\nFlashFile=" + dir_.File("big.hex") + "\n");
  // Without LockProgrammer only the truncation question is asked, and declining it alone refuses
  // the build.
  const Result r =
      Cli("--type portable --profile " + profile + " --desc Big --out " + dir_.File("out.hex"));
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("File Size is larger than Device Code Size \nFile will be truncated"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(OutputExists());
}

TEST_F(SlotBuildCli, NotEnoughSpaceIsARefusal) {
  // SamDevice=2 picks Huge; 264192 bytes of code for the portable programmer, whose whole slot is
  // 264192 bytes, must be refused with exit 3.
  Flash("full.hex", Code(264192));
  const std::string profile = Profile("SamDevice=2\nFlashFile=" + dir_.File("full.hex") + "\n");
  const Result r =
      Cli("--type portable --profile " + profile + " --desc Full --out " + dir_.File("out.hex"));
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("Space needed is larger than block Size -264192"), std::string::npos)
      << r.err;
  EXPECT_FALSE(OutputExists());
}

TEST_F(SlotBuildCli, FailuresExitOneWithTheMessage) {
  Flash("code.hex", Code(100));
  const struct {
    const char* keys;
    const char* extra;
    const char* message;
  } cases[] = {
      {"SamDevice=3\n", "", "Device ID of device 'NoId': 'FFFF' is not 8 hexadecimal digits"},
      {"SamDevice=0\n", "--flash /nowhere/code.hex", "/nowhere/code.hex"},
      {"SamDevice=0\n", "--device Nothing", "no device named Nothing"},
      {"SamDevice=0\n", "--user-row /nowhere/board.userpage",
       "Error opening file or bad data \n/nowhere/board.userpage"},
  };
  // Exit 1 is for bad input: a device with no ID, a missing flash or user-row file, or an unknown
  // --device; none may leave out.hex.
  for (const auto& c : cases) {
    // Every key line ends in a newline, so FlashFile always starts a line of its own.
    const std::string profile = Profile(std::string(c.keys) + "FlashFile=" + dir_.File("code.hex"));
    const Result r = Cli("--type 8way --profile " + profile + " --desc X --out " +
                         dir_.File("out.hex") + " " + c.extra);
    EXPECT_EQ(r.exit_code, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(OutputExists());
  }
}

TEST_F(SlotBuildCli, UsageErrorsExitTwo) {
  const std::string profile = Profile("FlashFile=" + Flash("code.hex", Code(100)));
  const std::string out = " --out " + dir_.File("out.hex");
  // Each command line is a usage error, among them a missing --desc, an unknown type and slot 0,
  // and must exit 2 without writing out.hex.
  for (const std::string& args :
       {"--type 8way --profile " + profile + out,
        "--type dual --profile " + profile + " --desc X" + out,
        "--type 8way --profile " + profile + " --desc X --slot 0" + out,
        "--type portable --profile " + profile + " --desc X --start-page 7935" + out,
        "--type 8way --profile " + profile + " --desc 'Empty one'" + out}) {
    EXPECT_EQ(Cli(args).exit_code, 2) << args;
    EXPECT_FALSE(OutputExists());
  }
}

}  // namespace
}  // namespace rizozu
