/*
 * Holds the splash widget, the start-up view that owns it, and the Ctrl+Shift key filter.
 * ShowSplash creates the splash, shows it and runs one event pass. HideSplash destroys it, and
 * SetApplicationTitle titles it only while it exists. The filter sends Ctrl+Shift presses to the
 * form's shortcut handler and then calls its after callback.
 */
#include "qt/Windows.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace rizozu::qt {

SplashWindow::SplashWindow(const TsplashScreen& splash)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("splashScreen"));
  setFixedSize(TsplashScreen::kWidth, TsplashScreen::kHeight);
  setStyleSheet(
      QStringLiteral("QWidget#splashScreen { background: #1f4e79; }"
                     "QLabel { color: white; }"));
  auto* layout = new QVBoxLayout(this);
  auto* panel = new QLabel(QString::fromStdString(splash.Panel1.Caption), this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setAlignment(Qt::AlignCenter);
  panel->setWordWrap(true);
  panel->setFont(QFont(QStringLiteral("Arial"), 16, QFont::Bold));
  auto* label = new QLabel(QString::fromStdString(splash.Label1.Caption), this);
  label->setObjectName(QStringLiteral("Label1"));
  label->setAlignment(Qt::AlignCenter);
  label->setFont(QFont(QStringLiteral("Tahoma"), 16, QFont::Bold));
  layout->addStretch(1);
  layout->addWidget(label);
  layout->addWidget(panel);
  layout->addStretch(1);
  // With no primary screen the splash keeps its default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void QtStartUpView::ShowSplash(const TsplashScreen& splash) {
  // Assigning destroys any earlier splash.
  splash_ = std::make_unique<SplashWindow>(splash);
  splash_->show();
  // Let it paint before the first read blocks the thread.
  QCoreApplication::processEvents();
}

void QtStartUpView::HideSplash() {
  // Destroying the widget closes it; a second call does nothing.
  splash_.reset();
}

// What the task bar shows while the splash is up; Qt would append an application display name to
// every window title, so the main window keeps its own title alone.
void QtStartUpView::SetApplicationTitle(const std::string& title) {
  // With no splash shown, the title is dropped.
  if (splash_) splash_->setWindowTitle(QString::fromStdString(title));
}

ShortCutFilter::ShortCutFilter(TMainForm& form, std::function<void()> after)
    : form_(form), after_(std::move(after)) {}

bool ShortCutFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
    return QObject::eventFilter(watched, event);
  }
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool shift = key->modifiers().testFlag(Qt::ShiftModifier);
  const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
  // Without both Ctrl and Shift the event continues to its target.
  if (!shift || !ctrl) return false;
  // A key press arrives once as a shortcut check and once as the press: act on the press only.
  if (event->type() == QEvent::ShortcutOverride) return true;
  // Repeats and keys pressed while the form is Busy are consumed without calling the handler or
  // the after callback.
  if (key->isAutoRepeat() || form_.Busy) return true;
  TShortCutKey which = TShortCutKey::Other;
  // Keys other than F1 to F8 still reach the handler, as Other.
  switch (key->key()) {
    case Qt::Key_F1:
      which = TShortCutKey::F1;
      break;
    case Qt::Key_F2:
      which = TShortCutKey::F2;
      break;
    case Qt::Key_F3:
      which = TShortCutKey::F3;
      break;
    case Qt::Key_F4:
      which = TShortCutKey::F4;
      break;
    case Qt::Key_F5:
      which = TShortCutKey::F5;
      break;
    case Qt::Key_F6:
      which = TShortCutKey::F6;
      break;
    case Qt::Key_F7:
      which = TShortCutKey::F7;
      break;
    case Qt::Key_F8:
      which = TShortCutKey::F8;
      break;
    default:
      break;
  }
  bool handled = true;
  // The key is consumed unless the handler returns false.
  form_.Dispatch([&] { handled = form_.ApplicationEvents1ShortCut(which, shift, ctrl); });
  // It runs whether or not the handler took the key.
  if (after_) after_();
  return handled;
}

}  // namespace rizozu::qt
