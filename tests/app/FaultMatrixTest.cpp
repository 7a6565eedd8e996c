// Every failure the window can show, each brought about by a fault of the virtual programmer or a
// bad file, and what it leaves behind: the message exactly, the link closed, the list in memory
// and the DataFlash unchanged where nothing was written, and no file half-written.
#include <gtest/gtest.h>

#include <fstream>

#include "WindowFixture.h"

namespace rizozu {
namespace {

namespace fs = std::filesystem;
using testing::WindowFixture;

// A row lists these confirmation questions in its texts because every dialog shown is compared in
// order, the questions as well as the failure message that follows them.
constexpr const char* kLoadQuestion =
    "Load Programmer will replace ALL existing programs\r\rDo you want to continue?";
constexpr const char* kCopyQuestion =
    "This Operation can take up to 20 minutes\r\rDo you want to continue?";
// Update's question on a portable board. The 8way question below differs only in its version and
// its file name, which is why UpdateFileOfAnotherVersion can give the 8way board a copy of the
// portable file and still get past the file checks to the version check.
constexpr const char* kUpdateQuestion =
    "Programmer Firmware update Requested\r"
    "Version:$82\r"
    "Firmware:{program}FirmWare/zaridari.upd\r"
    "Click Cancel to Exit and check battery or OK to do Update";
constexpr const char* kUpdateQuestionEightWay =
    "Programmer Firmware update Requested\r"
    "Version:$C1\r"
    "Firmware:{program}FirmWare/rivizizid.upd\r"
    "Click Cancel to Exit and check battery or OK to do Update";

// What an operation may do to the DataFlash before it fails.
enum class Dataflash { kUnchanged, kMayChange };

// One case of the matrix: the board type that is opened, the dongle options attached before act
// runs, and what act must show and may change.
struct Row {
  const char* name;
  const char* type;
  const char* fault;  // the dongle's options for the failing operation
  // Runs after the test has opened the board and written two programs. It takes the fixture so it
  // can drive the form, the scripted dialogs and the board.
  std::function<void(WindowFixture&)> act;
  // The messages shown, "{program}" standing for the program folder and "{files}" for the folder
  // of the test's files.
  std::vector<std::string> texts;
  // kMayChange only skips the DataFlash comparison. The message, closed link, busy flag, progress
  // and file checks still apply.
  Dataflash dataflash = Dataflash::kUnchanged;
};

// Read, giving up on a programmer that does not answer (Ignore: demo mode).
void Read(WindowFixture& w) {
  // Ignore answers the not-answering programmer. The Cancel after it declines the next question,
  // which in the firmware rows is the update offer.
  w.dialogs_.answers = {TModalResult::mrIgnore, TModalResult::mrCancel};
  w.form_->ReadProgButtonClick();
}

// Read, the controller holding firmware `version` (0xFF: none), its update declined.
std::function<void(WindowFixture&)> ReadWithFirmware(uint8_t version) {
  return [version](WindowFixture& w) {
    // Set on the board before Read, so the identification that Read starts sees this version.
    w.Board().SetFirmwareVersion(version);
    Read(w);
  };
}

void Write(const std::string& path, const std::string& text) {
  // The temporary stream is closed, and so flushed, at the end of the statement, before the caller
  // loads the file.
  std::ofstream(path) << text;
}

// A firmware file of the program folder replaced by `text` (nullptr: removed).
std::function<void(WindowFixture&)> UpdateWithFile(const char* file, const char* text) {
  return [file, text](WindowFixture& w) {
    // Built the same way as "{program}FirmWare/..." in the expected messages, so the message names
    // exactly this file.
    const std::string path = platform::ProgramFolder() + "FirmWare/" + file;
    if (text == nullptr) {
      fs::remove(path);
    } else {
      Write(path, text);
    }
    // The expected texts start with kUpdateQuestion, so the file is only touched after the
    // question has been answered.
    w.Update();
  };
}

std::function<void(WindowFixture&)> LoadText(const char* text) {
  return [text](WindowFixture& w) {
    // in.prg is among the inputs the test drops from the after-set of files, so writing it does
    // not count as a left-over output.
    Write(w.File("in.prg"), text);
    w.Load(w.File("in.prg"));
  };
}

// The name of each row becomes the test name through the lambda given to INSTANTIATE_TEST_SUITE_P,
// so it must be unique and made only of letters and digits.
const Row kRows[] = {
    // Identification.
    {"NoUsbDevice", "portable", "fault=no-usb", Read, {"No USB devices found!"}},
    {"NoDongle", "portable", "fault=no-dongle", Read, {"No USB Dongle available"}},
    {"WrongSerial", "portable", "fault=wrong-serial", Read, {"USB device was not found"}},
    {"NoPermission",
     "portable",
     "fault=no-permission",
     Read,
     {"No USB Dongle available\rNo permission to use the USB dongle. Install the udev rule "
      "70-rizozu-dongle.rules (the Debian package puts it in /usr/lib/udev/rules.d; from the "
      "sources, data/) and plug the dongle in again:\r  sudo cp 70-rizozu-dongle.rules "
      "/etc/udev/rules.d/\r  sudo udevadm control --reload-rules"}},
    {"NoHandshake", "8way", "fault=no-handshake", Read, {"Programmer not Detected"}},
    {"FlatBattery",
     "single",
     "fault=flat-battery",
     Read,
     {"Programmer not Communicating\rCheck Battery"}},
    {"NoVersion", "portable", "fault=no-version", Read, {"Cannot read software version"}},
    {"BusyForever",
     "portable",
     "fault=endless-busy",
     Read,
     {"Programmer busy: no answer within 2 seconds"}},
    {"UnknownDataflash",
     "portable",
     "id=0x11",
     Read,
     {"Programmer Not Recognised. Please unplug USB dongle, power down programmer and try again "
      "\rDataflash ID = 0x1F11"}},
    {"NoFirmwareVersion", "portable", "", ReadWithFirmware(0xFF), {"Programmer Not Responding. "}},
    {"FirmwareOutdated",
     "portable",
     "",
     ReadWithFirmware(0x70),
     {"Programmer Needs Firmware update\rPress OK to "
      "Update\rVersion:$82\rFirmware:{program}FirmWare/zaridari.upd\rClick Cancel to Exit and "
      "check battery or OK to do Update"}},
    // Firmware update.
    {"UpdateOnWrongSignature",
     "portable",
     "fault=wrong-signature",
     &WindowFixture::Update,
     {kUpdateQuestion, "Unable to read correct device signature\rClosing..."}},
    {"UpdateVerifyFails",
     "portable",
     "fault=verify@100",
     &WindowFixture::Update,
     {kUpdateQuestion, "Firmware Update failed - try again or contact Lorvi Support"}},
    {"UpdateFileMissing",
     "portable",
     "",
     UpdateWithFile("zaridari.upd", nullptr),
     {kUpdateQuestion, "Firmware file not found\r{program}FirmWare/zaridari.upd\rClosing..."}},
    {"UpdateFileCorrupt",
     "portable",
     "",
     UpdateWithFile("zaridari.upd", "garbage\r\n"),
     {kUpdateQuestion, "Firmware file Corrupted\r{program}FirmWare/zaridari.upd\rClosing..."}},
    {"UpdateFileOfAnotherVersion",
     "8way",
     "",
     [](WindowFixture& w) {
       // The copy is a readable firmware file whose version is that of the portable board, not the
       // $C1 the 8way board asks for.
       const std::string folder = platform::ProgramFolder() + "FirmWare/";
       fs::copy_file(folder + "zaridari.upd", folder + "rivizizid.upd",
                     fs::copy_options::overwrite_existing);
       w.Update();
     },
     {kUpdateQuestionEightWay, "Firmware File version is incorrect\rClosing..."}},
    // Pages and steps refused.
    {"DeleteWriteRefused",
     "portable",
     "fault=write@0",
     [](WindowFixture& w) { w.Delete(1); },
     {"Are you sure you want to delete entry 1", "Dataflash verify fail"}},
    {"DeleteWriteRefusedEightWay",
     "8way",
     "fault=write@0",
     [](WindowFixture& w) { w.Delete(1); },
     {"Are you sure you want to delete entry 1", "Dataflash verify fail"}},
    {"NewWriteRefusedMidSlot",
     "portable",
     "fault=write@517",
     [](WindowFixture& w) { w.New("c.hex", "Third"); },
     {"Dataflash verify fail"},
     Dataflash::kMayChange},
    {"ReplaceWriteRefused",
     "8way",
     "fault=write@1",
     [](WindowFixture& w) { w.Replace(1, "c.hex", "Other"); },
     {"Dataflash verify fail"},
     Dataflash::kMayChange},
    {"CopyReadRefused",
     "portable",
     "fault=read@259",
     [](WindowFixture& w) { w.Copy(w.File("unit.prg")); },
     {kCopyQuestion, "Programmer Read Error"}},
    {"EraseRefusedAtStep",
     "8way",
     "fault=erase@2",
     &WindowFixture::Erase,
     {"Are you sure you want to erase ALL programs?", "Erase Failed"},
     Dataflash::kMayChange},
    {"ProgrammerSwapped",
     "portable",
     "fault=swap",
     [](WindowFixture& w) {
       // Listing reads the programmer before the swap. The Delete that follows then meets the
       // other programmer and stops with kProgrammerChanged.
       TProgramEntryList list;
       w.form_->Session->List(list);  // the other programmer is attached after this
       w.Delete(2);
     },
     {"Are you sure you want to delete entry 2", kProgrammerChanged},
     Dataflash::kMayChange},
    {"DeleteWithoutHandshake",
     "portable",
     "fault=no-handshake",
     [](WindowFixture& w) { w.Delete(1); },
     {"Are you sure you want to delete entry 1", "Programmer not Detected"}},
    {"NewOnFlatBattery",
     "single",
     "fault=flat-battery",
     [](WindowFixture& w) { w.Replace(1, "c.hex", "Other"); },
     {"Programmer not Communicating\rCheck Battery"}},
    {"LoadBusyForever",
     "8way",
     "fault=endless-busy",
     [](WindowFixture& w) {
       // Without faults, Copy can save in.prg from the real board. Clearing messages drops Copy's
       // question, so only Load's dialogs are compared.
       w.Reattach("");
       w.Copy(w.File("in.prg"));
       w.dialogs_.messages.clear();
       // The fault returns only for Load, whose busy wait then never ends.
       w.Reattach("fault=endless-busy");
       w.Load(w.File("in.prg"));
     },
     {kLoadQuestion, "Programmer busy: no answer within 2 seconds"}},
    // Bad files.
    {"LoadOfNoHex",
     "portable",
     "",
     LoadText("no hex\r\n"),
     {kLoadQuestion, "Error in Programmer file\rQuitting"}},
    {"LoadOfCorruptHex",
     "portable",
     "",
     LoadText(":04000000010203\r\n"),
     {kLoadQuestion, "Error in Programmer file\rQuitting"}},
    {"LoadOfAMissingFile",
     "portable",
     "",
     [](WindowFixture& w) { w.Load(w.File("missing.prg")); },
     {kLoadQuestion,
      "Cannot open the file {files}missing.prg: no such file or folder\r\rClosing... "}},
    {"LoadOfAUnitThatDoesNotFit",
     "single",
     "",
     LoadText(":020000040008F2\r\n:0100000042BD\r\n:00000001FF\r\n"),
     {kLoadQuestion,
      "Programmer file does not fit this programmer\rData at address 080000 lies outside the 0 "
      "programs the file holds (2048 pages a slot, 1 slots)"}},
    {"CopyIntoAMissingFolder",
     "portable",
     "",
     [](WindowFixture& w) { w.Copy(w.File("nowhere/unit.prg")); },
     {kCopyQuestion,
      "Unable to save {files}nowhere/unit.prg\rCannot write the file {files}nowhere/unit.prg: no "
      "such folder"}},
    {"NewOfAMissingFlashFile",
     "portable",
     "",
     [](WindowFixture& w) {
       // Sets the job's flash file directly instead of through the file dialog, so NewButtonClick
       // goes straight to opening it.
       w.form_->Data.FlashFile = w.File("missing.hex");
       w.form_->ProgCaption.Caption = "Third";
       w.form_->NewButtonClick();
     },
     {"Cannot open the file {files}missing.hex: no such file or folder"}},
    {"NewOfACorruptFlashFile",
     "portable",
     "",
     [](WindowFixture& w) {
       Write(w.File("bad.hex"), ":04000000010203\r\n");
       w.form_->Data.FlashFile = w.File("bad.hex");
       w.form_->ProgCaption.Caption = "Third";
       w.form_->NewButtonClick();
     },
     {"{files}bad.hex:1: no known hex format"}},
    {"UserPageFileUnreadable",
     "portable",
     "",
     [](WindowFixture& w) {
       // The scripted file dialog hands back a path that does not exist. Dispatch runs the click
       // the way the event loop would, so the error ends up in the application-wide handler's
       // "Application access Error" text.
       w.dialogs_.files = {w.File("missing-user.hex")};
       w.form_->Dispatch([&] { w.form_->Button2Click(); });
     },
     {"Application access Error -Error opening file or bad data \r{files}missing-user.hex"}},
    // Refusals.
    {"NewWithoutDescription",
     "portable",
     "",
     [](WindowFixture& w) { w.New("c.hex", ""); },
     {"Please enter a Program Description"}},
    {"NewWithoutFile",
     "portable",
     "",
     [](WindowFixture& w) {
       // With a description set and the file name cleared, only the "No filename set" refusal can
       // apply.
       w.form_->Data.FlashFile.clear();
       w.form_->ProgCaption.Caption = "Third";
       w.form_->NewButtonClick();
     },
     {"No filename set"}},
};

// Each row gets fresh folders from SetUp, and TearDown removes them, so one row's files never
// reach the next.
class FaultMatrix : public WindowFixture, public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override { SetUpFolders(); }
  void TearDown() override { TearDownFolders(); }

  // Replaces every occurrence of each placeholder. For example, "{files}missing.prg" becomes
  // root_/files/ followed by missing.prg, which is the path File("missing.prg") gives the row.
  std::string Expand(std::string text) const {
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{program}", platform::ProgramFolder()},
          {"{files}", (root_ / "files").string() + "/"}}) {
      for (size_t at; (at = text.find(key)) != std::string::npos;)
        text.replace(at, key.size(), value);
    }
    return text;
  }

  // The form's program descriptions in list order. They are compared before and after act to show
  // the list in memory did not change.
  std::vector<std::string> Descriptions() const {
    std::vector<std::string> list;
    for (int32_t i = 0; i < form_->ProgramList.Count(); ++i) {
      list.push_back(form_->ProgramList.Items(i).Description);
    }
    return list;
  }
};

// Writing First and Second first gives the deletes of entry 1 or 2, Replace and Copy a list with
// data to work on.
TEST_P(FaultMatrix, ShowsItsMessageAndLeavesNothingHalfDone) {
  const Row& row = GetParam();
  Open(row.type);
  New("a.hex", "First");
  New("b.hex", "Second");
  // Clears the setup's prompts so only act's dialogs are compared. The fault is attached only
  // after the two writes, so it cannot hit them.
  dialogs_.messages.clear();
  Reattach(row.fault);
  // Snapshots are taken after Reattach, so any change made by attaching the faulty dongle is not
  // blamed on act.
  const std::vector<uint8_t> dataflash = Board().DataFlash();
  const std::vector<std::string> list = Descriptions();
  const std::set<std::string> files = Files();

  row.act(*this);

  std::vector<std::string> expected;
  for (const std::string& text : row.texts) expected.push_back(Expand(text));
  EXPECT_EQ(dialogs_.Texts(), expected);
  ExpectLinkClosed();
  EXPECT_FALSE(form_->Busy);
  EXPECT_EQ(form_->Progress, nullptr);
  // The comparison is skipped in demo mode, which a Read answered with Ignore enters.
  if (!form_->DemoMode) {
    EXPECT_EQ(Descriptions(), list);
  }
  if (row.dataflash == Dataflash::kUnchanged) {
    EXPECT_TRUE(Board().DataFlash() == dataflash);
  }
  // No output and nothing temporary beside it: only the inputs the row itself put there.
  std::set<std::string> after = Files();
  // Erasing a name that is not in the set does nothing, so rows that never create these inputs are
  // unaffected.
  for (const char* input : {"in.prg", "bad.hex", "c.hex"}) after.erase(File(input));
  EXPECT_EQ(after, files);
  // Any entry under root_ whose name contains ".tmp-" fails the test, and its path is printed.
  for (const auto& entry : fs::recursive_directory_iterator(root_)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

// Each instance is named after Row::name.
INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrix, ::testing::ValuesIn(kRows),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace rizozu
