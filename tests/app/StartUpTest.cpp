// Start-up of the main window, end to end against the virtual programmer with scripted dialogs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/FirmwareUpdate.h"
#include "app/Rizozu.h"
#include "app/ScriptedDialogs.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "virtual/VirtualFtdiApi.h"

namespace rizozu {
namespace {

namespace fs = std::filesystem;

// Runs the main window's start-up end to end against the virtual programmer, with every message
// box, file dialog and settings save scripted or recorded. Each test picks a programmer with Plug,
// then Start builds the window on that dongle string, writes the planned programs into the board's
// DataFlash as a chain of slot headers, and runs StartApplication with a splash view that only
// records. SetUp gives each test its own program and data folders holding copies of the two INI
// files and replaces saving with a recorder. Parameterised suites cover each programmer type,
// command-line arguments, answers to a firmware offer and the hidden Ctrl+Shift keys.
struct Program {
  std::string description;  // 32 characters as the programmer stores them
  std::string file;
  std::string device_id;  // 8 hex digits
  bool locks_programmer = false;
};

// Stands in for the splash screen and window title: it keeps the caption, the title and whether
// the splash was hidden, so tests can check what start-up asked to show.
class NoSplash : public IStartUpView {
 public:
  void ShowSplash(const TsplashScreen& splash) override { caption = splash.Panel1.Caption; }
  void HideSplash() override { hidden = true; }
  void SetApplicationTitle(const std::string& title) override { application_title = title; }
  std::string caption, application_title;
  bool hidden = false;
};

// The window, its dialogs and its recorded saves live here; form_ is only made by Start, so Board
// and Fill can be used only after it.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of its own for each test: parameterised test names hold '/'.
    std::string pattern = (fs::temp_directory_path() / "rizozu-app-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer in place, so root_ is taken from pattern only after
    // this call succeeds.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "program");
    fs::create_directories(root_ / "data");
    // Each test works on its own copies of the definitions, so nothing a test changes reaches the
    // source data folder.
    for (const char* name : {"progsetting.ini", "DEVICES.INI"}) {
      fs::copy_file(fs::path(RIZOZU_DATA_DIR) / name, root_ / "program" / name);
    }
    // Both folders end in '/' because paths are built by joining, as in ProgramFolder() +
    // "FirmWare/..." and the data folder + "setting.ini".
    platform::SetProgramFolder((root_ / "program").string() + "/");
    platform::SetDataFolder((root_ / "data").string() + "/");
    // Saving writes nothing: only the path is kept, so tests can check that a close saved to
    // data/setting.ini or that an abort saved nothing.
    parts_.SaveSettings = [this](const std::string& path) { saved_settings_.push_back(path); };
  }

  // The window is destroyed before the folders are cleared and the temporary tree is removed; the
  // cleared folders leave no paths of this test to the next.
  void TearDown() override {
    form_.reset();
    platform::SetProgramFolder("");
    platform::SetDataFolder("");
    fs::remove_all(root_);
  }

  // The virtual programmer of `dongle`, holding `programs` in the chain of slot headers, for the
  // next Start.
  void Plug(const std::string& dongle, const std::vector<Program>& programs = {}) {
    // Only recorded here; nothing is built or filled until the next Start.
    dongle_ = dongle;
    programs_ = programs;
  }

  virt::VirtualFtdiApi& Board() {
    // dynamic_cast on a reference throws std::bad_cast when the session's backend is not the
    // virtual board.
    return dynamic_cast<virt::VirtualFtdiApi&>(form_->Session->Backend());
  }

  // Writes one slot header per program at the start of its slot, at page i * pages_per_slot: 1024
  // pages a slot on the eight-way, 264 on the others. Bytes 0-1 link to the next header (0xFFFF on
  // the single), 3-4 hold the slot length, 6-37 the description, 47-50 the device id, 51 the flag
  // byte and 63-82 the file name, all little-endian where two bytes. Example: the second program
  // on an eight-way sits at page 1024, links to 2048, so header[0] = 0x00, header[1] = 0x08.
  void Fill(const std::vector<Program>& programs) {
    virt::VirtualFtdiApi* board = &Board();
    const uint32_t page_size = board->Geometry().page_size;
    const bool single = board->Options().kind == virt::ProgrammerKind::kSingle;
    const uint32_t pages_per_slot =
        board->Options().kind == virt::ProgrammerKind::kEightWay ? 1024 : 264;
    for (size_t i = 0; i < programs.size(); ++i) {
      const uint32_t page = static_cast<uint32_t>(i) * pages_per_slot;
      uint8_t* header = board->DataFlash().data() + page * page_size;
      // Every byte not set below stays 0xFF, so a description shorter than 32 characters or a file
      // name shorter than 20 ends in 0xFF bytes.
      std::memset(header, 0xFF, kSlotHeaderSize);
      const uint32_t next = single ? 0xFFFF : page + pages_per_slot;
      header[0] = static_cast<uint8_t>(next);
      header[1] = static_cast<uint8_t>(next >> 8);
      header[2] = 0;
      header[3] = static_cast<uint8_t>(pages_per_slot);
      header[4] = static_cast<uint8_t>(pages_per_slot >> 8);
      header[5] = 0;
      std::memcpy(header + 6, programs[i].description.data(),
                  std::min<size_t>(32, programs[i].description.size()));
      // Two hex digits a byte, in order: "10010005" gives 0x10, 0x01, 0x00, 0x05.
      for (size_t b = 0; b < 4; ++b) {
        header[47 + b] =
            static_cast<uint8_t>(std::stoul(programs[i].device_id.substr(2 * b, 2), nullptr, 16));
      }
      // The two flag values differ only in bit 0x04, which is the programmer lock the
      // locked-program test relies on.
      header[51] = programs[i].locks_programmer ? 0x86 : 0x82;
      std::memcpy(header + 63, programs[i].file.data(),
                  std::min<size_t>(20, programs[i].file.size()));
    }
  }

  // Runs start-up as the program entry does; true when the main window is shown.
  bool Start(std::vector<std::string> arguments = {}) {
    // The window must exist first, because Fill reaches the board through its session; Fill must
    // come before StartApplication so the start-up read finds the programs.
    form_ = std::make_unique<TMainForm>(dialogs_, std::move(arguments), parts_, dongle_);
    Fill(programs_);
    return StartApplication(*form_, splash_);
  }

  // Matches the folder given to SetProgramFolder, trailing '/' included, for building expected
  // paths in messages.
  std::string ProgramFolder() const { return (root_ / "program").string() + "/"; }

  fs::path root_;
  platform::ScopedVirtualClock clock_;
  std::string dongle_;
  std::vector<Program> programs_;
  ScriptedDialogs dialogs_;
  NoSplash splash_;
  TMainFormParts parts_;
  std::unique_ptr<TMainForm> form_;
  std::vector<std::string> saved_settings_;
};

// Descriptions are space-padded as the programmer stores them; the grid checks below compare only
// their first 20 characters.
const std::vector<Program> kTwoPrograms = {
    {"001 Motor controller             ", "motor.hex", "10010005"},
    {"002 Pump                         ", "pump.hex", "1001000A"},
};

// What one programmer type must look like after start-up: window and option titles, which controls
// show, captions, and the left edge of Label19.
struct TypeCase {
  const char* dongle;
  uint8_t type;
  std::string title;
  std::string options_title;
  bool count_limit_shown;
  std::string count_label;
  bool replace_and_delete_shown;
  std::string new_caption;
  bool find_shown;
  bool led_repeat_shown;
  int32_t operations_left;
};

class EachProgrammerType : public StartUp, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(EachProgrammerType, IsReadAndPresentedAsItsTypeAsks) {
  const TypeCase& c = GetParam();
  // The single programmer's header links to 0xFFFF, so it holds just the first program; the others
  // get both.
  Plug(c.dongle,
       c.type == kProgrammerSingle ? std::vector<Program>{kTwoPrograms[0]} : kTwoPrograms);
  ASSERT_TRUE(Start());
  const TMainForm& f = *form_;
  EXPECT_EQ(splash_.caption, "Reading Programmer... Please Wait");
  EXPECT_TRUE(splash_.hidden);
  EXPECT_EQ(splash_.application_title, "VERO Duzizorore DEZ Irazur");
  EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front().text;
  EXPECT_EQ(form_->Session->Geometry().ProgrammerType, c.type);
  EXPECT_EQ(form_->ListedProgrammerType, c.type);
  EXPECT_EQ(f.Caption, c.title);
  EXPECT_EQ(f.Label18.Caption, c.options_title);
  EXPECT_EQ(f.limitPrograms.Visible, c.count_limit_shown);
  EXPECT_EQ(f.ProgCount.Visible, c.count_limit_shown);
  EXPECT_EQ(f.Label7.Visible, c.count_limit_shown);
  EXPECT_EQ(f.lockProgrammer1.Visible, c.count_limit_shown);
  if (c.count_limit_shown) {
    EXPECT_EQ(f.Label7.Caption, c.count_label);
  }
  EXPECT_EQ(f.editButton.Visible, c.replace_and_delete_shown);
  EXPECT_EQ(f.DeleteProgramButton.Visible, c.replace_and_delete_shown);
  EXPECT_EQ(f.NewButton.Caption, c.new_caption);
  EXPECT_EQ(f.FindButton.Visible, c.find_shown);
  EXPECT_EQ(f.SpinEdit1.Visible, c.led_repeat_shown);
  EXPECT_EQ(f.Label6.Visible, c.led_repeat_shown);
  EXPECT_EQ(f.Label19.Left, c.operations_left);
  for (const TControl* whole_unit : {&f.EraseButton, &f.LoadButton, &f.CopyButton, &f.Panel1}) {
    EXPECT_TRUE(whole_unit->Visible);
  }
  // The list as read, each device named from the definitions.
  ASSERT_EQ(f.StringGrid1.RowCount(), c.type == kProgrammerSingle ? 2 : 3);
  EXPECT_EQ(f.StringGrid1.Cell(0, 0), "Description");
  EXPECT_EQ(f.StringGrid1.Cell(0, 1).substr(0, 20), "001 Motor controller");
  EXPECT_EQ(f.StringGrid1.Cell(1, 1).substr(0, 9), "motor.hex");
  // The grid shows the device name looked up from the id 10010005 in DEVICES.INI, not the id
  // itself.
  EXPECT_EQ(f.StringGrid1.Cell(2, 1), "ATSAMD21G18A");
  EXPECT_EQ(f.Label9.Caption,
            c.type == kProgrammerSingle ? "Loaded" : "Set up Files, Device etc then");
  EXPECT_FALSE(f.DemoMode);
}

INSTANTIATE_TEST_SUITE_P(
    Types, EachProgrammerType,
    ::testing::Values(TypeCase{"virtual:single", kProgrammerSingle,
                               "Lorvi USB Handheld Darovirera Rizozu v5.0.0", "Program Options",
                               true, "Number of Programs", false, "Load", false, true, 555},
                      TypeCase{"virtual:8way", kProgrammer8Way,
                               "Lorvi USB Handheld Darovirera Rizozu v5.0.0",
                               "Program Slot Options", true, "Number of Programs/slot", true, "New",
                               false, true, 346},
                      TypeCase{"virtual:portable", kProgrammerPortable,
                               "Lorvi USB Portable Darovirera Rizozu v5.0.0",
                               "Program Slot Options", false, "", true, "New", true, false, 346}),
    [](const ::testing::TestParamInfo<TypeCase>& p) {
      // Drops the 8-character "virtual:" prefix, naming the cases single, 8way and portable.
      return std::string(p.param.dongle).substr(8);
    });

TEST_F(StartUp, LockedLastProgramIsWarnedAbout) {
  std::vector<Program> programs = kTwoPrograms;
  // Only the last program's flag byte carries the lock, yet start-up reports the whole programmer
  // locked.
  programs.back().locks_programmer = true;
  Plug("virtual:portable", programs);
  ASSERT_TRUE(Start());
  EXPECT_EQ(form_->Label9.Caption, "Set up Files, Device etc then and Locked");
  EXPECT_TRUE(form_->Data.ProgrammerLocked);
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, "Programmer is Locked\rUse Erase Button to Clear Lock");
  EXPECT_EQ(dialogs_.messages[0].type, TMsgDlgType::mtWarning);
}

TEST_F(StartUp, NoProgrammerAskedAbortRetryIgnoreAndAbortEndsWithoutSaving) {
  Plug("virtual:portable,fault=no-usb");
  // Retry brings the same box back once more; Abort then ends start-up, so two identical boxes are
  // expected.
  dialogs_.answers = {TModalResult::mrRetry, TModalResult::mrAbort};
  EXPECT_FALSE(Start());
  ASSERT_EQ(dialogs_.messages.size(), 2u);  // asked again after Retry
  for (const auto& box : dialogs_.messages) {
    EXPECT_EQ(box.type, TMsgDlgType::mtError);
    EXPECT_EQ(box.buttons, mbAbort | mbRetry | mbIgnore);
    EXPECT_EQ(box.default_button, mbRetry);
    EXPECT_EQ(box.text, dialogs_.messages[0].text);
  }
  EXPECT_FALSE(dialogs_.messages[0].text.empty());
  // An aborted start-up closes the window without saving settings and leaves no wait cursor
  // behind.
  EXPECT_TRUE(form_->ClosingDown);
  EXPECT_TRUE(form_->Closed);
  EXPECT_TRUE(saved_settings_.empty());
  EXPECT_FALSE(dialogs_.wait_cursor);
}

TEST_F(StartUp, DongleWithoutPermissionNamesTheRuleToInstall) {
  Plug("virtual:portable,fault=no-permission");
  dialogs_.answers = {TModalResult::mrAbort};
  EXPECT_FALSE(Start());
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text,
            std::string("No USB Dongle available\r") + kUsbPermissionHint);
}

TEST_F(StartUp, NoProgrammerIgnoredGivesDemonstrationModeOfTheChosenType) {
  Plug("virtual:portable,fault=no-usb");
  dialogs_.answers = {TModalResult::mrIgnore};
  // The answer to the type dialog, 1, is what the test expects to give the eight-way type in
  // demonstration mode.
  dialogs_.programmer_types = {1};
  ASSERT_TRUE(Start());
  const TMainForm& f = *form_;
  EXPECT_TRUE(f.DemoMode);
  EXPECT_EQ(dialogs_.programmer_type_dialogs, 1);
  EXPECT_EQ(form_->Session->Geometry().ProgrammerType, kProgrammer8Way);
  EXPECT_EQ(f.Label9.Caption, "Demo Mode - No Programmer");
  EXPECT_EQ(f.Label7.Caption, "Number of Programs/slot");
  EXPECT_TRUE(f.editButton.Visible);
  EXPECT_EQ(f.Caption, "Lorvi USB Handheld Darovirera Rizozu v5.0.0");
  for (const auto& row : f.StringGrid1.Rows) {
    for (const auto& cell : row) EXPECT_EQ(cell, "");  // not even the titles
  }
  // The device family was applied: the list is filled, sorted, and the first device chosen.
  ASSERT_FALSE(f.deviceList.Items.empty());
  EXPECT_TRUE(std::is_sorted(f.deviceList.Items.begin(), f.deviceList.Items.end()));
  EXPECT_EQ(f.deviceList.ItemIndex, 0);
  EXPECT_EQ(f.Data.DeviceName, f.deviceList.Items[0]);
  EXPECT_EQ(f.fuseLabel1.Caption, f.Data.Fuse1);
  EXPECT_EQ(f.Label23.Caption, "Default Fuses");
}

TEST_F(StartUp, CommandLineWithoutProgrammerOffersNoIgnore) {
  Plug("virtual:8way,fault=no-usb");
  dialogs_.answers = {TModalResult::mrAbort};
  // With command-line arguments the box offers only Abort and Retry, so start-up cannot fall into
  // demonstration mode.
  EXPECT_FALSE(Start({"load", "unit.prg"}));
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].buttons, mbAbort | mbRetry);
}

struct CommandLineCase {
  std::vector<std::string> arguments;
  bool window_shown;
};

class CommandLine : public StartUp, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLine, LoadsTheUnitAndEndsUnlessShowIsLast) {
  Plug("virtual:8way", kTwoPrograms);
  // No is the answer to the load question, so the unit file is never read and need not exist.
  dialogs_.answers = {TModalResult::mrNo};
  EXPECT_EQ(Start(GetParam().arguments), GetParam().window_shown);
  EXPECT_TRUE(form_->CommandLineMode);
  EXPECT_EQ(form_->ClosingDown, !GetParam().window_shown);
  // The load asks first, in command-line mode too; ending from the command line saves nothing
  // and says nothing about unplugging.
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text,
            "Load Programmer will replace ALL existing programs\r\rDo you want to continue?");
  if (!GetParam().window_shown) {
    EXPECT_TRUE(saved_settings_.empty());
  }
}

// Only a final "show", in any case, keeps the window; "shown" is not a match, and "load" with no
// file still ends start-up.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine,
                         ::testing::Values(CommandLineCase{{"load", "unit.prg"}, false},
                                           CommandLineCase{{"load", "unit.prg", "show"}, true},
                                           CommandLineCase{{"load", "unit.prg", "SHOW"}, true},
                                           CommandLineCase{{"load", "unit.prg", "shown"}, false},
                                           CommandLineCase{{"load"}, false}));

// A firmware update asked for with the Force Update switch at a later Read, answered as the case
// says.
struct UpdateCase {
  const char* name;
  TModalResult answer;
  bool updater_installed;
  // The updater's return value: 0 is taken as success, 1 as failure that closes the window.
  int32_t updater_result;
  bool window_shown;
  std::string last_message;  // empty: the offer was the last box
};

class FirmwareUpdate : public StartUp, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(FirmwareUpdate, IsOfferedAndFollowsTheAnswer) {
  const UpdateCase& c = GetParam();
  std::vector<std::string> updates;
  if (c.updater_installed) {
    // The updater records the path, reports progress, then clicks Read and Load while the update
    // is running; neither may start, and Busy must be clear afterwards.
    parts_.UpdateFirmware = [&](TForm1& window, const std::string& path) {
      updates.push_back(path);
      window.UpdateStat(5, 10);
      // A click during the update's message pass must not start a second operation.
      form_->ReadProgButtonClick();
      form_->LoadButtonClick();
      return c.updater_result;
    };
  }
  Plug("virtual:portable", kTwoPrograms);
  ASSERT_TRUE(Start());
  // The first click turns the force switch on; the next Read then offers the update even though
  // the firmware version is current.
  form_->Button4Click();
  EXPECT_EQ(form_->Button4.Caption, "Force Update On");
  dialogs_.answers = {c.answer};
  form_->ReadProgButtonClick();

  ASSERT_GE(dialogs_.messages.size(), 1u);
  const auto& offer = dialogs_.messages[0];
  EXPECT_EQ(offer.text,
            "Programmer Firmware update Requested\rVersion:$82\rFirmware:" + ProgramFolder() +
                "FirmWare/zaridari.upd\rClick Cancel to Exit and check battery or OK "
                "to do Update");
  EXPECT_EQ(offer.type, TMsgDlgType::mtInformation);
  EXPECT_EQ(offer.buttons, mbOK | mbCancel);
  EXPECT_EQ(offer.default_button, mbOK);
  EXPECT_EQ(form_->Button4.Caption, "Force Update Off");  // detection switched it off
  EXPECT_EQ(form_->ClosingDown, !c.window_shown);
  EXPECT_EQ(dialogs_.messages.size(), c.last_message.empty() ? 1u : 2u);
  if (!c.last_message.empty()) {
    EXPECT_EQ(dialogs_.messages.back().text, c.last_message);
  }
  if (c.answer == TModalResult::mrOk && c.updater_installed) {
    EXPECT_EQ(updates, std::vector<std::string>{ProgramFolder() + "FirmWare/zaridari.upd"});
  }
  if (c.window_shown) {
    EXPECT_EQ(form_->ProgramList.Count(), 2);  // read again after the update
  }
  EXPECT_FALSE(form_->Busy);
}

// Cancelled and Failed close the window; Completed keeps it and reads the list again; NotAvailable
// leaves UpdateFirmware unset, so OK only brings a second box and closes.
INSTANTIATE_TEST_SUITE_P(
    Answers, FirmwareUpdate,
    ::testing::Values(UpdateCase{"Cancelled", TModalResult::mrCancel, true, 0, false, ""},
                      UpdateCase{"Completed", TModalResult::mrOk, true, 0, true, ""},
                      UpdateCase{"Failed", TModalResult::mrOk, true, 1, false, ""},
                      UpdateCase{"NotAvailable", TModalResult::mrOk, false, 0, false,
                                 "Firmware update is not available in this version"}),
    [](const ::testing::TestParamInfo<UpdateCase>& p) { return std::string(p.param.name); });

// The updater reports success, but the board's no-firmware fault still leaves it silent, so
// start-up gives up with a second box and returns false.
TEST_F(StartUp, ProgrammerStillWantingFirmwareAfterTheUpdateCloses) {
  parts_.UpdateFirmware = [](TForm1&, const std::string&) { return 0; };
  Plug("virtual:portable,fault=no-firmware");
  dialogs_.answers = {TModalResult::mrOk};
  EXPECT_FALSE(Start());
  ASSERT_EQ(dialogs_.messages.size(), 2u);
  EXPECT_EQ(dialogs_.messages[1].text, "Still No Communication - Closing. Check battery");
}

struct KeyCase {
  TShortCutKey key;
  // Pointers to the window's controls, so one test body can hide and check any set of them.
  std::vector<TControl TMainForm::*> shown;
};

class HiddenKeys : public StartUp, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(HiddenKeys, ShowTheirControlsOnlyWithCtrlAndShift) {
  Plug("virtual:portable");
  ASSERT_TRUE(Start());
  TMainForm& f = *form_;
  // Hidden first, so a visible control afterwards can only come from Ctrl+Shift with the key.
  for (auto control : GetParam().shown) (f.*control).Visible = false;
  // Ctrl alone or Shift alone is not handled (false) and shows nothing; both together is handled
  // (true).
  EXPECT_FALSE(f.ApplicationEvents1ShortCut(GetParam().key, true, false));
  EXPECT_FALSE(f.ApplicationEvents1ShortCut(GetParam().key, false, true));
  for (auto control : GetParam().shown) EXPECT_FALSE((f.*control).Visible);
  EXPECT_TRUE(f.ApplicationEvents1ShortCut(GetParam().key, true, true));
  for (auto control : GetParam().shown) EXPECT_TRUE((f.*control).Visible);
  EXPECT_TRUE(dialogs_.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HiddenKeys,
    ::testing::Values(KeyCase{TShortCutKey::F1, {&TMainForm::Button4}},
                      KeyCase{TShortCutKey::F3,
                              {&TMainForm::CopyButton, &TMainForm::LoadButton,
                               &TMainForm::EraseButton}},
                      KeyCase{TShortCutKey::F4, {&TMainForm::EraseButton}},
                      KeyCase{TShortCutKey::F5, {&TMainForm::Button5, &TMainForm::SpinEdit1}},
                      KeyCase{TShortCutKey::F6,
                              {&TMainForm::HalfDelay, &TMainForm::DataFlashDel, &TMainForm::Label8,
                               &TMainForm::Label14, &TMainForm::Label15, &TMainForm::ComboBox1}}));

TEST_F(StartUp, OtherKeysWithCtrlAndShiftAreSwallowedAndDoNothing) {
  Plug("virtual:portable", kTwoPrograms);
  ASSERT_TRUE(Start());
  const std::string grid_before = form_->StringGrid1.Cell(0, 1);
  // Keys without a hidden panel are still reported handled under Ctrl+Shift, yet change no
  // control, grid cell or message.
  for (TShortCutKey key : {TShortCutKey::Other, TShortCutKey::F7, TShortCutKey::F8}) {
    EXPECT_TRUE(form_->ApplicationEvents1ShortCut(key, true, true));
  }
  EXPECT_FALSE(form_->Button4.Visible);
  EXPECT_FALSE(form_->Button5.Visible);
  EXPECT_FALSE(form_->ComboBox1.Visible);
  EXPECT_EQ(form_->StringGrid1.Cell(0, 1), grid_before);
  EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(StartUp, CtrlShiftF5SetsTheLedRepeatToTen) {
  Plug("virtual:8way");
  ASSERT_TRUE(Start());
  form_->SpinEdit1.Position = 3;
  // Besides showing its controls, Ctrl+Shift+F5 sets the LED repeat to 10 whatever it held, here
  // 3.
  form_->ApplicationEvents1ShortCut(TShortCutKey::F5, true, true);
  EXPECT_EQ(form_->SpinEdit1.Position, 10);
}

TEST_F(StartUp, CtrlShiftF2SavesTheDiagnosticBlock) {
  Plug("virtual:8way", kTwoPrograms);
  ASSERT_TRUE(Start());
  const std::string file = (root_ / "data" / "diag.hex").string();
  // The scripted file dialog returns this path; the save then reports it and remembers its folder,
  // with a trailing '/', as LastFolder.
  dialogs_.files = {file};
  EXPECT_TRUE(form_->ApplicationEvents1ShortCut(TShortCutKey::F2, true, true));
  ASSERT_EQ(dialogs_.file_dialogs.size(), 1u);
  EXPECT_EQ(dialogs_.file_dialogs[0].Filter, "Hex|*.hex|All Files|*.*");
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, file + " saved");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(form_->LastFolder, (root_ / "data").string() + "/");
  EXPECT_FALSE(dialogs_.wait_cursor);
}

TEST_F(StartUp, CtrlShiftF2InDemonstrationModeAsksForARead) {
  Plug("virtual:8way,fault=no-usb");
  dialogs_.answers = {TModalResult::mrIgnore};
  ASSERT_TRUE(Start());
  // In demonstration mode there is no board to read the block from, so no file dialog opens.
  form_->ApplicationEvents1ShortCut(TShortCutKey::F2, true, true);
  EXPECT_EQ(dialogs_.messages.back().text, "No Programmer Detected. Read Programmer First");
  EXPECT_TRUE(dialogs_.file_dialogs.empty());
}

TEST_F(StartUp, ManualProblemsAreNamedByTheSystemsAnswer) {
  Plug("virtual:portable");
  ASSERT_TRUE(Start());
  const std::string path = ProgramFolder() + "SAM-RVT-QUICK-START-GUIDE.pdf";
  // Each result of opening the manual, paired with the start of the box it gives; text is followed
  // by the manual's path and two returns. Results with empty text give no box at all.
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {2, "Can not find manual\r"},
      {3, "Can not find manual\r"},
      {27, "The filename association for PDF files is not set\r"},
      {4, "System Error on opening file\r"},
      {26, "System Error on opening file\r"},
      {28, "System Error on opening file\r"},
      {32, "System Error on opening file\r"},
      {0, ""},
      {1, ""},
      {33, ""}};
  for (const auto& [result, text] : cases) {
    dialogs_.messages.clear();
    dialogs_.document_result = result;
    form_->manualButtonClick();
    EXPECT_EQ(dialogs_.documents.back(), path);
    if (text.empty()) {
      EXPECT_TRUE(dialogs_.messages.empty()) << result;
    } else {
      ASSERT_EQ(dialogs_.messages.size(), 1u) << result;
      EXPECT_EQ(dialogs_.messages[0].text, text + path + "\r\r");
      EXPECT_EQ(dialogs_.messages[0].type, TMsgDlgType::mtError);
    }
  }
}

TEST_F(StartUp, FailingSettingsReachTheApplicationWideHandlerAndTheWindowStillShows) {
  // The settings load throws; the application-wide handler turns the message into "Application
  // access Error -" plus the exception's text, and start-up still shows the window.
  parts_.LoadSettings = [](const std::string&) { throw std::runtime_error("disk gone"); };
  Plug("virtual:portable");
  EXPECT_TRUE(Start());
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, "Application access Error -disk gone");
  EXPECT_EQ(dialogs_.messages[0].buttons, mbOK);
}

TEST_F(StartUp, ClosingTheWindowSavesTheSetUpAndAsksToUnplug) {
  Plug("virtual:8way");
  ASSERT_TRUE(Start());
  // Closing saves the set-up to the data folder's setting.ini and reminds the person to unplug, in
  // that one box.
  form_->cancelClick();
  EXPECT_TRUE(form_->Closed);
  EXPECT_EQ(saved_settings_, std::vector<std::string>{(root_ / "data").string() + "/setting.ini"});
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, "Unplug Programmer to exit Loader Mode");
}

TEST_F(StartUp, UncheckingTheLimitUnchecksAndDisablesTheProgrammerLock) {
  Plug("virtual:single");
  ASSERT_TRUE(Start());
  TMainForm& f = *form_;
  f.limitPrograms.Checked = true;
  // Checking the limit enables the lock; unchecking it must both clear and disable the lock, so a
  // lock cannot be set without a limit.
  f.limitProgramsClick();
  EXPECT_TRUE(f.lockProgrammer1.Enabled);
  f.lockProgrammer1.Checked = true;
  f.limitPrograms.Checked = false;
  f.limitProgramsClick();
  EXPECT_FALSE(f.lockProgrammer1.Checked);
  EXPECT_FALSE(f.lockProgrammer1.Enabled);
  EXPECT_FALSE(f.ProgCount.Enabled);
  EXPECT_FALSE(f.Label7.Enabled);
}

TEST_F(StartUp, ReadAfterDemonstrationLeavesIt) {
  Plug("virtual:portable,fault=no-usb");
  dialogs_.answers = {TModalResult::mrIgnore};
  ASSERT_TRUE(Start());
  ASSERT_TRUE(form_->DemoMode);
  // The board is plugged in and filled only after the start-up fell into demonstration mode; a
  // Read then finds it and leaves that mode.
  Board().SetPluggedIn(true);
  Fill(kTwoPrograms);
  form_->ReadProgButtonClick();
  EXPECT_FALSE(form_->DemoMode);
  EXPECT_EQ(form_->StringGrid1.RowCount(), 3);
  EXPECT_EQ(form_->Caption, "Lorvi USB Portable Darovirera Rizozu v5.0.0");
}

// The real update over the window's own session, with the build's demo firmware files.
class RealUpdate : public StartUp {
 protected:
  void SetUp() override {
    StartUp::SetUp();
    // The build's firmware files are copied beside the program, where the update looks for
    // FirmWare/zaridari.upd.
    fs::copy(fs::path(RIZOZU_BIN_DIR) / "FirmWare", root_ / "program" / "FirmWare");
    // The lambda fetches the window's session at update time, since form_ does not exist yet
    // during SetUp.
    parts_.UpdateFirmware =
        SessionFirmwareUpdate([this]() -> ProgrammerSession& { return *form_->Session; });
  }
};

TEST_F(RealUpdate, OutdatedProgrammerAtStartIsUpdatedAndRead) {
  // A board reporting version 0x70 is told to update at start-up; after OK it must report 0x82, be
  // read with both programs, and leave its link closed.
  Plug("virtual:portable,version=0x70", kTwoPrograms);
  dialogs_.answers = {TModalResult::mrOk};
  ASSERT_TRUE(Start());
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text.substr(0, 52),
            "Programmer Needs Firmware update\rPress OK to Update\r");
  EXPECT_EQ(Board().FirmwareVersion(), 0x82);
  EXPECT_EQ(form_->ProgramList.Count(), 2);
  EXPECT_FALSE(form_->Session->Prog().LinkOpen);
}

TEST_F(RealUpdate, ForceUpdateBeforeAnySuccessfulReadUpdatesAndReads) {
  // Start-up fails to find the board, so the update here is asked for with the force switch while
  // still in demonstration mode.
  Plug("virtual:portable,fault=no-usb,version=0x70");
  dialogs_.answers = {TModalResult::mrIgnore};
  ASSERT_TRUE(Start());
  ASSERT_TRUE(form_->DemoMode);
  Board().SetPluggedIn(true);
  Fill(kTwoPrograms);
  form_->Button4Click();
  dialogs_.messages.clear();
  dialogs_.answers = {TModalResult::mrOk};
  form_->ReadProgButtonClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text.substr(0, 37), "Programmer Firmware update Requested\r");
  // Detecting the request switched the force option off again, and the read that follows the
  // update leaves demonstration mode.
  EXPECT_EQ(form_->Button4.Caption, "Force Update Off");
  EXPECT_EQ(Board().FirmwareVersion(), 0x82);
  EXPECT_FALSE(form_->DemoMode);
  EXPECT_FALSE(form_->ClosingDown);
  EXPECT_EQ(form_->StringGrid1.RowCount(), 3);
}

}  // namespace
}  // namespace rizozu
