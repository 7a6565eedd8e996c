// Adding, replacing and deleting programs through headless main windows on the virtual programmer
// of each type, with scripted dialogs: whole sessions, the refusals and failures of the add flow,
// its edge cases, Load Lots and a slot's options loaded back into the controls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "WindowFixture.h"
#include "app/ScriptedDialogs.h"
#include "app/mainVavezoz.h"
#include "image/FileLoader.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "virtual/VirtualFtdiApi.h"

namespace rizozu {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLoaded = "Program loaded successfully";
constexpr const char* kReplaced = "Program replaced successfully";
constexpr const char* kLockedForReload = "Programmer Locked. Unit must be erased before Reload";
constexpr const char* kLockWarning = "Programmer is Locked\rUse Erase Button to Clear Lock";

using testing::ClickingDialogs;

// Fixture for every test below. SetUp gives each test fresh folders, and TearDown destroys the
// window before RestoreFolders, so the form is gone before the folders it used are put back.
class Editor : public testing::TestFolders, public ::testing::Test {
 protected:
  void SetUp() override { SetUpFolders(); }
  void TearDown() override {
    form_.reset();
    RestoreFolders();
  }

 public:
  // A window on `dongle` after a Read, its job on the ATSAMD21G18A.
  TMainForm& Open(const std::string& dongle) {
    // Builds the window with the scripted dialogs, no command-line arguments and default parts. It
    // then runs the steps a user would: create, read the programmer list, pick the family, choose
    // the device. Messages from these steps are cleared, so a test sees only what its own actions
    // show.
    form_ =
        std::make_unique<TMainForm>(dialogs_, std::vector<std::string>{}, TMainFormParts{}, dongle);
    form_->FormCreate();
    form_->ReadProgrammerList();
    form_->familyClick();
    Device("ATSAMD21G18A");
    dialogs_.messages.clear();
    return *form_;
  }

  // Picks a device the way the list control would: finds the name's index, sets ItemIndex and
  // fires the change handler. The ASSERT_NE returns from this helper only, not from the calling
  // test.
  void Device(const std::string& name) {
    const auto& items = form_->deviceList.Items;
    const auto found = std::find(items.begin(), items.end(), name);
    ASSERT_NE(found, items.end()) << name;
    form_->deviceList.ItemIndex = static_cast<int32_t>(found - items.begin());
    form_->deviceListChange();
  }

  // Sets the job's flash file and description without clicking anything; the callers then choose
  // which button acts on it.
  void Job(const std::string& file, const std::string& description) {
    form_->Data.FlashFile = Flash(file);
    form_->ProgCaption.Caption = description;
  }

  // `answers` replaces any replies left from earlier calls and is consumed in order by the
  // questions NewButtonClick asks.
  void New(const std::string& file, const std::string& description,
           std::deque<TModalResult> answers = {}) {
    Job(file, description);
    dialogs_.answers = std::move(answers);
    form_->NewButtonClick();
  }

  // Grid rows count from 1 for the first program: row r shows ProgramList item r - 1, as the
  // session test checks with Replace(replaced) and Items(replaced - 1).
  void Select(int32_t row) {
    form_->StringGrid1.Row = row;
    form_->StringGrid1Click();
  }

  void Replace(int32_t row, const std::string& file, const std::string& description,
               std::deque<TModalResult> answers = {}) {
    Select(row);
    Job(file, description);
    dialogs_.answers = std::move(answers);
    form_->editButtonClick();
  }

  // Sets the row without StringGrid1Click, and answers Yes to the delete confirmation in advance.
  void Delete(int32_t row) {
    form_->StringGrid1.Row = row;
    dialogs_.answers = {TModalResult::mrYes};
    form_->DeleteProgramButtonClick();
  }

  // Setting the lock takes both boxes: limitPrograms with its click handler run, then
  // lockProgrammer1.
  void LockNextProgram(bool lock) {
    form_->limitPrograms.Checked = lock;
    form_->limitProgramsClick();
    form_->lockProgrammer1.Checked = lock;
  }

  virt::VirtualFtdiApi& Board() {
    // The reference dynamic_cast throws std::bad_cast if the session's backend is not the virtual
    // programmer.
    return dynamic_cast<virt::VirtualFtdiApi&>(form_->Session->Backend());
  }

  // The programs as the programmer itself lists them now.
  TProgramEntryList Programmer() {
    // Asks the session for a fresh list, so the result reflects the DataFlash now rather than the
    // form's cached ProgramList.
    TProgramEntryList read;
    form_->Session->List(read);
    return read;
  }

  std::vector<std::string> Descriptions(const TProgramEntryList& list) const {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < list.Count(); ++i) {
      std::string text = list.Items(i).Description;
      // Descriptions are stored padded with spaces, for example "002 Pump" plus 24 spaces. On an
      // all-space text find_last_not_of gives npos, npos + 1 wraps to 0, and the whole text is
      // erased.
      text.erase(text.find_last_not_of(' ') + 1);
      texts.push_back(text);
    }
    return texts;
  }

  // The list in memory is what the programmer holds.
  void ExpectListIsTheProgrammers() {
    // Compares the cached list with a fresh read, entry by entry. The count is asserted first so
    // the loop never indexes past either list.
    const TProgramEntryList read = Programmer();
    ASSERT_EQ(read.Count(), form_->ProgramList.Count());
    for (int32_t i = 0; i < read.Count(); ++i) {
      const TProgramEntry& shown = form_->ProgramList.Items(i);
      const TProgramEntry& held = read.Items(i);
      EXPECT_EQ(shown.Description, held.Description) << i;
      EXPECT_EQ(shown.StartPage, held.StartPage) << i;
      EXPECT_EQ(shown.PageCount, held.PageCount) << i;
      // An emptied slot's entry names no file and no device; nothing reads them.
      if (shown.Description.starts_with("Empty")) continue;
      EXPECT_EQ(shown.Filename, held.Filename) << i;
      EXPECT_EQ(shown.Device, held.Device) << i;
      EXPECT_EQ(shown.Header, held.Header) << i;
    }
  }

  // Only for use after a message was expected: messages must not be empty here.
  const ScriptedDialogs::Message& Last() const { return dialogs_.messages.back(); }
  std::string File(const std::string& name) const { return (root_ / name).string(); }

  // Declared before dialogs_ and form_, so it is destroyed after them.
  platform::ScopedVirtualClock clock_;
  ClickingDialogs dialogs_;
  std::unique_ptr<TMainForm> form_;
};

// A whole session on each type

struct TypeCase {
  // `name` becomes the test's suffix, `dongle` is passed to Open, and `type` selects the geometry
  // and the single-programmer branches.
  const char* name;
  const char* dongle;
  uint8_t type;
};

class EditSession : public Editor, public ::testing::WithParamInterface<TypeCase> {};

// One session per programmer type: add three, replace, delete, copy/erase/load round trip, lock,
// refusals while locked, and an erase that frees the unit.
TEST_P(EditSession, AddReplaceDeleteCopyEraseLoadAndLock) {
  const TypeCase& c = GetParam();
  const bool single = c.type == kProgrammerSingle;
  const ProgrammerGeometry g = ProgrammerGeometry::For(c.type);
  // Pages per slot; slot n (counting from 0) starts at page n * slot_pages, which the third
  // program checks with 2 * slot_pages.
  const int32_t slot_pages = g.SlotSize / g.PageSize;
  TMainForm& f = Open(c.dongle);
  ASSERT_EQ(f.ProgramList.Count(), 0);

  New("motor.hex", "Motor");
  New("pump.hex", "Pump");
  New("fan.hex", "Fan");
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>(3, kLoaded));
  ExpectListIsTheProgrammers();
  if (single) {
    // Each New takes the one slot.
    EXPECT_EQ(Descriptions(f.ProgramList), std::vector<std::string>{"001 Fan"});
    EXPECT_EQ(f.ProgramList.Items(0).StartPage, 0);
  } else {
    EXPECT_EQ(Descriptions(f.ProgramList),
              (std::vector<std::string>{"001 Motor", "002 Pump", "003 Fan"}));
    EXPECT_EQ(f.ProgramList.Items(2).StartPage, 2 * slot_pages);
    EXPECT_EQ(f.StringGrid1.Row, 3);
  }
  // 1 on the single programmer, 3 on the others; later steps use it as the number of occupied
  // slots.
  const int32_t programs = f.ProgramList.Count();

  dialogs_.messages.clear();
  // The single programmer's only row is 1; the others replace the middle program in row 2.
  const int32_t replaced = single ? 1 : 2;
  Replace(replaced, "valve.hex", "Valve");
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{kReplaced});
  ExpectListIsTheProgrammers();
  // Only the first nine characters are compared, because the stored description is padded.
  EXPECT_EQ(f.ProgramList.Items(replaced - 1).Description.substr(0, 9),
            single ? "001 Valve" : "002 Valve");
  EXPECT_EQ(f.StringGrid1.Row, replaced);

  // The single programmer offers no Delete: its one slot is only ever loaded or erased.
  EXPECT_EQ(f.DeleteProgramButton.Visible, !single);
  if (!single) {
    Delete(replaced);
    EXPECT_EQ(Last().text, "Program deleted successfully");
    ExpectListIsTheProgrammers();
    // The count does not drop: a deleted program stays in the list as an emptied slot.
    ASSERT_EQ(f.ProgramList.Count(), programs);
  }

  // Copy, erase and load bring the same DataFlash back.
  const std::vector<uint8_t> before = Board().DataFlash();
  dialogs_.answers = {TModalResult::mrYes};
  dialogs_.files = {File("unit.prg")};
  f.CopyButtonClick();
  EXPECT_EQ(Last().text, "Programmer Copied successfully\r" + File("unit.prg"));
  dialogs_.answers = {TModalResult::mrYes};
  f.EraseButtonClick();
  EXPECT_EQ(Last().text, "Programmer Erased");
  dialogs_.answers = {TModalResult::mrYes};
  dialogs_.files = {File("unit.prg")};
  f.Verify = true;
  f.LoadButtonClick();
  EXPECT_EQ(Last().text, "Programmer Loaded successfully\r" + File("unit.prg"));
  const std::vector<uint8_t>& after = Board().DataFlash();
  ASSERT_EQ(after.size(), before.size());
  // After copy, erase and load, every byte must match the snapshot except the header bytes of
  // slots from index `programs` up to SlotCount - 1, which read 0xFE. For slot s those are
  // addresses s * SlotSize through s * SlotSize + kSlotHeaderSize - 1.
  for (size_t a = 0; a < after.size(); ++a) {
    const auto slot = static_cast<size_t>(g.SlotSize);
    const bool mark = a >= static_cast<size_t>(programs) * slot &&
                      a < static_cast<size_t>(g.SlotCount) * slot && a % slot < kSlotHeaderSize;
    ASSERT_EQ(after[a], mark ? 0xFE : before[a]) << "address " << a;
  }
  ASSERT_EQ(f.ProgramList.Count(), programs);

  // The last program locks the unit; only an erase frees it.
  dialogs_.messages.clear();
  LockNextProgram(true);
  // The Yes answers the lock question. Three messages follow: the question, the replace success
  // and the lock warning.
  Replace(programs, "fan.hex", "Fan", {TModalResult::mrYes});
  ASSERT_EQ(dialogs_.messages.size(), 3u);
  EXPECT_NE(dialogs_.messages[0].text.find("Locked Programmer Option is Checked."),
            std::string::npos);
  EXPECT_EQ(dialogs_.messages[1].text, kReplaced);
  EXPECT_EQ(dialogs_.messages[2].text, kLockWarning);
  EXPECT_TRUE(f.Data.ProgrammerLocked);
  EXPECT_TRUE(f.Label9.Caption.ends_with(" and Locked")) << f.Label9.Caption;
  // Bit 0x04 of header byte 51 in the programmer's own entry is what the test checks for the lock.
  EXPECT_TRUE(Programmer().Items(programs - 1).Header[51] & 0x04);

  dialogs_.messages.clear();
  // Snapshot of the locked DataFlash. The five actions below must each be refused and leave it
  // unchanged.
  const std::vector<uint8_t> locked = Board().DataFlash();
  LockNextProgram(false);
  New("pump.hex", "Pump");
  Replace(1, "pump.hex", "Pump");
  f.StringGrid1.Row = 1;
  f.DeleteProgramButtonClick();
  f.ShowDetails1Click();
  dialogs_.answers = {TModalResult::mrYes};
  dialogs_.files = {File("locked.prg")};
  f.CopyButtonClick();
  // One message per action, in call order: New, Replace, Delete (no answer queued),
  // ShowDetails1Click, Copy.
  EXPECT_EQ(dialogs_.Texts(),
            (std::vector<std::string>{kLockedForReload, kLockedForReload,
                                      "Programmer Locked. Unit can only be erased.",
                                      "Programmer Locked. Unit can only be erased",
                                      "Programmer is Locked. Cannot copy it, only Erase"}));
  EXPECT_EQ(Board().DataFlash(), locked);

  // After the erase the lock is gone, and a New starts again from slot 1 on an empty programmer.
  dialogs_.answers = {TModalResult::mrYes};
  f.EraseButtonClick();
  EXPECT_FALSE(f.Data.ProgrammerLocked);
  dialogs_.messages.clear();
  New("pump.hex", "Pump");
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{kLoaded});
  EXPECT_EQ(Descriptions(Programmer()), std::vector<std::string>{"001 Pump"});
  EXPECT_FALSE(f.Busy);
}

// The lambda names each instance after TypeCase::name, giving suffixes single, eightway and
// portable.
INSTANTIATE_TEST_SUITE_P(Types, EditSession,
                         ::testing::Values(TypeCase{"single", "virtual:single", kProgrammerSingle},
                                           TypeCase{"eightway", "virtual:8way", kProgrammer8Way},
                                           TypeCase{"portable", "virtual:portable",
                                                    kProgrammerPortable}),
                         [](const auto& test) { return std::string(test.param.name); });

// Edge cases of the add flow

TEST_F(Editor, ADescriptionFoundInAnotherProgramIgnoringCaseAsksWithItsSlotNumber) {
  // "pump" matches the existing "Pump" despite the case. Answering No stops before any write, so
  // the count and the DataFlash are unchanged.
  TMainForm& f = Open("virtual:portable");
  New("motor.hex", "Motor");
  New("pump.hex", "Pump");
  dialogs_.messages.clear();
  const std::vector<uint8_t> before = Board().DataFlash();
  New("other.hex", "pump", {TModalResult::mrNo});
  ASSERT_EQ(dialogs_.Texts(), std::vector<std::string>{"This Description already exists\rSlot "
                                                       "number 002\r\rDo you want to continue?"});
  EXPECT_EQ(Last().type, TMsgDlgType::mtWarning);
  EXPECT_EQ(f.ProgramList.Count(), 2);
  EXPECT_EQ(Board().DataFlash(), before);
}

// "a.hex" is found inside "data.hex", so slot 001 is named. Answering Yes on the second attempt
// loads it anyway.
TEST_F(Editor, AFileNameFoundInsideAnotherAsksWithThatSlotNumber) {
  TMainForm& f = Open("virtual:portable");
  New("data.hex", "Data");
  dialogs_.messages.clear();
  New("a.hex", "Other", {TModalResult::mrNo});
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"This filename already exists\rSlot number "
                                                       "001\r\rDo you want to continue?"});
  EXPECT_EQ(f.ProgramList.Count(), 1);
  New("a.hex", "Other", {TModalResult::mrYes});
  EXPECT_EQ(Last().text, kLoaded);
  EXPECT_EQ(f.ProgramList.Count(), 2);
}

TEST_F(Editor, OnlyThePortableProgrammerAsksAboutDuplicates) {
  // The 8-way accepts the same file and description twice without asking.
  TMainForm& f = Open("virtual:8way");
  New("data.hex", "Data");
  New("data.hex", "Data");
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>(2, kLoaded));
  EXPECT_EQ(f.ProgramList.Count(), 2);
}

TEST_F(Editor, ReplacingAProgramWithItsOwnFileAndDescriptionAsksNothing) {
  TMainForm& f = Open("virtual:portable");
  New("motor.hex", "Motor");
  New("pump.hex", "Pump");
  dialogs_.messages.clear();
  Select(2);
  f.Data.FlashFile = Flash("pump.hex");
  f.editButtonClick();
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{kReplaced});
  // The description field is 32 characters: "002 Pump" is 8, padded with 24 spaces.
  EXPECT_EQ(f.ProgramList.Items(1).Description, "002 Pump" + std::string(24, ' '));
}

TEST_F(Editor, ASingleProgrammerNewAlwaysWritesSlotOneAtPageZero) {
  TMainForm& f = Open("virtual:single");
  New("motor.hex", "Motor");
  New("pump.hex", "Pump");
  ASSERT_EQ(f.ProgramList.Count(), 1);
  EXPECT_EQ(f.ProgramList.Items(0).Description.substr(0, 8), "001 Pump");
  EXPECT_EQ(f.ProgramList.Items(0).StartPage, 0);
  // On the single programmer the New button reads "Load".
  EXPECT_EQ(f.NewButton.Caption, "Load");
  const std::vector<uint8_t>& flash = Board().DataFlash();
  // Bytes 6 to 13 of the DataFlash hold the description of slot 1, which sits at page 0.
  EXPECT_EQ(std::string(flash.begin() + 6, flash.begin() + 14), "001 Pump");
  // Bytes 0 and 1 read as a little-endian word must be 0xFFFF.
  EXPECT_EQ(flash[0] | flash[1] << 8, 0xFFFF);  // no chain on a single programmer
}

// The third program is deleted, and a later New still appends after its emptied slot rather than
// reusing it.
TEST_F(Editor, DeletingTheLastProgramKeepsItsPlaceInTheChain) {
  TMainForm& f = Open("virtual:8way");
  New("motor.hex", "Motor");
  New("pump.hex", "Pump");
  New("fan.hex", "Fan");
  Delete(3);
  dialogs_.messages.clear();
  // The emptied slot stays selected: it is for Replace.
  New("valve.hex", "Valve");
  // With the emptied slot still selected, New refuses and points to Replace.
  EXPECT_EQ(dialogs_.Texts(),
            std::vector<std::string>{"To load Empty slot, Please use Replace Program"});
  Select(1);
  New("valve.hex", "Valve");
  EXPECT_EQ(Last().text, kLoaded);
  ASSERT_EQ(f.ProgramList.Count(), 4);
  // The fourth slot starts at 3 * 1024: slot index 3 times the 8-way's 1024 pages per slot.
  EXPECT_EQ(f.ProgramList.Items(3).StartPage, 3 * 1024);
  EXPECT_EQ(Descriptions(Programmer()),
            (std::vector<std::string>{"001 Motor", "002 Pump", "Empty", "004 Valve"}));
  ExpectListIsTheProgrammers();
}

TEST_F(Editor, EmptyInADescriptionIsRefusedByReplaceAtOnceAndByNewAfterItsQuestions) {
  TMainForm& f = Open("virtual:portable");
  New("motor.hex", "Motor");
  New("pump.hex", "Pump");
  // Row 2 becomes an emptied slot whose description is "Empty", which the New below runs into.
  Delete(2);
  Select(1);
  dialogs_.messages.clear();
  f.Data.FlashFile.clear();
  f.ProgCaption.Caption = "Empty again";
  // With no flash file and a description containing "Empty", Replace refuses before asking
  // anything.
  f.editButtonClick();
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{"Please enter a new description"});

  dialogs_.messages.clear();
  // "Empty" matches slot 002's description, so the duplicate question comes first. After Yes, the
  // description itself is refused.
  New("fan.hex", "Empty", {TModalResult::mrYes});
  EXPECT_EQ(dialogs_.Texts(),
            (std::vector<std::string>{
                "This Description already exists\rSlot number 002\r\rDo you want to continue?",
                "Please enter a Program Description"}));

  // The test is case-sensitive.
  dialogs_.messages.clear();
  New("fan.hex", "empty box");
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{kLoaded});
  // The new program lands in slot 003, after the emptied slot.
  EXPECT_EQ(f.ProgramList.Items(2).Description.substr(0, 13), "003 empty box");
}

TEST_F(Editor, ALongDescriptionKeepsItsFirstTwentyEightCharacters) {
  TMainForm& f = Open("virtual:8way");
  const std::string text = "0123456789abcdefghijABCDEFGHIJ0123456789";
  New("motor.hex", text);
  // 40 characters in, the first 28 kept behind the "001 " prefix.
  EXPECT_EQ(f.ProgramList.Items(0).Description, "001 " + text.substr(0, 28));
  // File names are padded to 20 characters: "motor.hex" is 9 plus 11 spaces.
  EXPECT_EQ(f.ProgramList.Items(0).Filename, "motor.hex" + std::string(11, ' '));
}

TEST_F(Editor, WithoutAProgrammerASingleProgrammerJobIsBuiltForTheAssumedGeometry) {
  // The no-usb fault makes the read fail. Ignore and programmer type 0 then put the window into
  // DemoMode with the single programmer's geometry.
  form_ = std::make_unique<TMainForm>(dialogs_, std::vector<std::string>{}, TMainFormParts{},
                                      "virtual:single,fault=no-usb");
  TMainForm& f = *form_;
  f.FormCreate();
  dialogs_.answers = {TModalResult::mrIgnore};
  dialogs_.programmer_types = {0};
  f.ReadProgButtonClick();
  ASSERT_TRUE(f.DemoMode);
  f.familyClick();
  dialogs_.messages.clear();
  New("motor.hex", "Motor");
  // 1024 pages of 264 bytes: 1024 * 264 = 270336 bytes for the slot image.
  EXPECT_EQ(f.SlotImage.Size(), 270336u);
  EXPECT_EQ(f.CurrentEntry->PageCount, 1024);
  EXPECT_EQ(f.Session->Geometry().PageSize, 264);
  // The write finds no programmer and says so.
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(Last().type, TMsgDlgType::mtError);
  EXPECT_EQ(f.ProgramList.Count(), 0);
}

// The hook flips one bit while the progress label says "Verifying Programmer". The flipped byte is
// 5 bytes into page 259 when pages are 1024 bytes, so the failure must name page 259.
TEST_F(Editor, VerifyOfAReplacedSlotNamesTheFirstPageThatReadsBackDifferently) {
  TMainForm& f = Open("virtual:portable");
  New("motor.hex", "Motor");
  New("pump.hex", "Pump");
  f.Verify = true;
  dialogs_.on_messages = [this] {
    if (form_->Progress != nullptr &&
        form_->Progress->messageLabel.Caption == "Verifying Programmer") {
      Board().DataFlash()[259 * 1024 + 5] ^= 0x01;
    }
  };
  Replace(2, "fan.hex", "Fan");
  dialogs_.on_messages = nullptr;
  EXPECT_EQ(Last().text, "Programmer verify failed at page 259");
  EXPECT_EQ(Last().type, TMsgDlgType::mtError);
  // A failed verify leaves the cached entry as it was.
  EXPECT_EQ(f.ProgramList.Items(1).Description.substr(0, 8), "002 Pump");  // not updated
}

// Load Lots

TEST_F(Editor, LoadLotsAddsTheJobAgainAndAgainWithoutQuestionsOrSuccessMessages) {
  TMainForm& f = Open("virtual:portable");
  // With SpinEdit1 at 2 the job is added three times, as the expected list shows.
  f.SpinEdit1.Position = 2;
  Job("lot.hex", "Lot");
  f.Button5Click();
  EXPECT_TRUE(dialogs_.messages.empty());
  // QuietAdd must be back to false once the run ends, so later Adds show their messages again.
  EXPECT_FALSE(f.QuietAdd);
  EXPECT_EQ(Descriptions(Programmer()),
            (std::vector<std::string>{"001 Lot", "002 Lot", "003 Lot"}));
  ExpectListIsTheProgrammers();
}

TEST_F(Editor, LoadLotsStopsWritingWhenTheProgrammerIsFull) {
  TMainForm& f = Open("virtual:8way");
  for (int i = 0; i < 6; ++i) New("fill.hex", "Fill");
  dialogs_.messages.clear();
  f.ProgramList.SelectedIndex = 0;
  Job("lot.hex", "Lot");
  f.Button5Click();  // eight Adds are tried from the first slot on
  EXPECT_EQ(Programmer().Count(), 8);
  EXPECT_EQ(f.ProgramList.Count(), 8);
  // Eight tries against two free slots: two succeed and six report a full programmer.
  EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>(6, "Programmer is full"));
}

// A slot's options loaded back into the controls

// The user row of a user page file: fuse words 0xD8E0C7AA and 0xFFFFFC11.
constexpr const char* kUserPage =
    ":0200000400807A\n:10400000AAC7E0D811FCFFFFFFFFFFFFFFFFFFFF00\n:00000001FF\n";

// Stores a job with chosen options, puts a different job in the controls, then shows slot 1's
// details and expects every option back from the slot.
TEST_F(Editor, ShowSlotDetailsPutsTheStoredOptionsBackIntoTheControls) {
  TMainForm& f = Open("virtual:8way");
  Device("ATSAMD21E15A");
  const fs::path user_page = root_ / "files" / "board.userpage";
  std::ofstream(user_page) << kUserPage;
  dialogs_.files = {user_page.string()};
  // Loads the user page file chosen through dialogs_.files. Its data record AA C7 E0 D8 11 FC FF
  // FF gives the two words of the comment above.
  f.Button2Click();
  f.progUserID.Checked = true;
  f.matchDeviceID.Checked = true;
  f.lockDevice.Checked = false;
  f.lockDeviceClick();
  f.limitPrograms.Checked = true;
  f.limitProgramsClick();
  f.ProgCount.Position = 261;
  f.SpinEdit1.Position = 7;
  f.TrackBar1.Position = 120;
  f.TrackBar1Change();
  New("pump.hex", "Pump");
  ASSERT_EQ(Last().text, kLoaded);

  // Another job in the controls, then the slot's.
  Device("ATSAMD21G18A");
  f.matchDeviceID.Checked = false;
  f.lockDevice.Checked = true;
  f.lockDeviceClick();
  f.limitPrograms.Checked = false;
  f.limitProgramsClick();
  f.SpinEdit1.Position = 10;
  f.TrackBar1.Position = 185;
  f.TrackBar1Change();
  f.ProgCaption.Caption = "Other";
  f.StringGrid1.Row = 1;
  f.ShowDetails1Click();

  EXPECT_FALSE(f.LoadingDetails);
  EXPECT_EQ(f.ProgCaption.Caption, "Pump");
  EXPECT_EQ(f.deviceList.Caption, "ATSAMD21E15A");
  EXPECT_EQ(f.Data.DeviceName, "ATSAMD21E15A");
  EXPECT_EQ(f.TrackBar1.Position, 120);
  // TrackBar position 120 is shown as 2.35.
  EXPECT_EQ(f.vcc.Caption, "2.35");
  EXPECT_TRUE(f.matchDeviceID.Checked);
  EXPECT_TRUE(f.Data.MatchDeviceID);
  EXPECT_FALSE(f.lockDevice.Checked);
  EXPECT_FALSE(f.Data.LockDevice);
  EXPECT_TRUE(f.progUserID.Checked);
  EXPECT_TRUE(f.Data.ProgramUserRow);
  EXPECT_EQ(f.Label24.Caption, "Filename read: board.userpage      ");
  EXPECT_TRUE(f.limitPrograms.Checked);
  EXPECT_EQ(f.ProgCount.Position, 261);
  EXPECT_TRUE(f.Label11.Visible);
  EXPECT_EQ(f.Label11.Caption, "Current : 261");
  EXPECT_EQ(f.Label20.Caption, "Filename Read (No path) : pump.hex            ");
  EXPECT_EQ(f.Label20.Color, TColor::Red);
  EXPECT_EQ(f.SpinEdit1.Position, 7);
  EXPECT_EQ(f.Label23.Caption, "Fuses Read From Slot");
  EXPECT_EQ(f.Label23.Color, TColor::Red);
  EXPECT_EQ(f.fuseLabel1.Caption, "D8E0C7AA");
  EXPECT_EQ(f.fuseLabel2.Caption, "FFFFFC11");
  EXPECT_EQ(f.Data.Fuse1, "D8E0C7AA");
  EXPECT_EQ(f.Data.Fuse2, "FFFFFC11");
  // Each fuse word is stored high byte first: 0xD8E0C7AA becomes D8 E0 C7 AA.
  EXPECT_EQ(f.Data.FuseBytes,
            (std::array<uint8_t, 8>{0xD8, 0xE0, 0xC7, 0xAA, 0xFF, 0xFF, 0xFC, 0x11}));
}

TEST_F(Editor, ShowSlotDetailsFindsADeviceMissingFromTheListByItsIdentity) {
  TMainForm& f = Open("virtual:8way");
  Device("ATSAMD21E15A");
  New("pump.hex", "Pump");
  Device("ATSAMD21G18A");
  // Renaming the device in the cached entry forces the lookup to go by the identity in the header
  // instead of the name.
  f.ProgramList.Items(0).Device = "Renamed";
  f.ShowSlotDetails(1);
  EXPECT_EQ(f.Data.DeviceName, "ATSAMD21E15A");
  // An identity the definitions do not hold leaves no device chosen.
  SlotHeaderBytes& header = f.ProgramList.Items(0).Header;
  // Changing header byte 47 gives an identity that no device definition holds.
  header[47] = 0x7E;
  f.ShowSlotDetails(1);
  EXPECT_EQ(f.deviceList.ItemIndex, -1);
  EXPECT_EQ(f.Data.DeviceName, "");
}

TEST_F(Editor, ShowSlotDetailsOfAnEmptiedSlotChangesNothing) {
  TMainForm& f = Open("virtual:8way");
  New("motor.hex", "Motor");
  New("pump.hex", "Pump");
  // Slot 1 becomes an emptied slot. Showing its details must leave the caption, the device and the
  // fuse label as they were.
  Delete(1);
  Device("ATSAMD21E15A");
  f.ProgCaption.Caption = "Other";
  f.StringGrid1.Row = 1;
  f.ShowDetails1Click();
  EXPECT_EQ(f.ProgCaption.Caption, "Other");
  EXPECT_EQ(f.deviceList.Caption, "ATSAMD21E15A");
  EXPECT_EQ(f.Label23.Caption, "Default Fuses");
}

TEST_F(Editor, ShowSlotDetailsOnAPortableProgrammerBringsTheLedOptionBack) {
  TMainForm& f = Open("virtual:portable");
  slots::TSlotControls c = f.SlotControls();
  c.PP_Led_on = true;
  f.ShowSlotControls(c);
  New("lamp.hex", "Lamp");
  c = f.SlotControls();
  c.PP_Led_on = false;
  f.ShowSlotControls(c);
  // Limit and count are set here so the test can see ShowSlotDetails reset them from a slot stored
  // without a limit.
  f.limitPrograms.Checked = true;
  f.ProgCount.Position = 99;
  f.ShowSlotDetails(1);
  EXPECT_TRUE(f.SlotControls().PP_Led_on);
  // No count limit in the slot: the count goes back to 10 and its label hides.
  EXPECT_FALSE(f.limitPrograms.Checked);
  EXPECT_EQ(f.ProgCount.Position, 10);
  EXPECT_FALSE(f.Label11.Visible);
}

// Refusals and failures of the add flow, through the dialogs or a fault of the virtual programmer

struct RefusalCase {
  // `setup` runs once the two programs exist; `act` is the refused action. An empty `message` and
  // `title` together mean no dialog at all; an empty `title` alone means the plain message box.
  const char* name;
  const char* dongle;
  std::function<void(Editor&, TMainForm&)> setup;  // on a programmer holding two programs
  std::function<void(Editor&, TMainForm&)> act;
  std::string message;          // the last message shown
  std::string title;            // of a message box with its own title
  bool partly_written = false;  // a failed write may leave part of the slot written
};

class Refusal : public Editor, public ::testing::WithParamInterface<RefusalCase> {};

// The ordinary New used as `act`; it is refused only by what `setup` changed.
void NewJob(Editor& e, TMainForm&) {
  e.New("other.hex", "Other");
}

// Replaces row 2, the second of the two programs.
void ReplaceJob(Editor& e, TMainForm&) {
  e.Replace(2, "other.hex", "Other");
}

const RefusalCase kRefusals[] = {
    {"NoDeviceDoesNothing", "virtual:8way",
     [](Editor&, TMainForm& f) { f.Data.DeviceName.clear(); }, NewJob, "", ""},
    {"NoFlashFile", "virtual:8way", nullptr,
     [](Editor&, TMainForm& f) {
       // Clears the file but keeps a valid description, so only the missing file is refused.
       f.Data.FlashFile.clear();
       f.ProgCaption.Caption = "Other";
       f.NewButtonClick();
     },
     "No filename set", ""},
    {"NewWithoutAProgrammer", "virtual:8way", [](Editor&, TMainForm& f) { f.DemoMode = true; },
     NewJob, "No Programmer Data. Read Programmer First", ""},
    {"ReplaceWithoutAProgrammer", "virtual:portable",
     [](Editor&, TMainForm& f) { f.DemoMode = true; }, ReplaceJob,
     "No Programmer Data. Read Programmer First", ""},
    {"TheBoxsPrompt", "virtual:8way", nullptr,
     [](Editor& e, TMainForm&) { e.New("other.hex", "*Enter Program Description *"); },
     "Please enter a Program Description", ""},
    {"NoDescription", "virtual:8way", nullptr,
     [](Editor& e, TMainForm&) { e.New("other.hex", ""); }, "Please enter a Program Description",
     ""},
    {"FileQuestionAnsweredNo", "virtual:portable", nullptr,
     [](Editor& e, TMainForm&) { e.New("one.hex", "Other", {TModalResult::mrNo}); },
     "This filename already exists\rSlot number 001\r\rDo you want to continue?", ""},
    {"LockQuestionAnsweredNo", "virtual:8way",
     [](Editor&, TMainForm& f) {
       f.limitPrograms.Checked = true;
       f.limitProgramsClick();
       f.lockProgrammer1.Checked = true;
     },
     [](Editor& e, TMainForm&) { e.New("other.hex", "Other", {TModalResult::mrNo}); },
     "Locked Programmer Option is Checked.\rThis will Lock programmer and prevent further loads "
     "or Copy\rOnly last slot should be locked to lock Programmer\r\rDo you want to Continue?",
     ""},
    {"TruncationAnsweredNo", "virtual:8way", nullptr,
     [](Editor& e, TMainForm& f) {
       e.Device("ATSAMD21E15A");
       // 40000 bytes is more than the ATSAMD21E15A's code size, which raises the truncation
       // question; No stops the add.
       f.Data.FlashFile = e.Flash("big.hex", 40000);
       f.ProgCaption.Caption = "Big";
       f.NewButtonClick();
     },
     "File Size is larger than Device Code Size \rFile will be truncated\r- Continue?", ""},
    {"NewLargerThanASlot", "virtual:portable", nullptr,
     [](Editor& e, TMainForm& f) {
       // "Huge" comes from the section the test appends to DEVICES.INI. A 264000-byte file plus
       // the user row needs more than the 264192-byte slot of the portable programmer.
       e.Device("Huge");
       f.progUserID.Checked = true;
       f.Data.FlashFile = e.Flash("huge.hex", 264000);
       f.ProgCaption.Caption = "Huge";
       f.NewButtonClick();
     },
     "Space needed is larger than block Size -264192", "File Size Warning"},
    {"ReplaceLargerThanASlot", "virtual:portable", nullptr,
     [](Editor& e, TMainForm& f) {
       e.Device("Huge");
       f.progUserID.Checked = true;
       f.StringGrid1.Row = 2;
       f.StringGrid1Click();
       f.Data.FlashFile = e.Flash("huge.hex", 264000);
       f.ProgCaption.Caption = "Huge";
       f.editButtonClick();
     },
     "Code is bigger than slot Size.\rSlot Size is 264192", "File Size Warning"},
    {"FlashFileMissing", "virtual:8way", nullptr,
     [](Editor&, TMainForm& f) {
       // A file that cannot be opened shows a box titled "Error"; its text is not checked.
       f.Data.FlashFile = "/nonexistent/gone.hex";
       f.ProgCaption.Caption = "Gone";
       f.NewButtonClick();
     },
     "", "Error"},
    {"WriteRefusedByAPage", "virtual:8way,fault=write@1", nullptr, NewJob, "Dataflash verify fail",
     "", true},
    {"NewOnAnotherPortableProgrammer", "virtual:portable,fault=swap", nullptr, NewJob,
     "Programmer has changed. Please use Read button before deleting or programming", ""},
    {"NewOnAFullProgrammer", "virtual:8way",
     [](Editor& e, TMainForm& f) {
       // Six more programs on top of two fill all eight slots, and the New button is disabled
       // before the refused New.
       for (int i = 0; i < 6; ++i) e.New("fill.hex", "Fill");
       EXPECT_FALSE(f.NewButton.Enabled);
     },
     NewJob, "Programmer is full", ""},
};

TEST_P(Refusal, IsShownAndWritesNothing) {
  const RefusalCase& c = GetParam();
  // Appends the Huge device before Open, so the device list read at Open holds it.
  std::ofstream(root_ / "program" / "DEVICES.INI", std::ios::app)
      << "\n[Huge]\nDeviceID=10010005\nFlashSize=300000\nRowSize=256\n";
  TMainForm& f = Open(c.dongle);
  // Two programs, unless a fault of the programmer would strike them.
  if (std::string(c.dongle).find("fault") == std::string::npos) {
    New("one.hex", "One");
    New("two.hex", "Two");
    ASSERT_EQ(f.ProgramList.Count(), 2);
  }
  if (c.setup) c.setup(*this, f);
  const std::vector<uint8_t> before = Board().DataFlash();
  dialogs_.messages.clear();
  const int32_t programs = f.ProgramList.Count();
  c.act(*this, f);
  if (c.message.empty() && c.title.empty()) {
    EXPECT_TRUE(dialogs_.messages.empty());
  } else {
    ASSERT_FALSE(dialogs_.messages.empty());
    if (!c.message.empty()) {
      EXPECT_EQ(Last().text, c.message);
    }
    // The title is checked whenever a message is expected; an empty title means the box had none
    // of its own.
    EXPECT_EQ(Last().title, c.title);
  }
  EXPECT_EQ(f.ProgramList.Count(), programs);
  // A failed page write may leave part of the slot written, so only those cases skip the DataFlash
  // comparison.
  if (!c.partly_written) {
    EXPECT_EQ(Board().DataFlash(), before);
  }
  // Every refusal must also close the progress window, clear Busy and drop the wait cursor.
  EXPECT_EQ(f.Progress, nullptr);
  EXPECT_FALSE(f.Busy);
  EXPECT_FALSE(dialogs_.wait_cursor);
}

// Each case is named after RefusalCase::name.
INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace rizozu
