#pragma once
// The window's dialogs on a terminal: messages go to stderr, questions are answered by --yes
// (else no), file dialogs give the file named on the command line, and the running operation's
// progress is drawn on stderr when it is a terminal.
#include <optional>
#include <string>
#include <vector>

#include "app/Dialogs.h"

namespace rizozu {
class TMainForm;
}

namespace rizozu::cli {

class TerminalDialogs : public IDialogs {
 public:
  TerminalDialogs(bool yes, std::optional<std::string> file);
  ~TerminalDialogs() override;
  TerminalDialogs(const TerminalDialogs&) = delete;
  TerminalDialogs& operator=(const TerminalDialogs&) = delete;

  // The window whose progress is drawn.
  void SetForm(const TMainForm* form) { form_ = form; }

  TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          TMsgDlgBtn default_button) override;
  void ShowMessage(const std::string& text) override;
  void MessageBox(const std::string& text, const std::string& title) override;
  std::optional<std::string> OpenFile(const TFileDialog& dialog) override;
  std::optional<std::string> SaveFile(const TFileDialog& dialog) override;
  void ShowProgrammerType(TProgrammerTypeForm& form) override;
  void ShowFindDialog(TFindDialog& dialog) override;
  // The fuses come from the profile on the command line; there is nothing to type.
  bool ShowEditFuses(slots::TeditFuseForm&) override { return false; }
  void SetClipboardText(const std::string& text) override;
  void SetWaitCursor(bool) override {}
  void ProcessMessages() override;
  int32_t OpenDocument(const std::string& path) override;

  // The exit status of the command: 4 when an error said the programmer needs new firmware, 1
  // when another error was shown, 3 when a question was answered
  // no or the command was refused, 0 when `success` (the start of the window's success message)
  // was shown.
  int Status(const std::string& success) const;

 private:
  void Print(const std::string& text);
  void EndBar();

  bool yes_;
  std::optional<std::string> file_;
  const TMainForm* form_ = nullptr;
  bool tty_;
  bool failed_ = false;
  bool needs_update_ = false;
  bool refused_ = false;
  std::vector<std::string> informations_;
  std::string bar_label_;
  int bar_percent_ = -1;
};

}  // namespace rizozu::cli
