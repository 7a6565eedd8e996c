// The main window's job panel through TMainForm: device, files, user row and fuses, options,
// setting.ini and profiles, the option controls each programmer type shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "TestFolders.h"
#include "app/Rizozu.h"
#include "app/ScriptedDialogs.h"
#include "image/Hexlist2.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"

namespace rizozu {
namespace {

namespace fs = std::filesystem;

// A start-up view that shows nothing, so StartApplication can run in a test without a splash
// screen or window title.
class NoSplash : public IStartUpView {
 public:
  void ShowSplash(const TsplashScreen&) override {}
  void HideSplash() override {}
  void SetApplicationTitle(const std::string&) override {}
};

class JobPanel : public testing::TestFolders, public ::testing::Test {
 protected:
  void SetUp() override { SetUpFolders(); }
  // The form is destroyed before the folders are restored, while the test's folders are still in
  // place.
  void TearDown() override {
    form_.reset();
    RestoreFolders();
  }

  // Start-up as the program entry runs it; the window is shown.
  TMainForm& Start(const std::string& dongle = "virtual:8way") {
    // Each call replaces form_ and destroys the earlier form. Tests that start twice rely on this
    // to see what the first form left in setting.ini.
    form_ =
        std::make_unique<TMainForm>(dialogs_, std::vector<std::string>{}, TMainFormParts{}, dongle);
    EXPECT_TRUE(StartApplication(*form_, splash_));
    return *form_;
  }

  // Binary mode keeps the line ends as given. Returns the full path, for feeding to dialogs or to
  // Data.
  std::string File(const std::string& name, const std::string& text) const {
    const fs::path path = root_ / "files" / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // The trailing slash matches the form's LastFolder and the folder-plus-name paths in expected
  // texts.
  std::string Folder(const char* name) const { return (root_ / name).string() + "/"; }

  // The virtual clock is in force for the fixture's lifetime, so the form's waits and timers do
  // not use real time.
  platform::ScopedVirtualClock clock_;
  ScriptedDialogs dialogs_;
  NoSplash splash_;
  std::unique_ptr<TMainForm> form_;
};

// The user row of a user page file: fuse words 0xD8E0C7AA and 0xFFFFFC11.
constexpr const char* kUserPage =
    ":0200000400807A\n:10400000AAC7E0D811FCFFFFFFFFFFFFFFFFFFFF00\n:00000001FF\n";

TEST_F(JobPanel, TheDeviceListIsFilledAtStartUpAndAChosenDeviceFillsTheJobRecord) {
  TMainForm& f = Start();
  ASSERT_GT(f.deviceList.Items.size(), 2u);
  EXPECT_EQ(f.deviceList.ItemIndex, 0);
  EXPECT_EQ(f.Data.DeviceName, f.deviceList.Items[0]);

  f.deviceList.ItemIndex = 2;
  // Choosing index 2 and running the change handler as the event loop would makes the job record
  // and labels take that device's DEVICES.INI section.
  f.Dispatch([&] { f.deviceListChange(); });
  const std::string name = f.deviceList.Items[2];
  platform::IniFile devices;
  devices.Load(Folder("program") + "DEVICES.INI");
  EXPECT_EQ(f.Data.DeviceName, name);
  EXPECT_EQ(f.deviceList.Caption, name);
  EXPECT_EQ(f.Data.DeviceID, devices.ReadString(name, "DeviceID", ""));
  EXPECT_EQ(f.Data.FlashSize, devices.ReadInteger(name, "FlashSize", 0));
  EXPECT_EQ(f.fuseLabel1.Caption, devices.ReadString(name, "Fuse1", ""));
  EXPECT_EQ(f.Label23.Caption, "Default Fuses");
  EXPECT_EQ(f.SamDevice, 2);

  // The device list goes to the clipboard, one name per line, so it starts with the first device
  // and "\r\n".
  f.Copy1Click();
  EXPECT_EQ(dialogs_.clipboard.substr(0, f.deviceList.Items[0].size() + 2),
            f.deviceList.Items[0] + "\r\n");
}

TEST_F(JobPanel, AUserPageFileSetsTheFusesAndLabelsAndUnloadingRestoresTheDevicesOwn) {
  TMainForm& f = Start();
  const std::string device_fuse = f.fuseLabel1.Caption;
  dialogs_.files = {File("row.userpage", kUserPage)};
  // Picks row.userpage in the scripted file dialog. Its fuse words replace the device's on the
  // labels and in Data, and the user row is switched on.
  f.Dispatch([&] { f.Button2Click(); });
  ASSERT_EQ(dialogs_.file_dialogs.size(), 1u);
  EXPECT_EQ(dialogs_.file_dialogs[0].Filter, "Userpage|*.userpage|Hex|*.hex|All Files|*.*");
  EXPECT_EQ(f.Edit2.Caption, "row.userpage");
  EXPECT_EQ(f.fuseLabel1.Caption, "D8E0C7AA");
  EXPECT_EQ(f.fuseLabel2.Caption, "FFFFFC11");
  EXPECT_EQ(f.Data.Fuse1, "D8E0C7AA");
  EXPECT_EQ(f.Label23.Caption, "Fuses from User Page File");
  EXPECT_TRUE(f.progUserID.Checked);
  EXPECT_TRUE(f.Data.ProgramUserRow);
  // Loading the user page also writes tl_eeprom.hex into the data folder. The chosen file's folder
  // becomes both LastFolder and the current directory.
  EXPECT_TRUE(fs::exists(root_ / "data" / "tl_eeprom.hex"));
  EXPECT_EQ(f.LastFolder, Folder("files"));
  EXPECT_EQ(fs::current_path(), root_ / "files");

  // Unloading clears the file and puts back the device's own fuses and label.
  f.Dispatch([&] { f.ClearUsefileClick(); });
  EXPECT_EQ(f.Edit2.Caption, "");
  EXPECT_EQ(f.Data.UserRowFile, "");
  EXPECT_EQ(f.fuseLabel1.Caption, device_fuse);
  EXPECT_EQ(f.Label23.Caption, "Default Fuses");
  EXPECT_FALSE(f.progUserID.Checked);
}

TEST_F(JobPanel, AnUnreadableUserPageFileEndsTheLoadThroughTheApplicationWideHandler) {
  TMainForm& f = Start();
  const std::string missing = Folder("files") + "gone.userpage";
  dialogs_.files = {missing};
  dialogs_.messages.clear();
  f.Dispatch([&] { f.Button2Click(); });
  // Exactly one message shows, from the application-wide handler. Edit2 and UserRowFile already
  // hold the missing file, since they are set before the read fails.
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text,
            "Application access Error -Error opening file or bad data \r" + missing);
  EXPECT_EQ(f.Edit2.Caption, "gone.userpage");
  EXPECT_EQ(f.Data.UserRowFile, missing);
}

TEST_F(JobPanel, TheFuseDialogOpensOnTheJobsFusesAndOkTakesWhatWasTyped) {
  struct Case {
    std::optional<ScriptedDialogs::FuseKeys> keys;
    std::string fuse1, fuse2, label;
  };
  // "12" is padded with F to 12FFFFFF, and "abcdef0123" is cut to 8 digits and upper-cased. "x1-y2
  // " keeps only its hex digits, giving 12FFFFFF, and an empty box gives FFFFFFFF. nullopt cancels
  // the dialog and leaves the device defaults.
  const Case cases[] = {
      {ScriptedDialogs::FuseKeys{"12", "abcdef0123"}, "12FFFFFF", "ABCDEF01", "Fuses Edited"},
      {ScriptedDialogs::FuseKeys{"x1-y2 ", ""}, "12FFFFFF", "FFFFFFFF", "Fuses Edited"},
      {std::nullopt, "D8E0C7FF", "FFFFFC5D", "Default Fuses"},
  };
  for (const Case& c : cases) {
    // Starting afresh for each case puts the job back on the default fuses before the dialog
    // opens.
    TMainForm& f = Start();
    dialogs_.fuse_keys = {c.keys};
    dialogs_.fuse_dialogs.clear();
    f.Dispatch([&] { f.EditFusesClick(); });
    ASSERT_EQ(dialogs_.fuse_dialogs.size(), 1u);
    // The dialog opens on the job's current first fuse, whatever is typed later.
    EXPECT_EQ(dialogs_.fuse_dialogs[0].fuse0, "D8E0C7FF");
    EXPECT_EQ(f.Data.Fuse1, c.fuse1);
    EXPECT_EQ(f.Data.Fuse2, c.fuse2);
    EXPECT_EQ(f.fuseLabel1.Caption, c.fuse1);
    EXPECT_EQ(f.fuseLabel2.Caption, c.fuse2);
    EXPECT_EQ(f.Label23.Caption, c.label);
    EXPECT_EQ(f.progUserID.Checked, c.keys.has_value());
  }
}

// Sets every option control away from its start-up value.
void ChangeEveryOption(TMainForm& f, const std::string& flash) {
  // Where a control has a change handler, it is called after the value is set, as a user's change
  // would.
  f.deviceList.ItemIndex = 3;
  f.deviceListChange();
  f.limitPrograms.Checked = true;
  f.limitProgramsClick();
  f.lockProgrammer1.Checked = true;
  f.ProgCount.Position = 77;
  f.SpinEdit1.Position = 3;
  f.TrackBar1.Position = 120;
  f.TrackBar1Change();
  f.progSpeed1.ItemIndex = 2;
  f.matchDeviceID.Checked = false;
  f.lockDevice.Checked = true;
  f.ComboBox1.ItemIndex = 4;
  f.ComboBox1Change();
  f.DataFlashDel.Position = 50;
  f.DataFlashDelChange();
  f.HalfDelay.Position = 30;
  f.HalfDelayChange();
  f.Data.FlashFile = flash;
  f.Edit1.Caption = "code.hex";
}

void ExpectEveryOptionChanged(const TMainForm& f, const std::string& flash) {
  EXPECT_EQ(f.deviceList.ItemIndex, 3);
  EXPECT_EQ(f.Data.DeviceName, f.deviceList.Items[3]);
  EXPECT_TRUE(f.limitPrograms.Checked);
  EXPECT_TRUE(f.lockProgrammer1.Checked);
  EXPECT_TRUE(f.lockProgrammer1.Enabled);
  EXPECT_EQ(f.ProgCount.Position, 77);
  EXPECT_EQ(f.SpinEdit1.Position, 3);
  EXPECT_EQ(f.TrackBar1.Position, 120);
  // Bar position 120 reads "2.35"; the voltage test below pairs 115 with "2.25" and 153 with
  // "3.00".
  EXPECT_EQ(f.vcc.Caption, "2.35");
  EXPECT_EQ(f.progSpeed1.ItemIndex, 2);
  EXPECT_FALSE(f.matchDeviceID.Checked);
  EXPECT_TRUE(f.lockDevice.Checked);
  EXPECT_EQ(f.ComboBox1.ItemIndex, 4);
  EXPECT_EQ(f.DataFlashDel.Position, 50);
  EXPECT_EQ(f.HalfDelay.Position, 30);
  // The two delay positions reach the programmer link as PostWriteWait and HalfPageWait.
  EXPECT_EQ(f.Session->Prog().PostWriteWait, 50u);
  EXPECT_EQ(f.Session->Prog().HalfPageWait, 30u);
  EXPECT_EQ(f.Data.FlashFile, flash);
  EXPECT_EQ(f.Edit1.Caption, "code.hex");
}

TEST_F(JobPanel, OptionsComeBackThroughSettingIniAcrossCloseAndShow) {
  const std::string flash = File("code.hex", ":00000001FF\n");
  TMainForm& first = Start();
  ChangeEveryOption(first, flash);
  // Close writes setting.ini; the second Start reads it back into every control.
  first.Close();
  ASSERT_TRUE(fs::exists(root_ / "data" / "setting.ini"));

  TMainForm& second = Start();
  ExpectEveryOptionChanged(second, flash);
}

TEST_F(JobPanel, AProfileSavedAndLoadedThroughItsDialogsRestoresTheJob) {
  const std::string flash = File("code.hex", ":00000001FF\n");
  const std::string user_page = File("row.userpage", kUserPage);
  TMainForm& f = Start();
  ChangeEveryOption(f, flash);
  dialogs_.files = {user_page};
  f.Dispatch([&] { f.Button2Click(); });
  const std::string profile = Folder("files") + "job.prj";
  dialogs_.files = {profile};
  f.Dispatch([&] { f.SaveProfileClick(); });
  ASSERT_TRUE(fs::exists(profile));
  EXPECT_EQ(dialogs_.file_dialogs.back().Filter, "PRJ|*.prj|All Files|*.*");
  EXPECT_EQ(dialogs_.file_dialogs.back().DefaultExt, "prj");

  TMainForm& g = Start();
  // nullopt stands for a cancelled dialog, so ProgCount stays at its start-up value of 5.
  dialogs_.files = {std::nullopt};
  g.Dispatch([&] { g.LoadProfileClick(); });  // cancelled: nothing changes
  EXPECT_EQ(g.ProgCount.Position, 5);
  dialogs_.files = {profile};
  g.Dispatch([&] { g.LoadProfileClick(); });
  EXPECT_EQ(dialogs_.file_dialogs.back().Filter, "PRJ|*.prj|All Files|*.*");
  ExpectEveryOptionChanged(g, flash);
  EXPECT_EQ(g.Data.UserRowFile, user_page);
  EXPECT_EQ(g.Edit2.Caption, "row.userpage");
  EXPECT_EQ(g.Label23.Caption, "Fuses from User Page File");
}

TEST_F(JobPanel, TheLoaderSpeedSetsTheLinksClockDivisor) {
  TMainForm& f = Start();
  // Indexes 4 to 7 all give the largest divisor, 250.
  const uint32_t divisors[] = {5, 23, 47, 99, 250, 250, 250, 250};
  for (int32_t index = 0; index < 8; ++index) {
    f.ComboBox1.ItemIndex = index;
    f.ComboBox1Change();
    EXPECT_EQ(f.Session->Prog().ClockDivisor, divisors[index]) << index;
  }
}

TEST_F(JobPanel, TheVoltageBarAndItsTextFollowEachOther) {
  TMainForm& f = Start();
  f.TrackBar1.Position = 115;
  f.TrackBar1Change();
  EXPECT_EQ(f.vcc.Caption, "2.25");
  // Typed text moves the bar: "3.00" gives 153. "3.0x" is no number, so the bar stays at 153.
  f.vcc.Caption = "3.00";
  f.vccChange();
  EXPECT_EQ(f.TrackBar1.Position, 153);
  f.vcc.Caption = "3.0x";
  f.vccChange();
  EXPECT_EQ(f.TrackBar1.Position, 153);
}

TEST_F(JobPanel, TheFlashFileComesFromTheDialogOrTheBoxInTheLastFolder) {
  TMainForm& f = Start();
  const std::string flash = File("code.hex", ":00000001FF\n");
  dialogs_.files = {flash};
  f.Button1Click();
  EXPECT_EQ(dialogs_.file_dialogs.back().Filter, "Hex|*.hex|All Files|*.*");
  EXPECT_EQ(f.Data.FlashFile, flash);
  EXPECT_EQ(f.Edit1.Caption, "code.hex");
  EXPECT_EQ(f.LastFolder, Folder("files"));
  // A bare name typed in the box is joined to LastFolder, the folder of the last dialog.
  f.Edit1.Caption = "other.hex";
  f.Edit1Change();
  EXPECT_EQ(f.Data.FlashFile, Folder("files") + "other.hex");
}

// The controls a programmer type is expected to show after a read of that type.
struct TypeOptions {
  int32_t chosen;  // in the programmer-type dialog
  bool count_limit, led_repeat;
  std::string label18;
};

class OptionsOfEachType : public JobPanel, public ::testing::WithParamInterface<TypeOptions> {};

TEST_P(OptionsOfEachType, FollowTheTypeOfTheLastRead) {
  // Read first as an 8-way programmer, then as the type of the case.
  dialogs_.answers = {TModalResult::mrIgnore};
  dialogs_.programmer_types = {1};
  TMainForm& f = Start("virtual:8way,fault=no-usb");
  EXPECT_TRUE(f.SpinEdit1.Visible);
  dialogs_.answers = {TModalResult::mrIgnore};
  dialogs_.programmer_types = {GetParam().chosen};
  f.ReadProgButtonClick();
  EXPECT_EQ(f.limitPrograms.Visible, GetParam().count_limit);
  EXPECT_EQ(f.ProgCount.Visible, GetParam().count_limit);
  EXPECT_EQ(f.lockProgrammer1.Visible, GetParam().count_limit);
  EXPECT_EQ(f.SpinEdit1.Visible, GetParam().led_repeat);
  EXPECT_EQ(f.Label6.Visible, GetParam().led_repeat);
  EXPECT_EQ(f.Label18.Caption, GetParam().label18);
}

INSTANTIATE_TEST_SUITE_P(Types, OptionsOfEachType,
                         ::testing::Values(TypeOptions{0, true, true, "Program Options"},
                                           TypeOptions{1, true, true, "Program Slot Options"},
                                           TypeOptions{2, false, false, "Program Slot Options"}));

TEST_F(JobPanel, ADeviceIdThatIsNoHexNumberEndsTheBuildThroughTheApplicationWideHandler) {
  // A one-device DEVICES.INI whose DeviceID contains a Z, so building a slot for it must fail.
  std::ofstream(root_ / "program" / "DEVICES.INI")
      << "[ATSAMD21G18A]\nDeviceID=1001Z003\nFlashSize=262144\nRowSize=256\n";
  TMainForm& f = Start();
  f.Data.FlashFile = File("code.hex", ":0400000001020304F2\n:00000001FF\n");
  TProgramEntry entry(0, 0, 0, "001 Pump", "code.hex", f.Data.DeviceName, SlotHeaderBytes{});
  THexList header(kSlotHeaderSize);
  THexList slot;
  dialogs_.messages.clear();
  // Dispatch lets the build's error reach the application-wide handler, which shows it as a single
  // message.
  f.Dispatch([&] { f.BuildJobSlot(entry, header, slot); });
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text,
            "Application access Error -Device ID of device 'ATSAMD21G18A': '1001Z003' is not 8 "
            "hexadecimal digits");
}

}  // namespace
}  // namespace rizozu
