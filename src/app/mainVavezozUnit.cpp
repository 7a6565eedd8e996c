// The main window's whole-unit operations: erase, copy to a .prg file, load from one, and the
// hidden Force Update and Load Lots.
#include <memory>

#include "app/FormGuards.h"
#include "app/UnitImage.h"
#include "app/mainVavezoz.h"
#include "image/FileLoader.h"

namespace rizozu {
namespace {

// Both copy and load refuse in demo mode with this text, before any dialog is shown.
constexpr const char* kNoProgrammer = "No Programmer Detected. Read Programmer First";
// Shared filter for .prg files. Each use copies it into a local dialog, so setting InitialDir
// never changes this one.
const TFileDialog kPrgDialog{"PRG|*.prg|All Files|*.*", "", "met"};

}  // namespace

// The single-program view is chosen only when the geometry reports the single programmer type;
// every other type gets the list view.
void TMainForm::ShowPrograms() {
  if (Session->Geometry().ProgrammerType == kProgrammerSingle) {
    ShowSingleProgram();
  } else {
    ShowProgramList();
  }
}

// The list is cleared first, so a failed read leaves it empty rather than stale. The dongle is
// closed on both paths and the exception is rethrown unchanged. DemoMode is cleared only after a
// read that succeeded.
void TMainForm::ReadProgrammerList() {
  ProgramList.Clear();
  try {
    Session->Identify();
    // A tag check runs only for a portable programmer, and only after Identify, whose geometry
    // decides whether one is needed.
    if (Session->Geometry().IsPortable()) Session->CheckTag();
    // Records the type the list was read from. RunLoadUnit hands it to the load window.
    ListedProgrammerType = Session->Geometry().ProgrammerType;
    Session->ReadProgramList(ProgramList);
  } catch (...) {
    Session->CloseDongle();
    throw;
  }
  Session->CloseDongle();
  DemoMode = false;
  ShowPrograms();
}

void TMainForm::EraseButtonClick() {
  // If Busy is already set, Started() is false and the click is dropped, so a repeated click
  // cannot start a second operation.
  const Operation operation(Busy);
  if (!operation.Started()) return;
  // The default button is No, so any answer other than Yes returns before the programmer is
  // touched.
  if (dialogs_.MessageDlg("Are you sure you want to erase ALL programs?", TMsgDlgType::mtWarning,
                          mbYes | mbNo, mbNo) != TModalResult::mrYes) {
    return;
  }
  const WaitCursor cursor(dialogs_);
  {
    // The window and its progress scope live only inside this block. The "Programmer Erased"
    // message appears after both are gone.
    TForm1 window(dialogs_, *Session);
    const ProgressWindowScope progress(Progress, window);
    window.messageLabel.Caption = "Checking Programmer";
    try {
      window.EraseProgrammer();
    } catch (const EISPException1& e) {
      Progress = nullptr;
      dialogs_.MessageDlg(e.what(), TMsgDlgType::mtError, mbOK, mbOK);
      return;
    }
    // After an erase, the list is emptied, the view is redrawn, the grid keeps only one row, and
    // the lock flag is cleared. This matches the copy and load refusals, which say only an erase
    // clears a lock.
    ProgramList.Clear();
    ShowPrograms();
  }
  dialogs_.MessageDlg("Programmer Erased", TMsgDlgType::mtInformation, mbOK, mbOK);
  StringGrid1.SetRowCount(1);
  Data.ProgrammerLocked = false;
}

void TMainForm::CopyButtonClick() {
  const Operation operation(Busy);
  if (!operation.Started()) return;
  // The demo-mode, lock and empty-list checks all come before the duration question and the save
  // dialog.
  if (DemoMode) return dialogs_.ShowMessage(kNoProgrammer);
  if (Data.ProgrammerLocked) {
    return dialogs_.ShowMessage("Programmer is Locked. Cannot copy it, only Erase");
  }
  if (ProgramList.Count() == 0) {
    dialogs_.MessageDlg("Cannot copy as the Programmer is empty", TMsgDlgType::mtInformation, mbOK,
                        mbOK);
    return;
  }
  // A portable programmer gets the longer estimate: 20 minutes instead of 10.
  const std::string duration = Session->Geometry().IsPortable() ? "20 minutes" : "10 minutes";
  if (dialogs_.MessageDlg(
          "This Operation can take up to " + duration + "\r\r" + "Do you want to continue?",
          TMsgDlgType::mtWarning, mbYes | mbNo, mbYes) != TModalResult::mrYes) {
    return;
  }
  TFileDialog dialog = kPrgDialog;
  dialog.InitialDir = LastFolder;
  const auto file = dialogs_.SaveFile(dialog);
  if (!file) return;
  // LastFolder is updated as soon as a file is chosen, even if the copy then fails.
  LastFolder = FolderOf(*file);
  const WaitCursor cursor(dialogs_);
  // Stays false unless CopyProgrammer returns true. A false return without an exception leads to
  // "Programmer Read Error".
  bool copied = false;
  {
    TForm1 window(dialogs_, *Session);
    const ProgressWindowScope progress(Progress, window);
    window.Visible = true;
    window.Caption = "Copying Programmer";
    window.SetStatus("Checking Programmer");
    try {
      copied = window.CopyProgrammer(*file, ProgramList.Count());
    } catch (const EISPException1& e) {
      Progress = nullptr;
      // The wait cursor is switched off by hand here, because the WaitCursor guard is still alive
      // while the error dialog shows.
      dialogs_.SetWaitCursor(false);
      dialogs_.MessageDlg(e.what(), TMsgDlgType::mtError, mbOK, mbOK);
      return;
    }
  }
  dialogs_.SetWaitCursor(false);
  if (copied) {
    dialogs_.MessageDlg("Programmer Copied successfully\r" + *file, TMsgDlgType::mtInformation,
                        mbOK, mbOK);
  } else {
    dialogs_.MessageDlg("Programmer Read Error", TMsgDlgType::mtError, mbOK, mbOK);
  }
}

void TMainForm::LoadButtonClick() {
  const Operation operation(Busy);
  if (!operation.Started()) return;
  RunLoadUnit();
}

void TMainForm::RunLoadUnit() {
  // Does the load without taking the Busy guard; LoadButtonClick takes it before calling here.
  if (DemoMode) return dialogs_.ShowMessage(kNoProgrammer);
  if (Data.ProgrammerLocked) {
    return dialogs_.ShowMessage("Programmer Locked. Unit must be erased before Reload");
  }
  if (dialogs_.MessageDlg(
          "Load Programmer will replace ALL existing programs\r\rDo you want to continue?",
          TMsgDlgType::mtWarning, mbYes | mbNo, mbYes) != TModalResult::mrYes) {
    return;
  }
  std::string file;
  // When a second argument is present it is used as the file and the open dialog is skipped. With
  // fewer than two arguments, the dialog supplies the file.
  if (arguments_.size() >= 2) {
    file = arguments_[1];
  } else {
    TFileDialog dialog = kPrgDialog;
    dialog.InitialDir = LastFolder;
    const auto chosen = dialogs_.OpenFile(dialog);
    if (!chosen) return;
    file = *chosen;
  }
  LastFolder = FolderOf(file);

  const WaitCursor cursor(dialogs_);
  const ProgrammerGeometry& g = Session->Geometry();
  try {
    // The image is sized to the programmer's whole dataflash before the file is loaded into it. A
    // non-zero result from LoadFile is reported as a format error, and any exception ends the load
    // with "Closing...".
    Image->SetSize(static_cast<uint32_t>(g.DataflashSize));
    if (TFileLoader::LoadFile(file, *Image) != 0) {
      dialogs_.SetWaitCursor(false);
      dialogs_.MessageBox("Error in Programmer file\rQuitting", "File Format Warning");
      return;
    }
  } catch (const std::exception& e) {
    dialogs_.SetWaitCursor(false);
    dialogs_.MessageDlg(std::string(e.what()) + "\r\r" + "Closing... ", TMsgDlgType::mtError, mbOK,
                        mbOK);
    return;
  }
  // The file carries no type: its chain of slots must suit this programmer before anything on
  // the programmer is replaced.
  if (const std::string mismatch = UnitImageMismatch(*Image, g); !mismatch.empty()) {
    dialogs_.SetWaitCursor(false);
    dialogs_.MessageDlg("Programmer file does not fit this programmer\r" + mismatch,
                        TMsgDlgType::mtError, mbOK, mbOK);
    return;
  }
  // The whole unit is described as one entry that starts at page 0, spans UnitPageCount pages and
  // has empty text fields.
  CurrentEntry = std::make_unique<TProgramEntry>(0, 0, UnitPageCount(*Image, g), "", "", "",
                                                 SlotHeaderBytes{});
  // The device flash and row sizes from Data go into the session's program settings before the
  // load window uses the session.
  Session->Prog().DeviceFlashSize = Data.FlashSize;
  Session->Prog().DeviceRowSize = Data.RowSize;
  bool loaded = false;
  {
    TForm1 window(dialogs_, *Session);
    const ProgressWindowScope progress(Progress, window);
    window.Caption = "Loading Programmer";
    window.messageLabel.Caption = "Checking Programmer";
    // The load window takes the type the list was read from and the main form's verify choice.
    window.ListedProgrammerType = ListedProgrammerType;
    window.Verify = Verify;
    try {
      loaded = window.LoadProgrammer(*Image, *CurrentEntry);
      // Outside command-line mode, the list is read back so the view shows what was loaded, and
      // the dongle is closed afterwards. On failure the catch below closes the dongle instead.
      if (!CommandLineMode) {
        Session->Identify();
        Session->ReadProgramList(ProgramList);
        Session->CloseDongle();
      }
    } catch (const EISPException1& e) {
      Progress = nullptr;
      Session->CloseDongle();
      dialogs_.MessageDlg(e.what(), TMsgDlgType::mtError, mbOK, mbOK);
      return;
    }
  }
  if (loaded) {
    ShowPrograms();
    // QuietAdd suppresses the success message; a failed load is always reported.
    if (!QuietAdd) {
      dialogs_.MessageDlg("Programmer Loaded successfully\r" + file, TMsgDlgType::mtInformation,
                          mbOK, mbOK);
    }
  } else {
    dialogs_.MessageDlg("Programmer Load Error", TMsgDlgType::mtError, mbOK, mbOK);
  }
}

void TMainForm::Button5Click() {
  // Each New takes the operation guard itself.
  if (Busy) return;
  // QuietAdd stays true for every call in the loop and is reset afterwards; RunLoadUnit skips its
  // success message while it is set.
  QuietAdd = true;
  const int32_t first = ProgramList.SelectedIndex;
  // The range is inclusive, so the loop makes Position + 1 passes. Example: selected row 2 and
  // Position 3 give i = 2 to 5. With a SlotCount of 4, only i = 2 and i = 3 call New.
  for (int32_t i = first; i <= first + SpinEdit1.Position; ++i) {
    if (i < Session->Geometry().SlotCount) NewButtonClick();
  }
  QuietAdd = false;
}

}  // namespace rizozu
