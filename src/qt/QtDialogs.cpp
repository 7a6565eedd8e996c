/*
 * Implements the core's dialog interface with Qt: message boxes, file pickers, the programmer-type
 * chooser, the fuse editor, a find dialog that is not modal, the clipboard, the wait cursor, event
 * passes and opening documents. The mirror callback runs before message boxes and before each
 * event pass, so the windows show current control data. The find callback runs after Find Next has
 * written the dialog's fields back. MessageDlg shares wait_ with SetWaitCursor and lifts the wait
 * cursor while its box is open.
 */
#include "qt/QtDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/Rizozu.h"
#include "app/progSelect.h"
#include "qt/EditFuseDialog.h"

namespace rizozu::qt {

QString ShownText(const std::string& text) {
  QString shown = QString::fromStdString(text);
  // CRLF is replaced first so it becomes one newline, not two: "a\r\nb\rc" gives "a\nb\nc".
  shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return shown;
}

QString QtFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  // Parts are read as description and pattern pairs, and an odd last part is dropped:
  // "PRG|*.prg;*.bin|All|*.*" gives "PRG (*.prg *.bin);;All (*.*)". An empty string gives one part
  // and an empty result.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
  }
  return filters.join(QStringLiteral(";;"));
}

namespace {

// Links a core button flag, its Qt button and the result it returns; MessageDlg uses the table to
// build the buttons, pick the default and map the click back.
struct ButtonMap {
  TMsgDlgBtn button;
  QMessageBox::StandardButton qt;
  TModalResult result;
};

constexpr ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, TModalResult::mrYes},
    {mbNo, QMessageBox::No, TModalResult::mrNo},
    {mbOK, QMessageBox::Ok, TModalResult::mrOk},
    {mbCancel, QMessageBox::Cancel, TModalResult::mrCancel},
    {mbAbort, QMessageBox::Abort, TModalResult::mrAbort},
    {mbRetry, QMessageBox::Retry, TModalResult::mrRetry},
    {mbIgnore, QMessageBox::Ignore, TModalResult::mrIgnore},
};

}  // namespace

TModalResult QtDialogs::MessageDlg(const std::string& text, TMsgDlgType type,
                                   TMsgDlgButtons buttons, TMsgDlgBtn default_button) {
  // The windows show the state the message speaks of (a finished operation's window is gone).
  if (mirror_) mirror_();
  // Parent() is null while the main window is disabled, so the box is then a top-level window.
  QMessageBox box(Parent());
  switch (type) {
    case TMsgDlgType::mtWarning:
      box.setIcon(QMessageBox::Warning);
      box.setWindowTitle(QStringLiteral("Warning"));
      break;
    case TMsgDlgType::mtError:
      box.setIcon(QMessageBox::Critical);
      box.setWindowTitle(QStringLiteral("Error"));
      break;
    case TMsgDlgType::mtInformation:
      box.setIcon(QMessageBox::Information);
      box.setWindowTitle(QStringLiteral("Information"));
      break;
    case TMsgDlgType::mtConfirmation:
      box.setIcon(QMessageBox::Question);
      box.setWindowTitle(QStringLiteral("Confirm"));
      break;
    // A custom message gets no icon, only the application title.
    case TMsgDlgType::mtCustom:
      box.setWindowTitle(QString::fromLatin1(kApplicationTitle));
      break;
  }
  box.setText(ShownText(text));
  QMessageBox::StandardButtons standard;
  for (const ButtonMap& map : kButtons) {
    // Flags that have no row in the table add no button.
    if (buttons & map.button) standard |= map.qt;
  }
  box.setStandardButtons(standard);
  for (const ButtonMap& map : kButtons) {
    // A default button with no row in the table sets no default.
    if (map.button == default_button) box.setDefaultButton(map.qt);
  }
  // The copy makes the cursor set after the box match the one restored before it, even if wait_
  // changes while the box runs.
  const bool waiting = wait_;
  if (waiting) QApplication::restoreOverrideCursor();
  const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
  if (waiting) QApplication::setOverrideCursor(Qt::WaitCursor);
  for (const ButtonMap& map : kButtons) {
    if (map.qt == clicked) return map.result;
  }
  // Escape on a box without Cancel: the safest choice the box offers.
  return (buttons & mbAbort) ? TModalResult::mrAbort : TModalResult::mrCancel;
}

void QtDialogs::ShowMessage(const std::string& text) {
  MessageDlg(text, TMsgDlgType::mtCustom, mbOK, mbOK);
}

void QtDialogs::MessageBox(const std::string& text, const std::string& title) {
  if (mirror_) mirror_();
  QMessageBox::information(Parent(), QString::fromStdString(title), ShownText(text));
}

std::optional<std::string> QtDialogs::OpenFile(const TFileDialog& dialog) {
  // An empty name means the picker was cancelled.
  const QString file = QFileDialog::getOpenFileName(
      Parent(), QString(), QString::fromStdString(dialog.InitialDir), QtFilter(dialog.Filter));
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}

std::optional<std::string> QtDialogs::SaveFile(const TFileDialog& dialog) {
  // A dialog instance is needed to set the default suffix, which the static save call does not
  // take.
  QFileDialog box(Parent(), QString(), QString::fromStdString(dialog.InitialDir),
                  QtFilter(dialog.Filter));
  box.setAcceptMode(QFileDialog::AcceptSave);
  box.setDefaultSuffix(QString::fromStdString(dialog.DefaultExt));
  if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return std::nullopt;
  return box.selectedFiles().front().toStdString();
}

void QtDialogs::ShowProgrammerType(TProgrammerTypeForm& form) {
  // Unlike the message boxes, this uses parent_ directly, even while the main window is disabled.
  QDialog dialog(parent_, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint);
  dialog.setWindowTitle(QString::fromStdString(form.Caption));
  auto* layout = new QVBoxLayout(&dialog);
  auto* group = new QGroupBox(QString::fromStdString(form.Progs.Caption), &dialog);
  auto* group_layout = new QVBoxLayout(group);
  // The group lives on the stack until the selection is read below, and it is exclusive, so at
  // most one radio is checked.
  QButtonGroup buttons;
  for (size_t i = 0; i < form.Progs.Items.size(); ++i) {
    auto* radio = new QRadioButton(QString::fromStdString(form.Progs.Items[i]), group);
    radio->setObjectName(QStringLiteral("Progs%1").arg(i));
    // An ItemIndex outside the list leaves every radio unchecked.
    radio->setChecked(static_cast<int32_t>(i) == form.Progs.ItemIndex);
    buttons.addButton(radio, static_cast<int>(i));
    group_layout->addWidget(radio);
  }
  layout->addWidget(group);
  auto* ok = new QPushButton(QString::fromStdString(form.Button1.Caption), &dialog);
  ok->setObjectName(QStringLiteral("Button1"));
  ok->setDefault(true);
  layout->addWidget(ok, 0, Qt::AlignRight);
  // Capturing by reference is sound because exec blocks until the dialog closes; Button1Click runs
  // before the dialog is accepted.
  QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
    form.Button1Click();
    dialog.accept();
  });
  dialog.exec();
  // The selection counts however the dialog was closed.
  form.Progs.ItemIndex = buttons.checkedId() < 0 ? 0 : buttons.checkedId();
}

bool QtDialogs::ShowEditFuses(slots::TeditFuseForm& form) {
  EditFuseDialog dialog(form, parent_);
  return dialog.Run();
}

void QtDialogs::ShowFindDialog(TFindDialog& data) {
  // The QPointer turns null once the dialog closes and deletes itself, so a later call builds a
  // new one. A live dialog is only moved and raised, and keeps the text typed in it.
  if (find_dialog_) {
    find_dialog_->move(data.Left, data.Top);
    find_dialog_->show();
    find_dialog_->raise();
    find_dialog_->activateWindow();
    return;
  }
  auto* dialog = new QDialog(parent_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setObjectName(QStringLiteral("FindDialog1"));
  dialog->setWindowTitle(QStringLiteral("Find"));
  dialog->setModal(false);
  auto* text = new QLineEdit(QString::fromStdString(data.FindText), dialog);
  text->setObjectName(QStringLiteral("FindText"));
  auto* whole = new QCheckBox(QStringLiteral("Match &whole word only"), dialog);
  whole->setObjectName(QStringLiteral("WholeWord"));
  auto* match = new QCheckBox(QStringLiteral("Match &case"), dialog);
  match->setObjectName(QStringLiteral("MatchCase"));
  auto* next = new QPushButton(QStringLiteral("&Find Next"), dialog);
  next->setObjectName(QStringLiteral("FindNext"));
  next->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("Fi&nd what:"), dialog);
  label->setBuddy(text);
  row->addWidget(label);
  row->addWidget(text, 1);
  row->addWidget(next);
  auto* boxes = new QHBoxLayout;
  boxes->addWidget(whole);
  boxes->addWidget(match);
  boxes->addStretch(1);
  boxes->addWidget(cancel);
  auto* layout = new QVBoxLayout(dialog);
  layout->addLayout(row);
  layout->addLayout(boxes);
  // The lambda writes into data on every click, so data must outlive the dialog.
  QObject::connect(next, &QPushButton::clicked, dialog, [this, &data, text, whole, match] {
    data.FindText = text->text().toStdString();
    data.WholeWord = whole->isChecked();
    data.MatchCase = match->isChecked();
    if (find_) find_();
  });
  // With WA_DeleteOnClose, closing also deletes the dialog.
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);
  find_dialog_ = dialog;
  dialog->move(data.Left, data.Top);
  dialog->show();
  text->setFocus();
}

void QtDialogs::SetClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

void QtDialogs::SetWaitCursor(bool wait) {
  // Qt stacks override cursors, so repeated calls with the same value must push or pop only once.
  if (wait == wait_) return;
  wait_ = wait;
  if (wait) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void QtDialogs::ProcessMessages() {
  if (mirror_) mirror_();
  QCoreApplication::processEvents();
}

int32_t QtDialogs::OpenDocument(const std::string& path) {
  const QString file = QString::fromStdString(path);
  // Existence is checked first so a missing file gets its own code; any other failure of openUrl
  // is reported as no association.
  if (!QFileInfo::exists(file)) return kDocumentFileNotFound;
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file))) return kDocumentNoAssociation;
  return kDocumentOpened;
}

}  // namespace rizozu::qt
