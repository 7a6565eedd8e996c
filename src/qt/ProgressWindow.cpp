/*
 * Builds a progress dialog that stays on top of other windows and is not modal, and copies the
 * caption, the two label texts and the bar range and position of a TForm1 into it on each Mirror
 * call. Close requests and key presses are ignored, so neither the title bar, close() nor Escape
 * dismisses it.
 */
#include "qt/ProgressWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include "qt/QtDialogs.h"

namespace rizozu::qt {

ProgressWindow::ProgressWindow()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint),
      label1_(new QLabel(this)),
      message_(new QLabel(this)),
      bar_(new QProgressBar(this)) {
  setObjectName(QStringLiteral("Form1"));
  setModal(false);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(10);
  setFont(font);
  label1_->setObjectName(QStringLiteral("Label1"));
  label1_->setWordWrap(true);
  message_->setObjectName(QStringLiteral("messageLabel"));
  bar_->setObjectName(QStringLiteral("MainProgress"));
  bar_->setTextVisible(false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 8);
  layout->addWidget(label1_);
  layout->addWidget(message_);
  layout->addWidget(bar_);
  setFixedSize(248, 110);
  // With no primary screen the dialog keeps its default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void ProgressWindow::Mirror(const TForm1& form) {
  setWindowTitle(QString::fromStdString(form.Caption));
  label1_->setText(ShownText(form.Label1.Caption));
  message_->setText(ShownText(form.messageLabel.Caption));
  // Max is raised to Min when it is smaller, so Min 10 and Max 5 give the empty range 10..10.
  bar_->setRange(form.MainProgress.Min, std::max(form.MainProgress.Max, form.MainProgress.Min));
  // The clamp uses the range the bar now holds, whose minimum never exceeds its maximum, as
  // std::clamp requires.
  bar_->setValue(std::clamp(form.MainProgress.Position, bar_->minimum(), bar_->maximum()));
}

// Only the end of the operation closes the window.
void ProgressWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event) {
  // Overriding this skips QDialog's own key handling, so Escape no longer rejects the dialog.
  event->ignore();
}

}  // namespace rizozu::qt
