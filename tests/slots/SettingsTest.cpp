// Settings files and profiles, and the option controls' handlers.
#include "slots/Settings.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "ScriptedQuestions.h"
#include "image/TempDir.h"
#include "link/Exceptions.h"
#include "support/ExpectFailure.h"

namespace rizozu {
namespace {

// Sorted, the names run alpha, mid, zeta, so index 0 is alpha and index 2 is zeta, the only one
// with a MIN_VOLTAGE.
constexpr const char* kDevices =
    "[zeta]\nDeviceID=10010005\nMIN_VOLTAGE=120\n"
    "[alpha]\nDeviceID=10010000\nFuse1=01020304\n"
    "[mid]\nDeviceID=1001000A\n";

// Each test gets its own temporary folder, device list, controls, job and link tuning;
// ScriptedQuestions records every message the save paths show.
class Settings : public testing::Test {
 protected:
  Settings() : devices_(Devices()) {}

  static slots::TDeviceDefinitions Devices() {
    platform::IniFile ini;
    ini.LoadText(kDevices);
    return slots::TDeviceDefinitions(std::move(ini));
  }
  // The context passes the devices, "/program/" as the program folder, the temporary folder, and
  // the link tuning that loaded timings are written into.
  slots::TSettingsContext Context() { return {devices_, "/program/", dir_.File(""), link_}; }
  // Writes the text to p.prj and loads it, so each call replaces the previous file.
  void LoadText(std::string_view text) {
    test::WriteFile(dir_.File("p.prj"), text);
    slots::LoadSettings(dir_.File("p.prj"), c_, data_, Context());
  }

  test::TempDir dir_;
  slots::TDeviceDefinitions devices_;
  slots::TSlotControls c_;
  TData data_;
  slots::TLinkTuning link_;
  test::ScriptedQuestions q_;
};

// This is the set-up a settings file gives when it has no usable values; several tests below check
// it in full.
void ExpectBuiltInSetUp(const slots::TSlotControls& c, const TData& data,
                        const slots::TLinkTuning& link) {
  EXPECT_EQ(c.family, 0);
  EXPECT_EQ(c.deviceListIndex, 0);
  EXPECT_EQ(data.DeviceName, "alpha");
  EXPECT_EQ(data.FlashFile, "");
  EXPECT_EQ(data.UserRowFile, "");
  EXPECT_FALSE(c.limitPrograms);
  EXPECT_FALSE(c.ProgCountEnabled);
  EXPECT_TRUE(c.matchDeviceID);
  EXPECT_TRUE(data.MatchDeviceID);
  EXPECT_EQ(c.ProgCount, 5);
  EXPECT_EQ(c.SpinEdit1, 5);
  EXPECT_EQ(c.TrackBar1, 185);
  EXPECT_EQ(c.vcc, "3.63");
  EXPECT_EQ(c.progSpeed1, 1);
  EXPECT_EQ(c.ComboBox1, 1);
  EXPECT_EQ(c.DataFlashDel, 40);
  EXPECT_EQ(c.HalfDelay, 20);
  EXPECT_EQ(link.PostWriteWait, 40);
  EXPECT_EQ(link.HalfPageWait, 20);
  EXPECT_FALSE(c.progUserID);
  EXPECT_FALSE(c.lockProgrammer1);
  EXPECT_FALSE(c.lockProgrammer1Enabled);
  EXPECT_FALSE(c.lockDevice);
  EXPECT_FALSE(data.LockDevice);
  EXPECT_FALSE(c.ResetPulse || c.EraseDeviceSize || c.EraseWholeSlot || c.PP_Led_on || c.e2_skipFF);
  EXPECT_TRUE(c.VDD1st);
}

TEST_F(Settings, SectionOnlyGivesTheDefaultsKeyByKey) {
  LoadText("[ProgSettings]\n");
  ExpectBuiltInSetUp(c_, data_, link_);
  // A file that exists but has no LastFolder leaves it empty, while a missing file (next test)
  // sets the program folder.
  EXPECT_EQ(c_.LastFolder, "");
}

TEST_F(Settings, MissingFileGivesTheBuiltInSetUp) {
  slots::LoadSettings(dir_.File("absent.ini"), c_, data_, Context());
  ExpectBuiltInSetUp(c_, data_, link_);
  EXPECT_EQ(c_.LastFolder, "/program/");
}

TEST_F(Settings, UnusableValuesUseTheirDefaults) {
  // Bad numbers and unknown words fall back to the defaults. SPE=9 and ProgSpeed=-4 are out of
  // range and leave their lists with no selection (-1), PICFamily=-1 falls back to 0, and
  // SamDevice=$2 is read as hex 2.
  LoadText(
      "[progsettings]\nProgCount=many\nREPEAT=\nVoltage=x\nMatchDeviceID=yes\nSPE=9\n"
      "ProgSpeed=-4\nPICFamily=-1\nSamDevice=$2\n");
  EXPECT_EQ(c_.ProgCount, 5);
  EXPECT_EQ(c_.SpinEdit1, 5);
  EXPECT_EQ(c_.TrackBar1, 185);
  EXPECT_TRUE(c_.matchDeviceID);
  EXPECT_EQ(c_.ComboBox1, -1);
  EXPECT_EQ(c_.progSpeed1, -1);
  EXPECT_EQ(c_.family, 0);
  EXPECT_EQ(data_.DeviceName, "zeta");  // sorted: alpha, mid, zeta
}

TEST_F(Settings, VoltageStaysWithinTheDeviceMinimumAndTheTop) {
  // zeta's MIN_VOLTAGE of 120 lifts a saved 100, and a saved 300 is capped at 185.
  LoadText("[ProgSettings]\nSamDevice=2\nVoltage=100\n");
  EXPECT_EQ(c_.TrackBar1, 120);
  LoadText("[ProgSettings]\nSamDevice=2\nVoltage=300\n");
  EXPECT_EQ(c_.TrackBar1, 185);
}

TEST_F(Settings, LockProgrammerWithoutTheLimitStaysCheckedButDisabled) {
  LoadText("[ProgSettings]\nLimitPrograms=0\nLockProgrammer=1\n");
  EXPECT_TRUE(c_.lockProgrammer1);
  EXPECT_FALSE(c_.lockProgrammer1Enabled);
  LoadText("[ProgSettings]\nLimitPrograms=1\nLockProgrammer=1\n");
  EXPECT_TRUE(c_.lockProgrammer1);
  EXPECT_TRUE(c_.lockProgrammer1Enabled);
}

TEST_F(Settings, ProfileRoundTripReproducesTheSetUp) {
  const std::string flash = dir_.File("code.hex");
  const std::string page = dir_.File("board.userpage");
  test::WriteFile(page, ":10400000FFC7E0D85DFCFFFFFFFFFFFFFFFFFFFF08\n");
  slots::TSlotControls saved;
  TData saved_data;
  saved.SamDevice = 1;
  slots::familyClick(saved, saved_data, devices_);
  saved_data.FlashFile = flash;
  saved_data.UserRowFile = page;
  saved.limitPrograms = true;
  // limitProgramsClick enables the lock box, so the lock set next is saved with the limit on.
  slots::limitProgramsClick(saved);
  saved.lockProgrammer1 = true;
  saved.ProgCount = 1234;
  saved.matchDeviceID = false;
  saved.lockDevice = true;
  saved.ComboBox1 = 6;
  saved.DataFlashDel = 77;
  saved.HalfDelay = 3;
  saved.SpinEdit1 = 0;
  saved.progUserID = true;
  saved.TrackBar1 = 150;
  saved.ResetPulse = true;
  saved.EraseDeviceSize = true;
  saved.EraseWholeSlot = true;
  saved.VDD1st = false;
  saved.PP_Led_on = true;
  saved.e2_skipFF = true;
  saved.progSpeed1 = 2;
  // Saving moves LastFolder to the profile's folder.
  ASSERT_TRUE(slots::SaveProfileClick(dir_.File("job.prj"), saved, saved_data, q_));
  EXPECT_EQ(saved.LastFolder, dir_.File(""));

  slots::LoadProfileClick(dir_.File("job.prj"), c_, data_, Context());
  EXPECT_EQ(data_.DeviceName, "mid");
  EXPECT_EQ(c_.SamDevice, 1);
  EXPECT_EQ(data_.FlashFile, flash);
  EXPECT_EQ(data_.UserRowFile, page);
  EXPECT_EQ(c_.Edit1, "code.hex");
  EXPECT_EQ(c_.Edit2, "board.userpage");
  EXPECT_EQ(c_.LastFolder, dir_.File(""));
  EXPECT_TRUE(c_.limitPrograms && c_.lockProgrammer1 && c_.lockProgrammer1Enabled);
  EXPECT_EQ(c_.ProgCount, 1234);
  EXPECT_FALSE(c_.matchDeviceID);
  EXPECT_TRUE(c_.lockDevice);
  EXPECT_EQ(c_.ComboBox1, 6);
  EXPECT_EQ(c_.DataFlashDel, 77);
  EXPECT_EQ(c_.HalfDelay, 3);
  EXPECT_EQ(link_.PostWriteWait, 77);
  EXPECT_EQ(link_.HalfPageWait, 3);
  EXPECT_EQ(c_.SpinEdit1, 0);
  EXPECT_TRUE(c_.progUserID);
  EXPECT_EQ(c_.TrackBar1, 150);
  EXPECT_EQ(c_.vcc, "2.94");
  EXPECT_TRUE(c_.ResetPulse);
  // EraseDeviceSize and EraseWholeSlot were saved ticked but come back unticked after the profile
  // is loaded.
  EXPECT_FALSE(c_.EraseDeviceSize);
  EXPECT_FALSE(c_.EraseWholeSlot);
  EXPECT_FALSE(c_.VDD1st);
  EXPECT_TRUE(c_.PP_Led_on);
  EXPECT_TRUE(c_.e2_skipFF);
  EXPECT_EQ(c_.progSpeed1, 2);
  EXPECT_EQ(data_.Fuse1, "D8E0C7FF");
  EXPECT_EQ(c_.Label23.Caption, "Fuses from User Page File");
  // Loading copies the check boxes into the job too, not only clicking them.
  EXPECT_TRUE(data_.ProgramUserRow && data_.LockDevice && !data_.MatchDeviceID);
}

TEST_F(Settings, KeysAreWrittenInTheirOrder) {
  const std::string text = slots::SettingsFrom(c_, data_).Text();
  const char* keys[] = {"PICFamily",      "Device",      "SamDevice",
                        "FlashFile",      "UserRowFile", "LimitPrograms",
                        "LockProgrammer", "ProgCount",   "MatchDeviceID",
                        "LockDevice",     "SPE",         "DEL",
                        "DEL2",           "REPEAT",      "progUserId",
                        "Voltage",        "ResetPulse",  "EraseDeviceSize",
                        "EraseWholeSlot", "VDD1st",      "PP_Led_on",
                        "e2_skipFF",      "ProgSpeed"};
  // Each key is searched for from just after the previous one, so a key out of order is not found.
  // The leading newline and trailing "=" keep "DEL" from matching inside "DEL2".
  size_t at = text.find("[ProgSettings]");
  ASSERT_NE(at, std::string::npos);
  for (const char* key : keys) {
    const size_t next = text.find(std::string("\n") + key + "=", at);
    ASSERT_NE(next, std::string::npos) << key;
    at = next + 1;
  }
}

TEST_F(Settings, SavingUpdatesAnExistingFileAndKeepsItsOtherContent) {
  // The Other section and its key must survive the save.
  test::WriteFile(dir_.File("setting.ini"), "[Other]\nkeep=1\n[ProgSettings]\nProgCount=9\n");
  c_.ProgCount = 42;
  ASSERT_TRUE(slots::SaveSettings(dir_.File("setting.ini"), c_, data_, q_));
  platform::IniFile ini;
  ASSERT_TRUE(ini.Load(dir_.File("setting.ini")));
  EXPECT_EQ(ini.ReadInteger("Other", "keep", 0), 1);
  EXPECT_EQ(ini.ReadInteger("ProgSettings", "ProgCount", 0), 42);
}

// Writes fail once a file would grow beyond `bytes`, for the life of the object.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored first, so a write past the limit fails with EFBIG instead of ending the
  // test process.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    // Only the soft limit changes; the hard limit stays as it was, so the soft one can be raised
    // back afterwards.
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the size limit and then the signal handling, the reverse of the constructor.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_signal_)(int) = nullptr;
};

TEST_F(Settings, FailedSaveLeavesThePreviousFileWholeAndSaysSo) {
  const std::string path = dir_.File("setting.ini");
  test::WriteFile(path, "[ProgSettings]\nProgCount=9\n");
  c_.ProgCount = 42;
  bool saved = true;
  {
    // 16 bytes is less than the new settings text, so the save's write fails; the limit is lifted
    // at the end of the block, before the file is read back.
    const FileSizeLimit limit(16);
    saved = slots::SaveSettings(path, c_, data_, q_);
  }
  EXPECT_FALSE(saved);
  // The old content and a single folder entry show that no partly written file or leftover
  // temporary file remains.
  EXPECT_EQ(test::ReadFile(path), "[ProgSettings]\nProgCount=9\n");
  EXPECT_EQ(dir_.EntryCount(), 1U);
  EXPECT_EQ(q_.told, (std::vector<test::ToldMessage>{
                         {slots::TSlotBox::Error, "", "Error creating Settings File\r\r"}}));
}

TEST_F(Settings, SaveIntoAMissingFolderSaysSo) {
  EXPECT_FALSE(slots::SaveSettings(dir_.File("missing/setting.ini"), c_, data_, q_));
  EXPECT_EQ(q_.told, (std::vector<test::ToldMessage>{
                         {slots::TSlotBox::Error, "", "Error creating Settings File\r\r"}}));
  // Nothing is created, not even the missing folder.
  EXPECT_EQ(dir_.EntryCount(), 0U);
}

TEST_F(Settings, SavingAProfileUnchecksADisabledUserRowBox) {
  c_.progUserID = true;
  c_.progUserIDEnabled = false;
  ASSERT_TRUE(slots::SaveProfileClick(dir_.File("x.prj"), c_, data_, q_));
  EXPECT_FALSE(c_.progUserID);
  platform::IniFile ini;
  ini.Load(dir_.File("x.prj"));
  // The section is read back as Progsettings, with a different capitalisation as in the lower-case
  // test above. The default of true means a false result can only come from the key written as
  // false.
  EXPECT_FALSE(ini.ReadBool("Progsettings", "progUserId", true));
}

TEST_F(Settings, UnreadableUserPageFileIsReportedAfterTheOtherSteps) {
  const std::string page = dir_.File("gone.userpage");
  // The error names the file after a carriage return, and it is raised only after ProgCount, which
  // comes later in the file, has been applied.
  EXPECT_FAILS_WITH(LoadText("[ProgSettings]\nUserRowFile=" + page + "\nProgCount=77\n"),
                    EISPException1, "Error opening file or bad data \r" + page);
  EXPECT_EQ(c_.ProgCount, 77);
  EXPECT_EQ(data_.UserRowFile, page);
  // The path stays in the job, but Edit2 stays empty for the file that could not be read.
  EXPECT_EQ(c_.Edit2, "");
}

TEST(OptionHandlers, LimitProgramsEnablesTheCountAndLockControls) {
  slots::TSlotControls c;
  c.limitPrograms = true;
  slots::limitProgramsClick(c);
  EXPECT_TRUE(c.Label7Enabled && c.ProgCountEnabled && c.lockProgrammer1Enabled);
  c.lockProgrammer1 = true;
  c.limitPrograms = false;
  slots::limitProgramsClick(c);
  EXPECT_FALSE(c.Label7Enabled || c.ProgCountEnabled || c.lockProgrammer1Enabled);
  // Turning the limit off also unticks the lock.
  EXPECT_FALSE(c.lockProgrammer1);
}

TEST(OptionHandlers, CheckBoxesReachTheJob) {
  slots::TSlotControls c;
  TData data;
  c.lockDevice = true;
  c.matchDeviceID = true;
  c.progUserID = true;
  slots::lockDeviceClick(c, data);
  slots::matchDeviceIDClick(c, data);
  slots::progUserIDClick(c, data);
  EXPECT_TRUE(data.LockDevice && data.MatchDeviceID && data.ProgramUserRow);
  c.progUserIDEnabled = false;
  slots::progUserIDClick(c, data);
  // A disabled user row box gives false even when it is ticked.
  EXPECT_FALSE(data.ProgramUserRow);
}

TEST(OptionHandlers, VoltageBarAndTextFollowEachOther) {
  slots::TSlotControls c;
  // Position 115 shows as 2.25, and vccChange converts the other way.
  slots::TrackBar1Change(c, 115);
  EXPECT_EQ(c.vcc, "2.25");
  slots::vccChange(c, "1.96");
  EXPECT_EQ(c.TrackBar1, 100);
  // Text above the top clamps to 185, text that is not a number leaves the position as it was, and
  // a position below the floor is raised to 83, shown as 1.63.
  slots::vccChange(c, "9");
  EXPECT_EQ(c.TrackBar1, 185);
  slots::vccChange(c, "volts");
  EXPECT_EQ(c.TrackBar1, 185);
  slots::TrackBar1Change(c, 10);
  EXPECT_EQ(c.TrackBar1, 83);
  EXPECT_EQ(c.vcc, "1.63");
}

TEST(OptionHandlers, LinkTuningControlsSetTheLink) {
  // Indices 4 to 7 all give divisor 250.
  const int32_t divisors[] = {5, 23, 47, 99, 250, 250, 250, 250};
  slots::TSlotControls c;
  slots::TLinkTuning link;
  for (int32_t i = 0; i < 8; ++i) {
    slots::ComboBox1Change(c, i, link);
    EXPECT_EQ(link.ClockDivisor, divisors[i]);
  }
  // The two delay boxes set the link's waits directly.
  slots::DataFlashDelChange(c, 12, link);
  slots::HalfDelayChange(c, 7, link);
  EXPECT_EQ(link.PostWriteWait, 12);
  EXPECT_EQ(link.HalfPageWait, 7);
}

TEST(OptionHandlers, EachProgrammerTypeShowsItsOptionControls) {
  // Types 0 and 1 differ only in their captions; only type 2 hides the limit, count, lock and
  // SpinEdit1 controls.
  const auto single = slots::OptionVisibilityFor(0);
  EXPECT_TRUE(single.limitPrograms && single.ProgCount && single.lockProgrammer1 &&
              single.SpinEdit1);
  EXPECT_EQ(single.Label7Caption, "Number of Programs");
  EXPECT_EQ(single.Label18Caption, "Program Options");
  const auto eight = slots::OptionVisibilityFor(1);
  EXPECT_TRUE(eight.limitPrograms && eight.ProgCount && eight.lockProgrammer1 && eight.SpinEdit1);
  EXPECT_EQ(eight.Label7Caption, "Number of Programs/slot");
  EXPECT_EQ(eight.Label18Caption, "Program Slot Options");
  const auto portable = slots::OptionVisibilityFor(2);
  EXPECT_FALSE(portable.limitPrograms || portable.Label7 || portable.ProgCount ||
               portable.lockProgrammer1 || portable.SpinEdit1 || portable.Label6);
  EXPECT_EQ(portable.Label18Caption, "Program Slot Options");
}

TEST(OptionHandlers, SpeedCodesComeFromTheApplicationSettings) {
  test::TempDir dir;
  // FASTEST is decimal, while SLOW uses a $ hex prefix, so $30 is 48.
  test::WriteFile(dir.File("progsetting.ini"), "[AppSetting]\nFASTEST=2\nSLOW=$30\n");
  TData data;
  slots::LoadSpeedCodes(dir.File(""), data);
  EXPECT_EQ(slots::SpeedCodeFor(0, data), 2);
  // With this file, index 1 and the out-of-range -1 both give 13.
  EXPECT_EQ(slots::SpeedCodeFor(1, data), 13);
  EXPECT_EQ(slots::SpeedCodeFor(2, data), 48);
  EXPECT_EQ(slots::SpeedCodeFor(-1, data), 13);
}

}  // namespace
}  // namespace rizozu
