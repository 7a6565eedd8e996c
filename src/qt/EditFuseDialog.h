#pragma once
// The "Edit Fuses" dialog: TeditFuseForm's two boxes with its key filter, on top and centred on
// the screen.
#include <QDialog>

#include "slots/editfuseform1.h"

class QLineEdit;

namespace rizozu::qt {

class EditFuseDialog : public QDialog {
 public:
  EditFuseDialog(slots::TeditFuseForm& form, QWidget* parent);
  // Shows the dialog modally; on OK the form's boxes hold the dialog's.
  bool Run();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* Box(const char* name, const std::string& text);

  slots::TeditFuseForm& form_;
  QLineEdit* fuse_edit1_;
  QLineEdit* fuse_edit2_;
};

}  // namespace rizozu::qt
