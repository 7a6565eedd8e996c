#pragma once
// IDialogs for tests: records everything shown and answers from queues. An empty queue gives the
// box's default button, a cancelled file dialog and the programmer-type dialog left as it opened.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/Dialogs.h"

namespace rizozu {

class ScriptedDialogs : public IDialogs {
 public:
  struct Message {
    std::string text;
    TMsgDlgType type = TMsgDlgType::mtCustom;
    TMsgDlgButtons buttons = mbOK;
    TMsgDlgBtn default_button = mbOK;
    std::string title;  // MessageBox only
  };

  std::deque<TModalResult> answers;
  std::deque<std::optional<std::string>> files;
  std::deque<int32_t> programmer_types;
  // Keys typed into the emptied fuse boxes, then OK; nullopt is Cancel. An empty queue cancels.
  struct FuseKeys {
    std::string fuse0;
    std::string fuse1;
  };
  std::deque<std::optional<FuseKeys>> fuse_keys;
  int32_t document_result = kDocumentOpened;

  std::vector<Message> messages;
  std::vector<TFileDialog> file_dialogs;
  std::vector<std::string> documents;
  std::string clipboard;
  int programmer_type_dialogs = 0;
  std::vector<FuseKeys> fuse_dialogs;  // the boxes as each fuse dialog opened
  int find_dialogs = 0;
  bool wait_cursor = false;
  int processed = 0;

  TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                          TMsgDlgBtn default_button) override;
  void ShowMessage(const std::string& text) override;
  void MessageBox(const std::string& text, const std::string& title) override;
  std::optional<std::string> OpenFile(const TFileDialog& dialog) override;
  std::optional<std::string> SaveFile(const TFileDialog& dialog) override;
  void ShowProgrammerType(TProgrammerTypeForm& form) override;
  bool ShowEditFuses(slots::TeditFuseForm& form) override;
  void ShowFindDialog(TFindDialog&) override { ++find_dialogs; }
  void SetClipboardText(const std::string& text) override { clipboard = text; }
  void SetWaitCursor(bool wait) override { wait_cursor = wait; }
  void ProcessMessages() override { ++processed; }
  int32_t OpenDocument(const std::string& path) override;

  // The texts of every message, in order.
  std::vector<std::string> Texts() const;

 private:
  std::optional<std::string> NextFile(const TFileDialog& dialog);
};

}  // namespace rizozu
