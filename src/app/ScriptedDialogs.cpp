/*
 * Answers each IDialogs call from the public queues, front first, and records what was shown in
 * the public vectors and counters. Every call records before it answers, so a test can inspect the
 * dialog even when its queue was empty.
 */
#include "app/ScriptedDialogs.h"

#include "app/progSelect.h"
#include "slots/editfuseform1.h"

namespace rizozu {

namespace {

// Maps a button to the result a click on it gives; mbOK, and any value the switch does not list,
// give mrOk.
TModalResult ResultOf(TMsgDlgBtn button) {
  switch (button) {
    case mbYes:
      return TModalResult::mrYes;
    case mbNo:
      return TModalResult::mrNo;
    case mbCancel:
      return TModalResult::mrCancel;
    case mbAbort:
      return TModalResult::mrAbort;
    case mbRetry:
      return TModalResult::mrRetry;
    case mbIgnore:
      return TModalResult::mrIgnore;
    case mbOK:
      break;
  }
  return TModalResult::mrOk;
}

}  // namespace

TModalResult ScriptedDialogs::MessageDlg(const std::string& text, TMsgDlgType type,
                                         TMsgDlgButtons buttons, TMsgDlgBtn default_button) {
  messages.push_back({text, type, buttons, default_button, {}});
  // With no queued answer the default button is pressed: for example, a default of mbNo gives
  // mrNo.
  if (answers.empty()) return ResultOf(default_button);
  const TModalResult answer = answers.front();
  answers.pop_front();
  return answer;
}

void ScriptedDialogs::ShowMessage(const std::string& text) {
  messages.push_back({text, TMsgDlgType::mtCustom, mbOK, mbOK, {}});
}

void ScriptedDialogs::MessageBox(const std::string& text, const std::string& title) {
  messages.push_back({text, TMsgDlgType::mtCustom, mbOK, mbOK, title});
}

std::optional<std::string> ScriptedDialogs::NextFile(const TFileDialog& dialog) {
  file_dialogs.push_back(dialog);
  // An empty queue and a queued nullopt both read as a cancelled dialog.
  if (files.empty()) return std::nullopt;
  auto file = files.front();
  files.pop_front();
  return file;
}

std::optional<std::string> ScriptedDialogs::OpenFile(const TFileDialog& dialog) {
  return NextFile(dialog);
}

std::optional<std::string> ScriptedDialogs::SaveFile(const TFileDialog& dialog) {
  return NextFile(dialog);
}

void ScriptedDialogs::ShowProgrammerType(TProgrammerTypeForm& form) {
  ++programmer_type_dialogs;
  if (!programmer_types.empty()) {
    form.Progs.ItemIndex = programmer_types.front();
    programmer_types.pop_front();
  }
  // Button1Click runs whether or not an index was queued, so with an empty queue the form's
  // current ItemIndex is taken.
  form.Button1Click();
}

bool ScriptedDialogs::ShowEditFuses(slots::TeditFuseForm& form) {
  fuse_dialogs.push_back({form.fuseEdit1, form.fuseEdit2});
  if (fuse_keys.empty()) return false;
  const std::optional<FuseKeys> keys = fuse_keys.front();
  fuse_keys.pop_front();
  // An empty queue or a queued nullopt returns false with the boxes untouched. Otherwise both
  // boxes are emptied and each key goes through the form's own Type, as keystrokes would.
  if (!keys) return false;
  form.fuseEdit1.clear();
  form.fuseEdit2.clear();
  for (const char key : keys->fuse0) slots::TeditFuseForm::Type(form.fuseEdit1, key);
  for (const char key : keys->fuse1) slots::TeditFuseForm::Type(form.fuseEdit2, key);
  return true;
}

int32_t ScriptedDialogs::OpenDocument(const std::string& path) {
  documents.push_back(path);
  return document_result;
}

std::vector<std::string> ScriptedDialogs::Texts() const {
  std::vector<std::string> texts;
  for (const Message& message : messages) texts.push_back(message.text);
  return texts;
}

}  // namespace rizozu
