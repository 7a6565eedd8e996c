/*
 * Filters keystrokes for the two fuse boxes, and copies the edited words into the job record and
 * the panel once the dialog is accepted.
 */
#include "slots/editfuseform1.h"

#include <cctype>

#include "slots/UserRow.h"

namespace rizozu::slots {

char TeditFuseForm::FilterKey(char key) {
  if (!std::isxdigit(static_cast<unsigned char>(key))) return '\0';
  return static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
}

void TeditFuseForm::Type(std::string& box, char key) {
  const char c = FilterKey(key);
  // Discarded keys, and keys typed into a full box, are dropped without notice.
  if (c != '\0' && box.size() < MaxLength) box += c;
}

void TeditFuseForm::UpdateFuses(TData& data) {
  // Short words are padded on the right, so "A1" becomes "A1FFFFFF".
  for (std::string* box : {&fuseEdit1, &fuseEdit2}) {
    while (box->size() < MaxLength) *box += 'F';
  }
  data.Fuse1 = fuseEdit1;
  data.Fuse2 = fuseEdit2;
}

void EditFusesClick(TSlotControls& c, TData& data,
                    const std::function<bool(TeditFuseForm&)>& show_modal) {
  TeditFuseForm form;
  form.fuseEdit1 = data.Fuse1;
  form.fuseEdit2 = data.Fuse2;
  // Cancel returns before anything is changed.
  if (!show_modal(form)) return;
  form.UpdateFuses(data);
  c.fuseLabel1 = data.Fuse1;
  c.fuseLabel2 = data.Fuse2;
  c.Label23 = Label23For(TFuseSource::Edited);
  c.Label24.Caption.clear();
  data.ProgramUserRow = true;
  c.progUserID = true;
}

}  // namespace rizozu::slots
