/*
 * Shows the two fuse texts of a TeditFuseForm in line edits and lets in only the characters its
 * FilterKey passes, whether typed or pasted. Typed keys are caught in eventFilter before the edit
 * sees them, and other edits are filtered afterwards in the textEdited handler. Run shows the
 * dialog modally and copies the boxes back into the form only on OK.
 */
#include "qt/EditFuseDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

namespace rizozu::qt {

// The boxes are made in the initialiser list, so they already hold the form's texts when the
// layout places them.
EditFuseDialog::EditFuseDialog(slots::TeditFuseForm& form, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint),
      form_(form),
      fuse_edit1_(Box("fuseEdit1", form.fuseEdit1)),
      fuse_edit2_(Box("fuseEdit2", form.fuseEdit2)) {
  setObjectName(QStringLiteral("editFuseForm"));
  setWindowTitle(QString::fromLatin1(slots::TeditFuseForm::Caption));
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QString::fromLatin1(slots::TeditFuseForm::Label1), this), 0, 0);
  layout->addWidget(new QLabel(QString::fromLatin1(slots::TeditFuseForm::Prefix), this), 0, 1);
  layout->addWidget(fuse_edit1_, 0, 2);
  layout->addWidget(new QLabel(QString::fromLatin1(slots::TeditFuseForm::Label2), this), 1, 0);
  layout->addWidget(new QLabel(QString::fromLatin1(slots::TeditFuseForm::Prefix), this), 1, 1);
  layout->addWidget(fuse_edit2_, 1, 2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons, 2, 0, 1, 3);
}

QLineEdit* EditFuseDialog::Box(const char* name, const std::string& text) {
  auto* box = new QLineEdit(QString::fromStdString(text), this);
  box->setObjectName(QString::fromLatin1(name));
  box->setMaxLength(static_cast<int>(slots::TeditFuseForm::MaxLength));
  // The dialog filters events for both boxes, which is why eventFilter identifies them by pointer.
  box->installEventFilter(this);
  // Pasted text goes through the same filter as typed keys.
  connect(box, &QLineEdit::textEdited, this, [box](const QString& edited) {
    std::string kept;
    for (const QChar c : edited) {
      const char key = slots::TeditFuseForm::FilterKey(static_cast<char>(c.toLatin1()));
      // Non-ASCII characters are dropped whatever FilterKey would return for their toLatin1 byte.
      if (key != '\0' && c.unicode() < 0x80) kept += key;
    }
    const QString shown = QString::fromStdString(kept);
    // setText does not emit textEdited, so replacing the text here does not re-enter this handler,
    // and text with nothing removed is left alone.
    if (shown != edited) box->setText(shown);
  });
  return box;
}

bool EditFuseDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || (watched != fuse_edit1_ && watched != fuse_edit2_)) {
    return QDialog::eventFilter(watched, event);
  }
  auto* key_event = static_cast<QKeyEvent*>(event);
  const QString text = key_event->text();
  // Keys that give no character (Delete, the arrows, Enter) keep their editing meaning.
  if (text.isEmpty() || key_event->key() == Qt::Key_Return || key_event->key() == Qt::Key_Enter ||
      key_event->key() == Qt::Key_Escape || (key_event->modifiers() & Qt::ControlModifier)) {
    return false;
  }
  const QChar typed = text.front();
  const char key = typed.unicode() < 0x80
                       ? slots::TeditFuseForm::FilterKey(static_cast<char>(typed.toLatin1()))
                       : '\0';
  // FilterKey's result, which may differ from the typed character, is inserted in the key's place,
  // and the key is consumed even when nothing is inserted.
  if (key != '\0') static_cast<QLineEdit*>(watched)->insert(QString(QChar::fromLatin1(key)));
  return true;
}

bool EditFuseDialog::Run() {
  adjustSize();
  if (const QScreen* shown_on = screen(); shown_on != nullptr) {
    move(shown_on->availableGeometry().center() - rect().center());
  }
  // Cancelling or closing the dialog leaves the form's fields untouched.
  if (exec() != QDialog::Accepted) return false;
  form_.fuseEdit1 = fuse_edit1_->text().toStdString();
  form_.fuseEdit2 = fuse_edit2_->text().toStdString();
  return true;
}

}  // namespace rizozu::qt
