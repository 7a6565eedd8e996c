// Identification of each programmer type and every failure it can report.
#include <fstream>

#include "VirtualLink.h"
#include "support/ExpectFailure.h"

namespace rizozu::testing {
namespace {

// The values one virtual programmer spec should give after identification: geometry, expected
// firmware version, window title and whether the count-limit controls were shown.
struct TypeCase {
  const char* spec;
  uint8_t type;
  int32_t dataflash_size, slot_size, page_size, slot_count;
  uint8_t version;
  const char* title;
  int count_limit_visible;  // -1: left as it was
};

// The three cases cover each programmer type; the 8-way case expects -1 because identifying it
// should never call ShowCountLimitControls, which leaves RecordingView at its default.
const TypeCase kTypes[] = {
    {"single", 0, 540672, 540672, 264, 1, 0xC1, "Lorvi USB Handheld Programmer v5.0.0 - SAMD", 1},
    {"8way", 1, 4194304, 524288, 512, 8, 0xC1, "Lorvi USB Handheld Programmer v5.0.0 - 8-way SAMD",
     -1},
    {"portable", 2, 8388608, 264192, 1024, 31, 0x82, "Lorvi USB Portable Darovirera Rizozu v5.0.0",
     0},
};

// Makes gtest print just the spec for a failing parameter instead of the struct's raw bytes.
void PrintTo(const TypeCase& c, std::ostream* os) {
  *os << c.spec;
}

class IdentifyEachType : public VirtualLinkTest, public ::testing::WithParamInterface<TypeCase> {};

// On success no box may be shown and the link and firmware must both be left running. The clock is
// virtual, so SleptMs sums the waits that were asked for, not real time.
TEST_P(IdentifyEachType, SetsGeometryTitleAndControlsAfterTheProtocolsWaits) {
  const TypeCase& c = GetParam();
  Attach(c.spec);
  prog().IdentifyProgrammer();
  EXPECT_EQ(geometry().ProgrammerType, c.type);
  EXPECT_EQ(geometry().DataflashSize, c.dataflash_size);
  EXPECT_EQ(geometry().SlotSize, c.slot_size);
  EXPECT_EQ(geometry().PageSize, c.page_size);
  EXPECT_EQ(geometry().SlotCount, c.slot_count);
  EXPECT_EQ(geometry().ExpectedFirmwareVersion, c.version);
  EXPECT_EQ(view_.title, c.title);
  EXPECT_EQ(view_.count_limit_visible, c.count_limit_visible);
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_TRUE(prog().LinkOpen);
  EXPECT_TRUE(device_->FirmwareRunning());
  // 100 + 50 + 500 + 750 + 100 + 100 ms at the least.
  EXPECT_GE(clock_.clock().SleptMs(), 1600u);
  // Closing the dongle must clear LinkOpen again.
  prog().CloseDongle();
  EXPECT_FALSE(prog().LinkOpen);
}

// The 8-way case is named EightWay; the other instances take their spec as their name.
INSTANTIATE_TEST_SUITE_P(Types, IdentifyEachType, ::testing::ValuesIn(kTypes), [](const auto& p) {
  return std::string(p.param.type == kProgrammer8Way ? "EightWay" : p.param.spec);
});

// A virtual spec that makes identification fail in one particular way, together with the exception
// type and the exact message expected.
struct FailureCase {
  const char* spec;
  bool firmware_update;  // EFirmwareUpdate rather than EISPException1
  const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.spec;
}

class IdentifyFailures : public VirtualLinkTest,
                         public ::testing::WithParamInterface<FailureCase> {};

// EXPECT_FAILS_WITH checks both the exception type and its message.
TEST_P(IdentifyFailures, ReportTheirMessage) {
  const FailureCase& c = GetParam();
  Attach(c.spec);
  if (c.firmware_update) {
    EXPECT_FAILS_WITH(prog().IdentifyProgrammer(), EFirmwareUpdate, c.message);
  } else {
    EXPECT_FAILS_WITH(prog().IdentifyProgrammer(), EISPException1, c.message);
  }
}

// Messages join their lines with '\r'. The no-firmware faults and the single programmer reporting
// C0, below its expected C1, lead to EFirmwareUpdate; the unrecognised dataflash ID is echoed in
// its message.
const FailureCase kFailures[] = {
    {"portable,fault=no-usb", false, "No USB devices found!"},
    {"portable,fault=no-dongle", false, "No USB Dongle available"},
    {"portable,fault=wrong-serial", false, "USB device was not found"},
    {"portable,fault=no-handshake", false, "Programmer not Detected"},
    {"portable,fault=flat-battery", false, "Programmer not Communicating\rCheck Battery"},
    {"portable,fault=no-firmware", true, "Programmer Needs Firmware update"},
    {"portable,fault=no-firmware+no-version", true, "Programmer Needs Firmware update"},
    {"8way,binary=0,fault=binary-refused", false, "Unable to change to Binary Mode"},
    {"portable,id=45", false,
     "Programmer Not Recognised. Please unplug USB dongle, power down programmer and try again "
     "\rDataflash ID = 0x1F45"},
    {"portable,fault=no-version", false, "Cannot read software version"},
    {"portable,version=FF", false, "Programmer Not Responding. "},
    {"single,version=C0", true, "Programmer Needs Firmware update\rPress OK to Update"},
    {"portable,fault=endless-busy", false, "Programmer busy: no answer within 2 seconds"},
};

// With no name generator the instances are numbered, and PrintTo shows their spec.
INSTANTIATE_TEST_SUITE_P(Faults, IdentifyFailures, ::testing::ValuesIn(kFailures));

// An 8-way programmer outside binary mode is switched over and one box asks for a power cycle, but
// identification still completes with type 1.
TEST_F(VirtualLinkTest, EightWayOutsideBinaryPageModeIsSwitchedAndTheUserToldToCyclePower) {
  auto& device = Attach("8way,binary=0");
  prog().IdentifyProgrammer();
  EXPECT_EQ(geometry().ProgrammerType, 1);
  EXPECT_EQ(view_.boxes, std::vector<std::string>{"Cycle Programmer power to Set Binary Mode"});
  EXPECT_TRUE(device.BinaryMode());
}

// A forced update makes identification fail with the request and switches the flag off, so the
// next identification does not force it again.
TEST_F(VirtualLinkTest, ForcedUpdateIsSwitchedOffAndRequested) {
  Attach("portable");
  view_.force_update = true;
  EXPECT_FAILS_WITH(prog().IdentifyProgrammer(), EFirmwareUpdate,
                    "Programmer Firmware update Requested");
  EXPECT_FALSE(view_.force_update);
}

// The type is already set to single when the missing firmware is reported.
TEST_F(VirtualLinkTest, ControllerWithoutFirmwareButHighVersionCountsAsSingle) {
  Attach("portable,fault=no-firmware");
  EXPECT_THROW(prog().IdentifyProgrammer(), EFirmwareUpdate);
  EXPECT_EQ(geometry().ProgrammerType, 0);
}

// Calling EnterIspMode straight after OpenDongle gives the longer message with reconnect advice.
// The minimum sleep is 100 + 50 + 50 + 34 × 40 = 1560 ms.
TEST_F(VirtualLinkTest, HandshakeFailureCalledDirectlyAsksToReconnect) {
  Attach("portable,fault=no-handshake");
  prog().OpenDongle();
  EXPECT_FAILS_WITH(prog().EnterIspMode(), EISPException1,
                    "Programmer not Detected\rConnect Programmer or unplug and replug USB dongle");
  EXPECT_FALSE(prog().ControllerAlive);
  // 34 attempts, each followed by a clock pulse of 2 x 20 ms.
  EXPECT_GE(clock_.clock().SleptMs(), 100u + 50 + 50 + 34 * 40);
}

class SettingsFileTest : public VirtualLinkTest {
 protected:
  // Makes a program folder under the test's data folder and points the settings lookup at it, in
  // place of the folder SetUp chose. The file is written only when there is text, so empty text
  // tests a missing file.
  void WithSettings(const std::string& text) {
    folder_ = data_dir_ / "program";
    std::filesystem::create_directories(folder_);
    if (!text.empty()) std::ofstream(folder_ / "progsetting.ini") << text;
    platform::SetProgramFolder(folder_.string());
  }
  std::filesystem::path folder_;
};

// Only the start of the box text is checked: rfind(…, 0) == 0 means "starts with". Without a file,
// the default firmware file, version text and title apply.
TEST_F(SettingsFileTest, MissingFileIsReportedAndDefaultsApply) {
  WithSettings("");
  Attach("portable");
  prog().IdentifyProgrammer();
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].rfind("Cannot find settings files in\r" + folder_.string() + "/\r" +
                                     "Installer gives location of setting files folder on first "
                                     "page\rMove files to location above or contact ",
                                 0),
            0u);
  EXPECT_EQ(data_.FirmwareFile, "FirmWare/zaridari.upd");
  EXPECT_EQ(data_.FirmwareVersionText, "$82");
  EXPECT_EQ(view_.title, "Lorvi USB Portable Darovirera Rizozu v5.0.0");
}

// The backslash in FirmwareMTL becomes '/', PCMTL goes into the title, and SVERMTL=$C3 becomes the
// expected version 0xC3, which the device spec also reports.
TEST_F(SettingsFileTest, ValuesComeFromTheFileWithPathsConverted) {
  WithSettings(
      "[AppSetting]\nPCMTL=6.1.0\nSVERMTL=$C3\nFirmwareMTL=FirmWare\\new.upd\nHVERMTL=03\n");
  Attach("single,version=C3");
  prog().IdentifyProgrammer();
  EXPECT_EQ(view_.title, "Lorvi USB Handheld Programmer v6.1.0 - SAMD");
  EXPECT_EQ(data_.FirmwareFile, "FirmWare/new.upd");
  EXPECT_EQ(data_.FirmwareVersionText, "$C3");
  EXPECT_EQ(data_.HardwareVersion, "03");
  EXPECT_EQ(geometry().ExpectedFirmwareVersion, 0xC3);
}

// SVERMTL=abc is reported as an error opening the settings file, naming the file. Rewriting the
// file and attaching again gives a fresh session that reads the portable's own key, whose value
// 'x82' is rejected as not an integer.
TEST_F(SettingsFileTest, UnusableVersionsFailIdentification) {
  WithSettings("[AppSetting]\nSVERMTL=abc\n");
  Attach("single");
  EXPECT_FAILS_WITH(prog().IdentifyProgrammer(), EISPException1,
                    "Error Opening Settings File\r" + (folder_ / "progsetting.ini").string());
  WithSettings("[AppSetting]\nSVERMTLMERRO=x82\n");
  Attach("portable");
  EXPECT_FAILS_WITH(prog().IdentifyProgrammer(), EISPException1,
                    "Unhandled Error 'x82' is not a valid integer value");
}

// With the swap fault the programmer found after closing and identifying again no longer holds the
// stored tag, so the check fails; a new tag is then assigned and stored in it.
TEST_F(VirtualLinkTest, FreshTagIsStoredInTheProgrammerAndASwapIsNoticed) {
  auto& device = Attach("portable,fault=swap");
  prog().IdentifyProgrammer();
  EXPECT_TRUE(prog().CheckProgrammerTag());
  EXPECT_EQ(device.Tag(), prog().ProgrammerTag);
  EXPECT_TRUE(prog().CheckProgrammerTag());
  prog().CloseDongle();
  prog().IdentifyProgrammer();
  EXPECT_FALSE(prog().CheckProgrammerTag());
  // The new programmer got a tag of its own.
  EXPECT_EQ(device.Tag(), prog().ProgrammerTag);
}

TEST_F(VirtualLinkTest, TagsAreNeverNoneNorHoldTheBusyAnswer) {
  // 'N' takes its answer bytes through the busy skip, so a tag byte of 0xFA would be lost and the
  // same programmer taken for another one; a tag of 0 reads as "none given".
  Attach("portable");
  prog().IdentifyProgrammer();
  // Each of 3000 draws must pass every rule and must read back from the programmer as its own tag.
  for (int draw = 0; draw < 3000; ++draw) {
    prog().AssignProgrammerTag();
    const uint16_t tag = prog().ProgrammerTag;
    ASSERT_NE(tag, 0);
    ASSERT_NE(tag >> 8, 0xFA) << tag;
    ASSERT_NE(tag & 0xFF, 0xFA) << tag;
    ASSERT_TRUE(prog().CheckProgrammerTag()) << tag;
  }
}

}  // namespace
}  // namespace rizozu::testing
