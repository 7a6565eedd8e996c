#pragma once
// Everything that needs a person goes through IDialogs: the window layer asks with real dialogs,
// the tests answer from a script.
#include <cstdint>
#include <optional>
#include <string>

namespace rizozu {

class TProgrammerTypeForm;
namespace slots {
class TeditFuseForm;
}

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : uint32_t {
  mbYes = 1,
  mbNo = 2,
  mbOK = 4,
  mbCancel = 8,
  mbAbort = 16,
  mbRetry = 32,
  mbIgnore = 64,
};
using TMsgDlgButtons = uint32_t;

enum class TModalResult { mrNone, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo };

struct TFileDialog {
  std::string Filter;  // "PRG|*.prg|All Files|*.*"
  std::string InitialDir;
  std::string DefaultExt;  // without the dot
};

// The find dialog: downward search, no direction choice; the window layer shows it at (Left, Top)
// and calls FindDialog1Find with its text and boxes on every find request.
struct TFindDialog {
  std::string FindText;
  bool MatchCase = false;
  bool WholeWord = false;
  int32_t Left = 0;
  int32_t Top = 0;
};

// Results of OpenDocument, as the operating system reports them.
constexpr int32_t kDocumentFileNotFound = 2;
constexpr int32_t kDocumentNoAssociation = 27;
constexpr int32_t kDocumentOpened = 42;

class IDialogs {
 public:
  virtual ~IDialogs() = default;
  // A modal message box; `text` uses '\r' as its line break.
  virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                  TMsgDlgBtn default_button) = 0;
  // A plain box with OK and the application's title.
  virtual void ShowMessage(const std::string& text) = 0;
  // A plain box with OK and its own title.
  virtual void MessageBox(const std::string& text, const std::string& title) = 0;
  virtual std::optional<std::string> OpenFile(const TFileDialog& dialog) = 0;
  virtual std::optional<std::string> SaveFile(const TFileDialog& dialog) = 0;
  // Shows the programmer-type dialog modally; the person's choice lands in its data.
  virtual void ShowProgrammerType(TProgrammerTypeForm& form) = 0;
  // Shows the "Edit Fuses" dialog modally on the form's boxes; true for OK, the boxes then hold
  // what the person typed.
  virtual bool ShowEditFuses(slots::TeditFuseForm& form) = 0;
  // Shows the find dialog, not modal; it stays open while the person searches.
  virtual void ShowFindDialog(TFindDialog& dialog) = 0;
  virtual void SetClipboardText(const std::string& text) = 0;
  virtual void SetWaitCursor(bool wait) = 0;
  // Lets the windows repaint and take input while a long operation runs.
  virtual void ProcessMessages() = 0;
  // Opens a document with the desktop's viewer; a result of 32 or less is a failure code.
  virtual int32_t OpenDocument(const std::string& path) = 0;
};

}  // namespace rizozu
