/*
 * Main-window handlers for start-up, shutdown, showing the program list for each programmer type,
 * hidden service shortcuts, and the link view's callbacks. Start-up runs identification and then
 * the list read through ProgrammerSession, and falls back to demo mode or closes according to the
 * person's answers. Handlers that talk to the programmer take the Busy flag through Operation, so
 * a second one cannot start. Session, ProgramList, Data, EditMode and StringGrid1 are shared
 * across the handlers: list display reads them, and ShowLockState sets Data.ProgrammerLocked from
 * the last program's header.
 */
#include "app/mainVavezoz.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "app/DeviceNames.h"
#include "app/FormGuards.h"
#include "app/progSelect.h"
#include "image/Hexlist2.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "slots/Devices.h"
#include "slots/SlotOptions.h"

namespace rizozu {

namespace {

// Bit 0x04 of header byte 51 is the programmer lock flag that ShowLockState tests.
constexpr uint8_t kLockProgrammerBit = 0x04;
constexpr size_t kOptionFlagsOffset = 51;

// Each char is cast to unsigned char before toupper, since negative char values are not valid
// input to it.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Characters `first` (from 1) to `last` of a text, as far as it has them.
std::string Chars(const std::string& text, size_t first, size_t last) {
  // A text shorter than `first` gives "", and substr trims `last` to the text's end: Chars("001
  // Pump", 5, 32) gives "Pump".
  if (text.size() < first) return {};
  return text.substr(first - 1, last - first + 1);
}

}  // namespace

TMainForm::TMainForm(IDialogs& dialogs, std::vector<std::string> arguments, TMainFormParts parts,
                     const std::string& dongle)
    : dialogs_(dialogs), arguments_(std::move(arguments)), parts_(std::move(parts)) {
  // The session receives this window as its link view together with the job record Data; its USB
  // errors appear as error boxes.
  Session = std::make_unique<ProgrammerSession>(*this, Data, dongle);
  Session->SetUsbErrorBox([this](const std::string& text) {
    dialogs_.MessageDlg(text, TMsgDlgType::mtError, mbOK, mbOK);
  });
}

TMainForm::~TMainForm() = default;

void TMainForm::FormCreate() {
  ProgramList.Clear();
  // The list shows each slot's device by the name its identity has in the definitions.
  Session->SetDeviceLookup(InstalledDeviceNames());
  Image = std::make_unique<THexList>();
  StringGrid1.SetRowCount(1);
  StringGrid1.Cell(0, 0) = "Description";
  StringGrid1.Cell(1, 0) = "Filename";
  StringGrid1.Cell(2, 0) = "Device";
  Label11.Visible = false;
}

// Started is false while another operation holds Busy, and the click is then ignored.
void TMainForm::ReadProgButtonClick() {
  const Operation operation(Busy);
  if (!operation.Started()) return;
  RunFirstRead();
}

void TMainForm::RunFirstRead() {
  const Operation operation(Busy);
  EditMode = 0;
  ClosingDown = false;
  DemoMode = false;
  bool update_done = false;
  // Any argument at all switches to command-line mode, which removes Ignore from the error box and
  // ends with RunLoadUnit.
  CommandLineMode = !arguments_.empty();

  // The list is read only after a successful identification; Demo comes from Ignore, and Close
  // from Abort or a refused or failed update.
  ReadOutcome outcome = IdentifyForFirstRead(update_done);
  if (outcome == ReadOutcome::Read) outcome = ReadListAfterIdentify(update_done);
  if (outcome == ReadOutcome::Demo) {
    DemoMode = true;
    Label9.Caption = "Demo Mode - No Programmer";
    Label16.Caption.clear();
    ProgCaption2.Caption.clear();
    TProgrammerTypeForm form;
    dialogs_.ShowProgrammerType(form);
    // In demo mode the type the person picks is set straight into the geometry, and the view is
    // rebuilt for it.
    Session->Prog().Geometry.ProgrammerType = form.ChosenType();
    ApplyProgrammerType();
    for (auto& row : StringGrid1.Rows) std::fill(row.begin(), row.end(), std::string());
    familyClick();
  } else if (outcome == ReadOutcome::Close) {
    ClosingDown = true;
    Close();
  }
  dialogs_.SetWaitCursor(false);
}

TMainForm::ReadOutcome TMainForm::IdentifyForFirstRead(bool& update_done) {
  // The loop repeats only on Retry; every other path returns.
  for (;;) {
    dialogs_.SetWaitCursor(true);
    try {
      Session->Identify();
      if (Session->Geometry().IsPortable()) Session->CheckTag();
      return ReadOutcome::Read;
    } catch (const EISPException1& e) {
      dialogs_.SetWaitCursor(false);
      Session->CloseDongle();
      const TMsgDlgButtons buttons =
          CommandLineMode ? mbAbort | mbRetry : mbAbort | mbRetry | mbIgnore;
      switch (dialogs_.MessageDlg(e.what(), TMsgDlgType::mtError, buttons, mbRetry)) {
        case TModalResult::mrRetry:
          continue;
        case TModalResult::mrIgnore:
          return ReadOutcome::Demo;
        default:
          return ReadOutcome::Close;
      }
    } catch (const EFirmwareUpdate& e) {
      Session->CloseDongle();
      const std::string question =
          std::string(e.what()) + "\r" + "Version:" + Data.FirmwareVersionText + "\r" +
          "Firmware:" + platform::JoinPath(platform::ProgramFolder(), Data.FirmwareFile) + "\r" +
          "Click Cancel to Exit and check battery or OK to do Update";
      if (dialogs_.MessageDlg(question, TMsgDlgType::mtInformation, mbOK | mbCancel, mbOK) !=
          TModalResult::mrOk) {
        dialogs_.SetWaitCursor(false);
        return ReadOutcome::Close;
      }
      update_done = true;
      TForm1 window(dialogs_, parts_.UpdateFirmware);
      window.FirmwareFile = Data.FirmwareFile;
      // Progress points at the update window while it runs, so SetStatusText reaches it, and is
      // cleared on every exit path.
      Progress = &window;
      // execute returns true when the update failed, so a failure ends in Close and success goes
      // on to the list read.
      bool failed = true;
      try {
        failed = window.execute();
      } catch (const std::exception& failure) {
        Progress = nullptr;
        dialogs_.MessageDlg(failure.what(), TMsgDlgType::mtError, mbOK, mbOK);
        return ReadOutcome::Close;
      }
      Progress = nullptr;
      return failed ? ReadOutcome::Close : ReadOutcome::Read;
    } catch (const std::exception&) {
      return ReadOutcome::Read;
    }
  }
}

TMainForm::ReadOutcome TMainForm::ReadListAfterIdentify(bool update_done) {
  ProgramList.Clear();
  try {
    // After a firmware update the link is marked closed and the programmer identified again before
    // its list is read.
    if (update_done) {
      Session->Prog().LinkOpen = false;
      Session->Identify();
    }
    // The type is recorded before the read, so later writes can compare it with a fresh
    // identification.
    ListedProgrammerType = Session->Geometry().ProgrammerType;
    Session->ReadProgramList(ProgramList);
  } catch (const EISPException1& e) {
    // After an update the exception's own text is shown; otherwise the text is generic.
    const std::string message = update_done ? e.what() : "Error reading program list";
    dialogs_.MessageDlg(message + " - Closing", TMsgDlgType::mtError, mbOK, mbOK);
    Session->CloseDongle();
    return ReadOutcome::Close;
  } catch (const EFirmwareUpdate&) {
    dialogs_.MessageDlg("Still No Communication - Closing. Check battery", TMsgDlgType::mtError,
                        mbOK, mbOK);
    Session->CloseDongle();
    return ReadOutcome::Close;
  } catch (const std::exception&) {
  }
  dialogs_.SetWaitCursor(false);
  ShowPrograms();
  Session->CloseDongle();
  if (!CommandLineMode) {
    ApplyProgrammerType();
    return ReadOutcome::Read;
  }
  RunLoadUnit();
  // The third argument, or else the second, decides: a case-insensitive "show" keeps the window
  // open, and anything else closes it, for example {"a.prg", "show"} stays open.
  const std::string word = arguments_.size() >= 3   ? arguments_[2]
                           : arguments_.size() >= 2 ? arguments_[1]
                                                    : std::string();
  if (Upper(word) != "SHOW") return ReadOutcome::Close;
  return ReadOutcome::Read;
}

void TMainForm::FormShow() {
  limitProgramsClick();
  const std::string settings_file = platform::JoinPath(platform::DataFolder(), "setting.ini");
  // A LoadSettings part replaces the built-in reader of setting.ini; if it raises, the rest of
  // FormShow is skipped.
  if (parts_.LoadSettings) {
    parts_.LoadSettings(settings_file);
  } else {
    LoadSettingsFile(settings_file);
  }
  platform::IniFile settings;
  settings.Load(platform::JoinPath(platform::ProgramFolder(), "progsetting.ini"));
  // The version texts come from progsetting.ini and are empty when the keys are missing.
  HandheldVersion = settings.ReadString("AppSetting", "PCMTL", "");
  PortableVersion = settings.ReadString("AppSetting", "PCMERRO", "");
  slots::ReadSpeedCodes(settings, Data);
  TitleForType();
  // Programmers other than portable show the whole-unit controls and hide Find.
  if (!Session->Geometry().IsPortable()) {
    FindButton.Visible = false;
    for (TControl* control : {&EraseButton, &LoadButton, &CopyButton, &Panel1, &Label17}) {
      control->Visible = true;
    }
  }
  ShowOptionsForType();
  Label16.Caption.clear();
  QuietAdd = false;
}

void TMainForm::TitleForType() {
  Caption = Session->Geometry().IsPortable()
                ? "Lorvi USB Portable Darovirera Rizozu v" + PortableVersion
                : "Lorvi USB Handheld Darovirera Rizozu v" + HandheldVersion;
}

void TMainForm::FormClose() {
  // During a closing-down start-up the settings are not saved and the unplug message is not shown.
  if (ClosingDown) return;
  const std::string settings_file = platform::JoinPath(platform::DataFolder(), "setting.ini");
  if (parts_.SaveSettings) {
    parts_.SaveSettings(settings_file);
  } else {
    SaveSettingsFile(settings_file);
  }
  dialogs_.MessageDlg("Unplug Programmer to exit Loader Mode", TMsgDlgType::mtInformation, mbOK,
                      mbOK);
}

void TMainForm::Close() {
  // Closed makes a second Close do nothing, so FormClose runs at most once.
  if (Closed) return;
  Closed = true;
  FormClose();
}

void TMainForm::ApplyProgrammerType() {
  for (TControl* control : {&EraseButton, &LoadButton, &CopyButton, &Panel1, &Label17}) {
    control->Visible = true;
  }
  const uint8_t type = Session->Geometry().ProgrammerType;
  FindButton.Visible = type == kProgrammerPortable;
  TitleForType();
  ShowOptionsForType();
  // A single programmer holds one program, so Delete and Replace are hidden and New stays usable.
  if (type == kProgrammerSingle) {
    DeleteProgramButton.Visible = false;
    editButton.Visible = false;
    ProgCaption2.Visible = false;
    Label16.Visible = false;
    NewButton.Enabled = true;
  } else {
    DeleteProgramButton.Visible = true;
    editButton.Visible = true;
  }
  Label16.Caption.clear();
}

void TMainForm::ShowLockState(const TProgramEntry& entry) {
  // Data.ProgrammerLocked is set from this entry even when the bit is clear; only a set bit adds
  // the caption text and the warning.
  Data.ProgrammerLocked = (entry.Header[kOptionFlagsOffset] & kLockProgrammerBit) != 0;
  if (!Data.ProgrammerLocked) return;
  Label9.Caption += " and Locked";
  dialogs_.MessageDlg("Programmer is Locked\rUse Erase Button to Clear Lock",
                      TMsgDlgType::mtWarning, mbOK, mbOK);
}

void TMainForm::ShowSingleProgram() {
  Label19.Left = 555;
  for (int32_t row = 1; row < StringGrid1.RowCount(); ++row) {
    for (auto& cell : StringGrid1.Rows[static_cast<size_t>(row)]) cell.clear();
  }
  editButton.Visible = false;
  DeleteProgramButton.Visible = false;
  NewButton.Caption = "Load";
  if (ProgramList.Count() == 0) {
    Label9.Caption = "Empty";
    Label10.Caption.clear();
    EditMode = 0;
    return;
  }
  const TProgramEntry& entry = ProgramList.Items(0);
  Label9.Caption = "Loaded";
  Label10.Caption.clear();
  StringGrid1.SetRowCount(2);
  StringGrid1.FixedRows = 1;
  StringGrid1.Cell(0, 1) = entry.Description;
  StringGrid1.Cell(1, 1) = entry.Filename;
  StringGrid1.Cell(2, 1) = entry.Device;
  StringGrid1.Row = 1;
  // A description such as "001 Pump" gives "001" for the number labels and "Pump" for the
  // description captions.
  Label13.Caption = Label16.Caption = Chars(entry.Description, 1, 3);
  ProgCaption.Caption = ProgCaption2.Caption = Chars(entry.Description, 5, 32);
  ShowLockState(entry);
}

void TMainForm::ShowProgramList() {
  Label19.Left = 346;
  // The selected row is kept only in edit mode; otherwise the last program is selected.
  const int32_t remembered = StringGrid1.Row;
  for (int32_t row = 1; row < StringGrid1.RowCount(); ++row) {
    for (auto& cell : StringGrid1.Rows[static_cast<size_t>(row)]) cell.clear();
  }
  NewButton.Visible = true;
  NewButton.Caption = "New";
  editButton.Visible = true;
  editButton.Caption = "Replace";
  const int32_t count = ProgramList.Count();
  if (count == 0) {
    editButton.Enabled = false;
    DeleteProgramButton.Enabled = false;
    NewButton.Enabled = true;
    Label9.Caption = "Empty, Use New Button";
    Label10.Caption.clear();
    Label13.Caption = Label16.Caption = "001";
    ProgCaption.Caption.clear();
    ProgCaption2.Caption.clear();
    EditMode = 0;
    return;
  }
  editButton.Enabled = true;
  DeleteProgramButton.Enabled = true;
  Label9.Caption = "Set up Files, Device etc then";
  Label10.Caption = "Click New or Replace Program";
  StringGrid1.SetRowCount(count + 1);
  StringGrid1.FixedRows = 1;
  StringGrid1.Cell(0, 0) = "Description";
  StringGrid1.Cell(1, 0) = "Filename";
  StringGrid1.Cell(2, 0) = "Device";
  for (int32_t i = 0; i < count; ++i) {
    const TProgramEntry& entry = ProgramList.Items(i);
    std::string description = entry.Description;
    // Descriptions containing "Empty" get the slot number in front: the third row (i = 2) gets
    // "003 ".
    if (description.find("Empty") != std::string::npos) {
      char number[16];
      std::snprintf(number, sizeof number, "%03d ", i + 1);
      description = number + description;
    }
    StringGrid1.Cell(0, i + 1) = description;
    StringGrid1.Cell(1, i + 1) = entry.Filename;
    StringGrid1.Cell(2, i + 1) = entry.Device;
  }
  // In edit mode a remembered row from 1 to count is kept; otherwise the last row, count, is
  // selected.
  StringGrid1.Row = EditMode != 0 && remembered >= 1 && remembered <= count ? remembered : count;
  StringGrid1Click();
  const TProgramEntry& last = ProgramList.Items(count - 1);
  if (ProgrammerFull()) {
    Label9.Caption = "Programmer is full";
    Label10.Caption.clear();
    NewButton.Enabled = false;
  } else {
    NewButton.Enabled = true;
  }
  // The lock state comes from the last program, and an empty last slot counts as unlocked.
  if (last.Description.find("Empty") != std::string::npos) {
    Data.ProgrammerLocked = false;
  } else {
    ShowLockState(last);
  }
}

bool TMainForm::ProgrammerFull() const {
  const int32_t count = ProgramList.Count();
  if (count == 0) return false;
  const ProgrammerGeometry& geometry = Session->Geometry();
  // The max guards against a page size of 0. For example, 0x800000 bytes with 512-byte pages gives
  // last page 16383, so the programmer is full when the last program's next page passes 16383 or
  // the count reaches SlotCount.
  const int32_t last_page = geometry.DataflashSize / std::max(geometry.PageSize, 1) - 1;
  return ProgramList.Items(count - 1).NextPage > last_page || count >= geometry.SlotCount;
}

void TMainForm::StringGrid1Click() {
  // Row 0 holds the headings and out-of-range rows have no cells, so both are ignored.
  if (StringGrid1.Row <= 0 || StringGrid1.Row >= StringGrid1.RowCount()) return;
  const std::string& description = StringGrid1.Cell(0, StringGrid1.Row);
  ProgCaption.Caption = ProgCaption2.Caption = Chars(description, 5, 32);
  Label13.Caption = Label16.Caption = Chars(description, 1, 3);
}

bool TMainForm::ApplicationEvents1ShortCut(TShortCutKey key, bool shift, bool ctrl) {
  // Only Shift+Ctrl combinations are handled, and every one of them reports true, even for keys
  // with no action.
  if (!shift || !ctrl) return false;
  switch (key) {
    case TShortCutKey::F1:
      Button4.Visible = true;
      dialogs_.ProcessMessages();
      break;
    case TShortCutKey::F2:
      SaveDiagnosticBlock();
      break;
    case TShortCutKey::F3:
      CopyButton.Visible = LoadButton.Visible = EraseButton.Visible = true;
      break;
    case TShortCutKey::F4:
      EraseButton.Visible = true;
      break;
    case TShortCutKey::F5:
      Button5.Visible = true;
      SpinEdit1.Visible = true;
      SpinEdit1.Position = 10;
      break;
    case TShortCutKey::F6:
      for (TControl* control :
           {&HalfDelay, &DataFlashDel, &Label8, &Label14, &Label15, &ComboBox1}) {
        control->Visible = true;
      }
      break;
    default:
      break;
  }
  return true;
}

void TMainForm::ApplicationEvents2Exception(const std::exception& e) {
  dialogs_.MessageDlg(std::string("Application access Error -") + e.what(), TMsgDlgType::mtError,
                      mbOK, mbOK);
}

void TMainForm::Dispatch(const std::function<void()>& handler) {
  // Exceptions derived from std::exception are caught and reported as an application error box.
  try {
    handler();
  } catch (const std::exception& e) {
    ApplicationEvents2Exception(e);
  }
}

void TMainForm::manualButtonClick() {
  const std::string path = platform::ProgramFolder() + "SAM-RVT-QUICK-START-GUIDE.pdf";
  const int32_t result = dialogs_.OpenDocument(path);
  std::string text;
  // Result 2 or 3, 27, and 4 to 32 each give their own message; any other result shows nothing.
  if (result == 2 || result == 3) {
    text = "Can not find manual\r";
  } else if (result == 27) {
    text = "The filename association for PDF files is not set\r";
  } else if (result >= 4 && result <= 32) {
    text = "System Error on opening file\r";
  } else {
    return;
  }
  dialogs_.MessageDlg(text + path + "\r\r", TMsgDlgType::mtError, mbOK, mbOK);
}

void TMainForm::SaveDiagnosticBlock() {
  const Operation operation(Busy);
  if (!operation.Started()) return;
  if (DemoMode) {
    dialogs_.ShowMessage("No Programmer Detected. Read Programmer First");
    return;
  }
  // The chosen file's folder becomes the start folder for the next save dialog.
  const auto file = dialogs_.SaveFile({"Hex|*.hex|All Files|*.*", LastFolder, "met"});
  if (!file) return;
  const WaitCursor cursor(dialogs_);
  LastFolder = FolderOf(*file);
  // A failed identification is reported, but the save of the diagnostic block is still tried, and
  // the dongle is closed afterwards.
  try {
    Session->Identify();
  } catch (const EISPException1& e) {
    dialogs_.MessageDlg(e.what(), TMsgDlgType::mtError, mbOK, mbOK);
  } catch (const EFirmwareUpdate& e) {
    dialogs_.MessageDlg(e.what(), TMsgDlgType::mtError, mbOK, mbOK);
  }
  if (Session->SaveDiagnosticBlock(*file)) {
    dialogs_.MessageDlg(*file + " saved", TMsgDlgType::mtInformation, mbOK, mbOK);
  } else {
    dialogs_.MessageDlg("Unable to Save Data", TMsgDlgType::mtError, mbOK, mbOK);
  }
  Session->CloseDongle();
}

void TMainForm::Button4Click() {
  // The state is read from the caption text, so the caption and force_update_ always change
  // together.
  if (Button4.Caption == "Force Update Off") {
    force_update_ = true;
    Button4.Caption = "Force Update On";
  } else {
    force_update_ = false;
    Button4.Caption = "Force Update Off";
  }
}

void TMainForm::ShowBox(LinkBox kind, const std::string& text) {
  dialogs_.MessageDlg(
      text, kind == LinkBox::Error ? TMsgDlgType::mtError : TMsgDlgType::mtInformation, mbOK, mbOK);
}

void TMainForm::ShowCountLimitControls(bool visible) {
  limitPrograms.Visible = visible;
  ProgCount.Visible = visible;
  Label7.Visible = visible;
}

void TMainForm::SwitchOffForceUpdate() {
  // Turns force update off only when it is on, through the same toggle so the caption follows.
  if (force_update_) Button4Click();
}

void TMainForm::SetStatusText(const std::string& text) {
  // Status text is dropped when no progress window is running.
  if (Progress != nullptr) Progress->SetStatus(text);
}

}  // namespace rizozu
