#pragma once
// IDialogs with real Qt dialogs.
#include <QWidget>
#include <functional>

#include "app/Dialogs.h"

namespace rizozu::qt {

// The core's message texts break lines with '\r'; Qt wants '\n'.
QString ShownText(const std::string& text);
// "PRG|*.prg|All Files|*.*" as a Qt name filter list.
QString QtFilter(const std::string& filter);

class QtDialogs : public IDialogs {
 public:
  // The parent of every dialog; set once the main window exists.
  void SetParent(QWidget* parent) { parent_ = parent; }
  // Runs before every message pass, so the windows show the current control data.
  void SetBeforeMessages(std::function<void()> mirror) { mirror_ = std::move(mirror); }

  TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          TMsgDlgBtn default_button) override;
  void ShowMessage(const std::string& text) override;
  void MessageBox(const std::string& text, const std::string& title) override;
  std::optional<std::string> OpenFile(const TFileDialog& dialog) override;
  std::optional<std::string> SaveFile(const TFileDialog& dialog) override;
  void ShowProgrammerType(TProgrammerTypeForm& form) override;
  bool ShowEditFuses(slots::TeditFuseForm& form) override;
  void SetClipboardText(const std::string& text) override;
  void SetWaitCursor(bool wait) override;
  void ProcessMessages() override;
  int32_t OpenDocument(const std::string& path) override;

 private:
  QWidget* parent_ = nullptr;
  std::function<void()> mirror_;
  bool wait_ = false;
};

}  // namespace rizozu::qt
