// The main window's grid: find, the clipboard, deleting a program, and writing one slot.
#include <memory>

#include "app/FormGuards.h"
#include "app/mainVavezoz.h"

namespace rizozu {
namespace {

// These must match the EditMode values in mainVavezozEdit.cpp, because WriteSlotToProgrammer picks
// its success message from EditMode.
constexpr uint8_t kEditDelete = 2;
constexpr uint8_t kEditReplace = 1;

// Writes low byte first: 0x1234 puts 0x34 at at and 0x12 at at+1.
void PutWord(THexList& image, uint32_t at, int32_t value) {
  image.SetValue(at, static_cast<uint8_t>(value & 0xFF));
  image.SetValue(at + 1, static_cast<uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

void TMainForm::FindButtonClick() {
  if (Busy) return;
  // A new search always starts from the first program.
  FindStart = 0;
  FindDialog1.Left = Left + 35;
  FindDialog1.Top = Top + 55;
  FindDialog1Show();
  dialogs_.ShowFindDialog(FindDialog1);
}

void TMainForm::FindDialog1Find() {
  if (Busy) return;
  // Starting at FindStart lets repeated Find presses move past the last match. The last argument
  // asks for partial matches unless Whole Word is ticked.
  const int32_t found =
      ProgramList.Find(FindDialog1.FindText, FindKind::FileNameOrDescription, FindStart, true,
                       FindDialog1.MatchCase, !FindDialog1.WholeWord);
  if (found < 0) {
    dialogs_.ShowMessage(FindDialog1.FindText + " Not Found");
    // After a miss, the next search starts again from the top.
    FindStart = 0;
    return;
  }
  // Row 0 is the grid header, so list index n shows on row n+1.
  StringGrid1.Row = found + 1;
  StringGrid1Click();
  FindStart = found + 1;
}

void TMainForm::CopyToClipboard1Click() {
  std::string text;
  // The header row is included. Cells are separated by tabs and rows by CRLF, with no line break
  // after the last row.
  for (int32_t row = 0; row < StringGrid1.RowCount(); ++row) {
    if (row > 0) text += "\r\n";
    for (int32_t col = 0; col < StringGrid1.ColCount; ++col) {
      if (col > 0) text += '\t';
      text += StringGrid1.Cell(col, row);
    }
  }
  dialogs_.SetClipboardText(text);
}

void TMainForm::CopyCell1Click() {
  if (StringGrid1.Row < 0 || StringGrid1.Row >= StringGrid1.RowCount() || StringGrid1.Col < 0 ||
      StringGrid1.Col >= StringGrid1.ColCount) {
    return;
  }
  dialogs_.SetClipboardText(StringGrid1.Cell(StringGrid1.Col, StringGrid1.Row));
}

void TMainForm::DeleteProgramButtonClick() {
  const Operation operation(Busy);
  if (!operation.Started()) return;
  const uint8_t type = Session->Geometry().ProgrammerType;
  if (DemoMode && (type == kProgrammer8Way || type == kProgrammerPortable)) {
    return dialogs_.ShowMessage("No Programmer Data. Read Programmer First");
  }
  if (Data.ProgrammerLocked)
    return dialogs_.ShowMessage("Programmer Locked. Unit can only be erased.");
  const int32_t row = StringGrid1.Row;
  // The row must name a listed program; row 0 is the header.
  if (StringGrid1.RowCount() <= 1 || row < 1 || row > ProgramList.Count()) return;
  EditMode = kEditDelete;
  ProgramList.SelectedIndex = row - 1;
  const TProgramEntry& selected = ProgramList.Items(ProgramList.SelectedIndex);
  // This dialog defaults to Yes, unlike the duplicate questions.
  if (dialogs_.MessageDlg("Are you sure you want to delete entry " + std::to_string(row),
                          TMsgDlgType::mtWarning, mbYes | mbNo, mbYes) != TModalResult::mrYes) {
    return;
  }
  // "Empty" plus 27 spaces makes a 32-character description.
  const std::string description = "Empty" + std::string(27, ' ');
  const ProgrammerGeometry& g = Session->Geometry();
  // The emptied slot image holds NextPage at bytes 0–1 and PageCount at 3–4, both low byte first,
  // zeros at bytes 2 and 5, and the description from byte 6 on.
  SlotImage.SetSize(static_cast<uint32_t>(g.SlotSize));
  PutWord(SlotImage, 0, selected.NextPage);
  SlotImage.SetValue(2, 0);
  PutWord(SlotImage, 3, selected.PageCount);
  SlotImage.SetValue(5, 0);
  for (uint32_t i = 0; i < description.size(); ++i) {
    SlotImage.SetValue(6 + i, static_cast<uint8_t>(description[i]));
  }
  // The emptied slot's entry keeps the header it was written with.
  SlotHeaderBytes header;
  for (uint32_t i = 0; i < kSlotHeaderSize; ++i) header[i] = SlotImage.GetValue(i);
  // The slot keeps its start, next and page count, but its file and device are blank.
  CurrentEntry = std::make_unique<TProgramEntry>(selected.StartPage, selected.NextPage,
                                                 selected.PageCount, description, "", "", header);
  ListedProgrammerType = type;
  if (!WriteSlotToProgrammer()) return;
  // The list is updated only after the write succeeds.
  ProgramList.Delete(ProgramList.SelectedIndex);
  ProgramList.Insert(ProgramList.SelectedIndex, std::make_unique<TProgramEntry>(*CurrentEntry));
  ShowPrograms();
}

bool TMainForm::WriteSlotToProgrammer() {
  // The device's flash and row sizes are copied into the session before programming.
  Session->Prog().DeviceFlashSize = Data.FlashSize;
  Session->Prog().DeviceRowSize = Data.RowSize;
  bool written = false;
  {
    // The window and its progress scope end with this block, before any result dialog is shown.
    TForm1 window(dialogs_, *Session);
    const ProgressWindowScope progress(Progress, window);
    window.messageLabel.Caption = "Checking Programmer";
    window.ListedProgrammerType = ListedProgrammerType;
    window.Verify = Verify;
    try {
      written = window.LoadProgrammer(SlotImage, *CurrentEntry);
    } catch (const EISPException1& e) {
      // Progress is cleared before the error dialog, while the progress scope is still alive.
      Progress = nullptr;
      dialogs_.MessageDlg(e.what(), TMsgDlgType::mtError, mbOK, mbOK);
      return false;
    }
  }
  if (!written) {
    dialogs_.MessageDlg("Programming Error", TMsgDlgType::mtError, mbOK, mbOK);
  } else if (!QuietAdd) {
    const char* text = EditMode == kEditDelete    ? "Program deleted successfully"
                       : EditMode == kEditReplace ? "Program replaced successfully"
                                                  : "Program loaded successfully";
    dialogs_.MessageDlg(text, TMsgDlgType::mtInformation, mbOK, mbOK);
  }
  return written;
}

}  // namespace rizozu
