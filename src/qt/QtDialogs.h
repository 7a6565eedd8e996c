#pragma once
// IDialogs with real Qt dialogs.
#include <QPointer>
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
  // Runs on every find request of the find dialog, its data already updated.
  void SetFindHandler(std::function<void()> find) { find_ = std::move(find); }

  TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          TMsgDlgBtn default_button) override;
  void ShowMessage(const std::string& text) override;
  void MessageBox(const std::string& text, const std::string& title) override;
  std::optional<std::string> OpenFile(const TFileDialog& dialog) override;
  std::optional<std::string> SaveFile(const TFileDialog& dialog) override;
  void ShowProgrammerType(TProgrammerTypeForm& form) override;
  bool ShowEditFuses(slots::TeditFuseForm& form) override;
  void ShowFindDialog(TFindDialog& dialog) override;
  void SetClipboardText(const std::string& text) override;
  void SetWaitCursor(bool wait) override;
  void ProcessMessages() override;
  int32_t OpenDocument(const std::string& path) override;

 private:
  // A disabled main window (an operation runs) would disable its child dialogs too.
  QWidget* Parent() const { return parent_ != nullptr && parent_->isEnabled() ? parent_ : nullptr; }

  QWidget* parent_ = nullptr;
  std::function<void()> mirror_;
  std::function<void()> find_;
  QPointer<QDialog> find_dialog_;
  bool wait_ = false;
};

}  // namespace rizozu::qt
