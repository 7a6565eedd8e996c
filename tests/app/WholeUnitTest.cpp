// The programmer view and the operations that write, copy and erase: headless main windows on the
// virtual programmer of each type, with scripted dialogs and faults on request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "WindowFixture.h"
#include "app/ScriptedDialogs.h"
#include "app/UnitImage.h"
#include "app/mainVavezoz.h"
#include "image/FileLoader.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "virtual/VirtualFtdiApi.h"

namespace rizozu {
namespace {

namespace fs = std::filesystem;

// The question Load asks before its file dialog; a test that answers No expects it as the last
// message and no file dialog at all.
constexpr const char* kLoadQuestion =
    "Load Programmer will replace ALL existing programs\r\rDo you want to continue?";

using testing::ClickingDialogs;

// One programmer type: the dongle string opens its virtual programmer, type picks its geometry,
// programs is how many slots Open fills, and duration is the time the copy question quotes for it.
struct TypeCase {
  const char* name;
  const char* dongle;
  uint8_t type;
  int32_t programs;
  const char* duration;
};

// The single programmer gets one program because it holds only one; the other two get three, so
// their remaining slots show up as empty in a copy.
const TypeCase kTypes[] = {
    {"single", "virtual:single", kProgrammerSingle, 1, "10 minutes"},
    {"eightway", "virtual:8way", kProgrammer8Way, 3, "10 minutes"},
    {"portable", "virtual:portable", kProgrammerPortable, 3, "20 minutes"},
};

// Fixture with a headless main window on a virtual programmer, using the temporary folders from
// TestFolders.
class Window : public testing::TestFolders, public ::testing::Test {
 protected:
  void SetUp() override { SetUpFolders(); }
  // The window goes first, so it is gone before its program and data folders are reset and
  // removed.
  void TearDown() override {
    form_.reset();
    RestoreFolders();
  }

  // A window on `dongle` whose programmer holds `count` programs (the last locking it when
  // asked), each with some code, read as a Read does.
  void Open(const std::string& dongle, int32_t count, bool locked = false) {
    // The window has to exist before Fill, because Fill reaches the virtual board through the
    // window's session; the read that follows loads the filled slots into ProgramList.
    form_ =
        std::make_unique<TMainForm>(dialogs_, std::vector<std::string>{}, TMainFormParts{}, dongle);
    form_->FormCreate();
    Fill(count, locked);
    form_->ReadProgrammerList();
    // Messages from opening are dropped, so each test counts only the ones its own actions bring.
    dialogs_.messages.clear();
  }

  virt::VirtualFtdiApi& Board() {
    // dynamic_cast on a reference throws std::bad_cast if the session's backend is not the virtual
    // programmer.
    return dynamic_cast<virt::VirtualFtdiApi&>(form_->Session->Backend());
  }

  // Writes slot headers straight into the board's dataflash: bytes 0-1 hold the next page (low
  // byte first), 3-4 the slot's page count, 6-37 the description, 47-50 four fixed bytes, 51 a
  // flag byte and 63-82 the file name. For a portable with 258-page slots, slot 0 gets next = 258,
  // so header[0] = 0x02 and header[1] = 0x01.
  void Fill(int32_t count, bool locked) {
    const ProgrammerGeometry g = ProgrammerGeometry::For(TypeOfBoard());
    std::vector<uint8_t>& flash = Board().DataFlash();
    const int32_t slot_pages = g.SlotSize / g.PageSize;
    // Asking for more programs than the type has slots fills every slot and stops there.
    const int32_t programs = std::min(count, g.SlotCount);
    for (int32_t i = 0; i < programs; ++i) {
      const auto at = static_cast<size_t>(i) * static_cast<size_t>(g.SlotSize);
      uint8_t* header = flash.data() + at;
      // A single programmer ends its chain at 0xFFFF; on the other types each slot points at the
      // first page of the slot after it, the last filled one included (slot 1 of a portable points
      // at page 516).
      const int32_t next = g.SlotCount == 1 ? 0xFFFF : (i + 1) * slot_pages;
      header[0] = static_cast<uint8_t>(next);
      header[1] = static_cast<uint8_t>(next >> 8);
      header[2] = 0;
      header[3] = static_cast<uint8_t>(slot_pages);
      header[4] = static_cast<uint8_t>(slot_pages >> 8);
      header[5] = 0;
      // Gives "001 Program 1" and so on, padded with spaces to the 32 bytes the header holds.
      std::string description = "00" + std::to_string(i + 1) + " Program " + std::to_string(i + 1);
      description.resize(32, ' ');
      std::memcpy(header + 6, description.data(), 32);
      std::memcpy(header + 47, "\x10\x01\x00\x05", 4);
      // Only the last program carries 0x86 instead of 0x82, and that alone makes the read report
      // the programmer as locked.
      header[51] = locked && i == programs - 1 ? 0x86 : 0x82;
      std::string file = "prog" + std::to_string(i + 1) + ".hex";
      file.resize(20, ' ');
      std::memcpy(header + 63, file.data(), 20);
      // Some code over a few pages after the header.
      for (size_t b = 0; b < 3000; ++b) {
        // The code starts one page after the slot's first byte and varies with the slot index, so
        // no two programs hold the same bytes.
        flash[at + static_cast<size_t>(g.PageSize) + b] = static_cast<uint8_t>(b * 3 + i);
      }
    }
  }

  // Any virtual kind other than single or eight-way is taken as the portable.
  uint8_t TypeOfBoard() {
    switch (Board().Options().kind) {
      case virt::ProgrammerKind::kSingle:
        return kProgrammerSingle;
      case virt::ProgrammerKind::kEightWay:
        return kProgrammer8Way;
      default:
        return kProgrammerPortable;
    }
  }

  // Files sit directly under the root, not in the files folder, so a copy leaves the window's last
  // folder at the root.
  std::string File(const std::string& name) const { return (root_ / name).string(); }

  // Undefined behaviour when no message was shown; the failure test checks for at least one before
  // calling it.
  const ScriptedDialogs::Message& Last() const { return dialogs_.messages.back(); }

  platform::ScopedVirtualClock clock_;
  // The window reports through these dialogs (the tests read their messages after each action),
  // and declaring them before form_ means they are destroyed after it.
  ClickingDialogs dialogs_;
  std::unique_ptr<TMainForm> form_;
};

// Runs each test below once for every entry of kTypes.
class EachType : public Window, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(EachType, CopyEraseAndLoadBringBackTheSameDataflash) {
  const TypeCase& c = GetParam();
  Open(c.dongle, c.programs);
  ASSERT_EQ(form_->ProgramList.Count(), c.programs);
  EXPECT_FALSE(form_->Data.ProgrammerLocked);
  const std::vector<uint8_t> before = Board().DataFlash();

  // Yes answers the copy's duration question; the file queued next is the one the save dialog
  // returns.
  dialogs_.answers = {TModalResult::mrYes};
  dialogs_.files = {File("unit.prg")};
  form_->CopyButtonClick();
  // Two messages in all: the question and the success report, with no error between them.
  ASSERT_EQ(dialogs_.messages.size(), 2u);
  EXPECT_EQ(dialogs_.messages[0].text, std::string("This Operation can take up to ") + c.duration +
                                           "\r\rDo you want to continue?");
  EXPECT_EQ(Last().text, "Programmer Copied successfully\r" + File("unit.prg"));
  EXPECT_EQ(dialogs_.file_dialogs.back().Filter, "PRG|*.prg|All Files|*.*");
  // Choosing a file sets the window's last folder to that file's folder, with a trailing slash.
  EXPECT_EQ(form_->LastFolder, root_.string() + "/");

  dialogs_.answers = {TModalResult::mrYes};
  form_->EraseButtonClick();
  EXPECT_EQ(Last().text, "Programmer Erased");
  EXPECT_EQ(form_->ProgramList.Count(), 0);
  // One row left means the grid shows only its header row.
  EXPECT_EQ(form_->StringGrid1.RowCount(), 1);
  EXPECT_TRUE(std::all_of(Board().DataFlash().begin(), Board().DataFlash().end(),
                          [](uint8_t b) { return b == 0xFF; }));

  // After the erase, the load brings the copy back into the blank dataflash, and Verify makes it
  // read each written page back.
  dialogs_.answers = {TModalResult::mrYes};
  dialogs_.files = {File("unit.prg")};
  form_->Verify = true;
  form_->LoadButtonClick();
  EXPECT_EQ(Last().text, "Programmer Loaded successfully\r" + File("unit.prg"));
  EXPECT_EQ(form_->ProgramList.Count(), c.programs);

  // The programs come back byte for byte; the empty slots after them carry the copy's mark.
  const ProgrammerGeometry g = ProgrammerGeometry::For(c.type);
  const std::vector<uint8_t>& after = Board().DataFlash();
  // Expected bytes: each header byte of a slot past the programs, up to the type's slot count,
  // must read 0xFE; every other byte must match the dataflash from before the copy. For an
  // eight-way with three programs, the headers of slots 3 to 7 are marked.
  for (size_t a = 0; a < after.size(); ++a) {
    const auto slot = static_cast<size_t>(g.SlotSize);
    const bool mark = a >= static_cast<size_t>(c.programs) * slot &&
                      a < static_cast<size_t>(g.SlotCount) * slot && a % slot < kSlotHeaderSize;
    ASSERT_EQ(after[a], mark ? 0xFE : before[a]) << "address " << a;
  }
  EXPECT_FALSE(form_->Busy);
}

TEST_F(Window, LoadLeavesBlankPagesPastTheDeviceAreaFromPageZeroAsTheyWere) {
  Open("virtual:8way", 2);
  // The window's device data is set before the copy, so the copy and the load both use a 256 KiB
  // device with 256-byte rows.
  form_->Data.FlashSize = 262144;  // the job's device
  form_->Data.RowSize = 256;
  dialogs_.answers = {TModalResult::mrYes};
  dialogs_.files = {File("unit.prg")};
  form_->CopyButtonClick();
  // Bytes an older program left in the second slot, past its code: Load Unit measures the
  // device area from page 0, so the copy's blank page there is not sent.
  const size_t stale = 0x80000 + 40 * 512;
  Board().DataFlash()[stale] = 0x00;
  dialogs_.answers = {TModalResult::mrYes};
  dialogs_.files = {File("unit.prg")};
  form_->LoadButtonClick();
  EXPECT_EQ(Last().text, "Programmer Loaded successfully\r" + File("unit.prg"));
  EXPECT_EQ(Board().DataFlash()[stale], 0x00);
}

// The copy is read back as a hex file the size of the whole dataflash, and the checks run on it.
TEST_P(EachType, CopyReadsEveryPageOfEachProgramAndMarksTheOtherSlotsEmpty) {
  const TypeCase& c = GetParam();
  Open(c.dongle, c.programs);
  dialogs_.answers = {TModalResult::mrYes};
  dialogs_.files = {File("unit.prg")};
  form_->CopyButtonClick();
  const ProgrammerGeometry g = ProgrammerGeometry::For(c.type);
  THexList unit(static_cast<uint32_t>(g.DataflashSize));
  ASSERT_EQ(TFileLoader::LoadFile(File("unit.prg"), unit), 0);
  for (int32_t slot = 0; slot < g.SlotCount; ++slot) {
    const auto at = static_cast<uint32_t>(slot) * static_cast<uint32_t>(g.SlotSize);
    // Byte 2 of a header is 0 in every slot Fill wrote, and the copy marks each unused slot with
    // 0xFE there.
    EXPECT_EQ(unit.GetValue(at + 2), slot < c.programs ? 0x00 : 0xFE) << "slot " << slot;
  }
  EXPECT_EQ(UnitImageMismatch(unit, g), "");
}

TEST_P(EachType, LockedProgrammerOnlyErases) {
  const TypeCase& c = GetParam();
  // The third argument makes the last program carry the locked flag.
  Open(c.dongle, c.programs, true);
  EXPECT_TRUE(form_->Data.ProgrammerLocked);
  EXPECT_NE(form_->Label9.Caption.find(" and Locked"), std::string::npos);
  form_->CopyButtonClick();
  form_->LoadButtonClick();
  form_->StringGrid1.Row = 1;
  form_->DeleteProgramButtonClick();
  // No answers are queued, and there are exactly three messages, so each refusal comes without a
  // question or a file dialog first.
  ASSERT_EQ(dialogs_.Texts(),
            (std::vector<std::string>{"Programmer is Locked. Cannot copy it, only Erase",
                                      "Programmer Locked. Unit must be erased before Reload",
                                      "Programmer Locked. Unit can only be erased."}));
  dialogs_.answers = {TModalResult::mrYes};
  form_->EraseButtonClick();
  EXPECT_EQ(Last().text, "Programmer Erased");
  // Erasing is allowed on a locked programmer and clears the lock.
  EXPECT_FALSE(form_->Data.ProgrammerLocked);
}

// Names each instance after its case, so failures read as Types/EachType.<test>/single and so on.
INSTANTIATE_TEST_SUITE_P(Types, EachType, ::testing::ValuesIn(kTypes),
                         [](const auto& test) { return std::string(test.param.name); });

// Delete

TEST_F(Window, DeleteEmptiesTheSlotInPlaceAndUpdatesTheListInMemory) {
  Open("virtual:portable", 3);
  // Row 0 of the grid is the header, so row 2 selects the second program.
  form_->StringGrid1.Row = 2;
  dialogs_.answers = {TModalResult::mrYes};
  form_->DeleteProgramButtonClick();
  ASSERT_EQ(dialogs_.Texts(), (std::vector<std::string>{"Are you sure you want to delete entry 2",
                                                        "Program deleted successfully"}));
  EXPECT_EQ(dialogs_.messages[0].type, TMsgDlgType::mtWarning);
  ASSERT_EQ(form_->ProgramList.Count(), 3);
  // The emptied entry keeps its 32-byte width: "Empty" followed by 27 spaces.
  EXPECT_EQ(form_->ProgramList.Items(1).Description, "Empty" + std::string(27, ' '));
  EXPECT_EQ(form_->StringGrid1.Cell(0, 2), "002 Empty" + std::string(27, ' '));
  EXPECT_EQ(form_->StringGrid1.Row, 2);  // the deleted row stays selected
  // The programmer's own list agrees; the chain still runs through the emptied slot.
  TProgramEntryList read;
  form_->Session->List(read);
  ASSERT_EQ(read.Count(), 3);
  EXPECT_EQ(read.Items(1).Description, "Empty" + std::string(27, ' '));
  // 516 is the page Fill wrote for slot 1 (two portable slots of 258 pages), so deleting rewrites
  // the description but keeps the chain pointer.
  EXPECT_EQ(read.Items(1).NextPage, 516);
  EXPECT_EQ(read.Items(2).Description.substr(0, 3), "003");
}

TEST_F(Window, DeleteAnsweredNoWritesNothing) {
  Open("virtual:8way", 2);
  const std::vector<uint8_t> before = Board().DataFlash();
  form_->StringGrid1.Row = 1;
  dialogs_.answers = {TModalResult::mrNo};
  form_->DeleteProgramButtonClick();
  // The single message is the question; answering No skips the write and any report.
  EXPECT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(Board().DataFlash(), before);
}

// Refusals and failures, each through the dialogs or a fault of the virtual programmer.
struct FailureCase {
  const char* name;
  const char* dongle;
  std::function<void(TMainForm&, ScriptedDialogs&, const std::string& root)> act;
  std::string message;
  TMsgDlgType type;
};

// Copies into unit.prg under the root; the failure test then checks that this file was not
// created.
void Copy(TMainForm& f, ScriptedDialogs& d, const std::string& root) {
  d.answers = {TModalResult::mrYes};
  d.files = {root + "/unit.prg"};
  f.CopyButtonClick();
}

// Writes text as the file to load, so each case controls exactly what Load parses.
void LoadFileText(TMainForm& f, ScriptedDialogs& d, const std::string& root,
                  const std::string& text) {
  std::ofstream(root + "/in.prg") << text;
  d.answers = {TModalResult::mrYes};
  d.files = {root + "/in.prg"};
  f.LoadButtonClick();
}

// The unused root parameter lets this and Erase serve as a case's act directly.
void Delete(TMainForm& f, ScriptedDialogs& d, const std::string& = "") {
  f.StringGrid1.Row = 1;
  d.answers = {TModalResult::mrYes};
  f.DeleteProgramButtonClick();
}

void Erase(TMainForm& f, ScriptedDialogs& d, const std::string& = "") {
  d.answers = {TModalResult::mrYes};
  f.EraseButtonClick();
}

// A header at page 0 that says its slot holds `pages` pages and ends at page `next`.
std::string OneHeader(int pages, int next) {
  // Only the first five bytes are set; BuildText gives the text of a hex file with this header at
  // page 0.
  THexList unit(0x84000);
  unit.SetValue(0, static_cast<uint8_t>(next));
  unit.SetValue(1, static_cast<uint8_t>(next >> 8));
  unit.SetValue(2, 0);
  unit.SetValue(3, static_cast<uint8_t>(pages));
  unit.SetValue(4, static_cast<uint8_t>(pages >> 8));
  return TFileLoader::BuildText(unit, 1);
}

// The dongle strings carry the virtual programmer's faults after the comma; the failure test opens
// the window with the dongle string as given, except for the flat battery case.
const FailureCase kFailures[] = {
    {"CopyInDemoMode", "virtual:portable",
     [](TMainForm& f, ScriptedDialogs& d, const std::string& r) {
       f.DemoMode = true;
       Copy(f, d, r);
     },
     "No Programmer Detected. Read Programmer First", TMsgDlgType::mtCustom},
    {"LoadInDemoMode", "virtual:portable",
     [](TMainForm& f, ScriptedDialogs&, const std::string&) {
       f.DemoMode = true;
       f.LoadButtonClick();
     },
     "No Programmer Detected. Read Programmer First", TMsgDlgType::mtCustom},
    {"DeleteInDemoMode", "virtual:8way",
     [](TMainForm& f, ScriptedDialogs& d, const std::string&) {
       f.DemoMode = true;
       Delete(f, d);
     },
     "No Programmer Data. Read Programmer First", TMsgDlgType::mtCustom},
    {"CopyOfAPageTheProgrammerRefuses", "virtual:8way,fault=read@10", Copy, "Programmer Read Error",
     TMsgDlgType::mtError},
    {"LoadOfAFileThatIsNoHex", "virtual:portable",
     [](TMainForm& f, ScriptedDialogs& d, const std::string& r) {
       LoadFileText(f, d, r, "this is no hex file\r\n");
     },
     "Error in Programmer file\rQuitting", TMsgDlgType::mtCustom},
    {"LoadOfAMissingFile", "virtual:portable",
     [](TMainForm& f, ScriptedDialogs& d, const std::string& r) {
       d.answers = {TModalResult::mrYes};
       d.files = {r + "/missing.prg"};
       f.LoadButtonClick();
     },
     "", TMsgDlgType::mtError},
    {"LoadOfSlotsOfAnotherSize", "virtual:portable",
     [](TMainForm& f, ScriptedDialogs& d, const std::string& r) {
       // 264 pages is more than the portable's 258-page slots, so the file cannot fit.
       LoadFileText(f, d, r, OneHeader(264, 264));
     },
     "Programmer file does not fit this programmer\rProgram 1 at page 0 holds 264 pages, more "
     "than a slot of this programmer (258 pages a slot, 31 slots)",
     TMsgDlgType::mtError},
    {"LoadOfAChainOnASingleProgrammer", "virtual:single",
     [](TMainForm& f, ScriptedDialogs& d, const std::string& r) {
       // Pointing on to page 258 is a chain, which a single programmer cannot hold.
       LoadFileText(f, d, r, OneHeader(258, 258));
     },
     "Programmer file does not fit this programmer\rProgram 1 at page 0 points on to page 258, "
     "but this programmer holds a single program",
     TMsgDlgType::mtError},
    {"LoadOfDataPastItsPrograms", "virtual:8way",
     [](TMainForm& f, ScriptedDialogs& d, const std::string& r) {
       // The expected message places the file's only data byte at 0x080000, with no program in the
       // file for it to belong to.
       LoadFileText(f, d, r, ":020000040008F2\r\n:0100000042BD\r\n:00000001FF\r\n");
     },
     "Programmer file does not fit this programmer\rData at address 080000 lies outside the 0 "
     "programs the file holds (1024 pages a slot, 8 slots)",
     TMsgDlgType::mtError},
    {"WriteRefusedByAnEightWayPage", "virtual:8way,fault=write@1", Delete, "Dataflash verify fail",
     TMsgDlgType::mtError},
    {"WriteToAnotherPortableProgrammer", "virtual:portable,fault=swap", Delete,
     "Programmer has changed. Please use Read button before deleting or programming",
     TMsgDlgType::mtError},
    {"WriteToAnotherType", "virtual:8way",
     [](TMainForm& f, ScriptedDialogs& d, const std::string&) {
       // The list was read from another type of programmer than the one now attached.
       f.Session->Prog().Geometry.ProgrammerType = kProgrammerPortable;
       Delete(f, d);
     },
     "Programmer type has changed. Please use Read button before Programming",
     TMsgDlgType::mtError},
    {"WriteWhileAnUpdateIsForced", "virtual:portable",
     [](TMainForm& f, ScriptedDialogs& d, const std::string&) {
       // Button4Click first makes the later write refuse with the update message instead of
       // writing.
       f.Button4Click();
       Delete(f, d);
     },
     "Programmer needs Update or Flat Battery. Please use Read button before programming",
     TMsgDlgType::mtError},
    {"EraseRefused", "virtual:portable,fault=erase@3", Erase, "Erase Failed", TMsgDlgType::mtError},
    {"EraseWhileAnUpdateIsForced", "virtual:single",
     [](TMainForm& f, ScriptedDialogs& d, const std::string&) {
       f.Button4Click();
       Erase(f, d);
     },
     "Programmer Firmware update Requested", TMsgDlgType::mtError},
    {"EraseWithoutAProgrammer", "virtual:single,fault=flat-battery", Erase,
     "Programmer not Communicating\rCheck Battery", TMsgDlgType::mtError},
};

// Runs IsShownAndChangesNothingElse once for each entry of kFailures.
class Failure : public Window, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failure, IsShownAndChangesNothingElse) {
  const FailureCase& c = GetParam();
  const std::string dongle = c.dongle;
  // Faults that stop the read itself are put in after it.
  const bool fault_after_read = dongle.find("flat-battery") != std::string::npos;
  Open(fault_after_read ? dongle.substr(0, dongle.find(',')) : dongle, 2);
  if (fault_after_read) {
    // The new session, built on the full dongle string, replaces the one the read used; the
    // window's list and data stay as read.
    form_->Session = std::make_unique<ProgrammerSession>(*form_, form_->Data, dongle);
  }
  // Counted before the action, so the check below catches any change to the list.
  const size_t programs = static_cast<size_t>(form_->ProgramList.Count());
  c.act(*form_, dialogs_, root_.string());
  ASSERT_FALSE(dialogs_.messages.empty());
  if (!c.message.empty()) {
    EXPECT_EQ(Last().text, c.message);
  }
  EXPECT_EQ(Last().type, c.type);
  // Beyond the message, the failure must leave the list, the files, the progress window, the busy
  // flag and the wait cursor as they were.
  EXPECT_EQ(static_cast<size_t>(form_->ProgramList.Count()), programs);
  EXPECT_FALSE(fs::exists(root_ / "unit.prg"));
  EXPECT_EQ(form_->Progress, nullptr);
  EXPECT_FALSE(form_->Busy);
  EXPECT_FALSE(dialogs_.wait_cursor);
}

INSTANTIATE_TEST_SUITE_P(Cases, Failure, ::testing::ValuesIn(kFailures),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Window, VerifyNamesTheFirstPageThatReadsBackDifferently) {
  Open("virtual:portable", 2);
  form_->StringGrid1.Row = 2;  // Delete uses the selected row; program 2 starts at page 258
  form_->Verify = true;
  // The hook runs whenever the window processes messages; once the progress window is verifying,
  // it flips a bit at byte 10 of page 258 (1024-byte pages), so the read-back of that page
  // differs.
  dialogs_.on_messages = [this] {
    if (form_->Progress != nullptr &&
        form_->Progress->messageLabel.Caption == "Verifying Programmer") {
      Board().DataFlash()[258 * 1024 + 10] ^= 0x01;
    }
  };
  dialogs_.answers = {TModalResult::mrYes};
  form_->DeleteProgramButtonClick();
  EXPECT_EQ(Last().text, "Programmer verify failed at page 258");
  EXPECT_EQ(Last().type, TMsgDlgType::mtError);
  // The failed verify leaves the list in memory as it was before the delete.
  EXPECT_EQ(form_->ProgramList.Items(1).Description.substr(0, 3), "002");  // not updated
}

TEST_F(Window, FileFormatWarningHasItsOwnTitle) {
  Open("virtual:portable", 1);
  // Text with no hex records brings the warning whose title is checked.
  LoadFileText(*form_, dialogs_, root_.string(), "nothing\r\n");
  EXPECT_EQ(Last().title, "File Format Warning");
}

TEST_F(Window, QuestionsAnsweredNoDoNothing) {
  Open("virtual:portable", 2);
  const std::vector<uint8_t> before = Board().DataFlash();
  // No answer is queued for this question, and the test only checks that No is its default button
  // and that the flash is unchanged.
  form_->EraseButtonClick();  // the default button of the erase question is No
  EXPECT_EQ(dialogs_.messages.back().default_button, mbNo);
  dialogs_.answers = {TModalResult::mrNo, TModalResult::mrNo};
  form_->CopyButtonClick();
  form_->LoadButtonClick();
  // One question each from erase, copy and load, and nothing more, since No stops each before its
  // file dialog.
  EXPECT_EQ(dialogs_.messages.size(), 3u);
  EXPECT_EQ(dialogs_.messages.back().text, kLoadQuestion);
  EXPECT_TRUE(dialogs_.file_dialogs.empty());
  EXPECT_EQ(Board().DataFlash(), before);
}

TEST_F(Window, CopyOfAnEmptyProgrammerIsRefused) {
  Open("virtual:8way", 0);
  // The refusal comes at once, as information, without asking the duration question.
  form_->CopyButtonClick();
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(Last().text, "Cannot copy as the Programmer is empty");
  EXPECT_EQ(Last().type, TMsgDlgType::mtInformation);
}

TEST_F(Window, NoSecondOperationStartsWhileOneRuns) {
  Open("virtual:portable", 2);
  int clicks = 0;
  // Each time the copy lets the window process messages, the hook clicks every other operation;
  // none of them may start, show a message or open the find dialog.
  dialogs_.on_messages = [&] {
    ++clicks;
    form_->EraseButtonClick();
    form_->CopyButtonClick();
    form_->LoadButtonClick();
    form_->DeleteProgramButtonClick();
    form_->ReadProgButtonClick();
    form_->FindButtonClick();
  };
  dialogs_.answers = {TModalResult::mrYes};
  dialogs_.files = {File("unit.prg")};
  form_->CopyButtonClick();
  // The hook captures clicks, a local, by reference, so it is removed before it could run after
  // the test.
  dialogs_.on_messages = nullptr;
  EXPECT_GT(clicks, 0);
  ASSERT_EQ(dialogs_.messages.size(), 2u);  // the copy's question and its success only
  EXPECT_EQ(dialogs_.find_dialogs, 0);
  EXPECT_FALSE(form_->Busy);
}

TEST_F(Window, ProgressWindowShowsTheOperationWhileItRuns) {
  Open("virtual:portable", 1);
  std::vector<std::string> captions, statuses;
  // Records each change of the progress window's title and status, not every call, so the vectors
  // show the sequence of steps.
  dialogs_.on_messages = [&] {
    if (form_->Progress == nullptr) return;
    if (captions.empty() || captions.back() != form_->Progress->Caption) {
      captions.push_back(form_->Progress->Caption);
    }
    if (statuses.empty() || statuses.back() != form_->Progress->messageLabel.Caption) {
      statuses.push_back(form_->Progress->messageLabel.Caption);
    }
  };
  Delete(*form_, dialogs_);
  EXPECT_EQ(captions, std::vector<std::string>{"Loading Programmer"});
  // A delete runs in one progress window titled Loading Programmer; the leading space of the last
  // status is part of the expected text.
  EXPECT_EQ(statuses, (std::vector<std::string>{"Checking Programmer", "Loading Programmer",
                                                " Updating Program List"}));
  EXPECT_EQ(form_->Progress, nullptr);
}

// The view

TEST_F(Window, FindSelectsEachMatchInTurnAndSaysWhenThereIsNone) {
  Open("virtual:portable", 3);
  form_->FindButtonClick();
  EXPECT_EQ(dialogs_.find_dialogs, 1);
  form_->FindDialog1.FindText = "prog";
  // Without MatchCase, "prog" matches the first program's row, and the next search continues from
  // the row after the last match.
  form_->FindDialog1Find();
  EXPECT_EQ(form_->StringGrid1.Row, 1);
  form_->FindDialog1Find();
  EXPECT_EQ(form_->StringGrid1.Row, 2);
  EXPECT_EQ(form_->Label13.Caption, "002");
  form_->FindDialog1.MatchCase = true;
  form_->FindDialog1.FindText = "PROG";
  form_->FindDialog1Find();
  // With MatchCase, "PROG" matches nothing; the window says so and resets the search to start
  // over.
  EXPECT_EQ(Last().text, "PROG Not Found");
  EXPECT_EQ(form_->FindStart, 0);
}

TEST_F(Window, ClipboardTakesTheGridOrOneCell) {
  Open("virtual:8way", 2);
  form_->CopyToClipboard1Click();
  // The whole grid, header row included, goes out with tabs between cells and CRLF between rows,
  // but none after the last row.
  EXPECT_EQ(dialogs_.clipboard,
            "Description\tFilename\tDevice\r\n" + form_->StringGrid1.Cell(0, 1) + "\t" +
                form_->StringGrid1.Cell(1, 1) + "\t" + form_->StringGrid1.Cell(2, 1) + "\r\n" +
                form_->StringGrid1.Cell(0, 2) + "\t" + form_->StringGrid1.Cell(1, 2) + "\t" +
                form_->StringGrid1.Cell(2, 2));
  form_->StringGrid1.Row = 2;
  form_->StringGrid1.Col = 1;
  form_->CopyCell1Click();
  EXPECT_EQ(dialogs_.clipboard, form_->StringGrid1.Cell(1, 2));
  form_->deviceList.Items = {"A", "B"};
  form_->Copy1Click();
  // The device list is copied one item per line, each ending in CRLF, the last one too.
  EXPECT_EQ(dialogs_.clipboard, "A\r\nB\r\n");
}

TEST_F(Window, FullProgrammerDisablesNew) {
  // Eight programs fill every slot of the eight-way, which disables New and leaves the last row
  // selected.
  Open("virtual:8way", 8);
  EXPECT_EQ(form_->Label9.Caption, "Programmer is full");
  EXPECT_FALSE(form_->NewButton.Enabled);
  EXPECT_EQ(form_->StringGrid1.Row, 8);
}

}  // namespace
}  // namespace rizozu
