#include "qt/QtStartUpView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWindow>

namespace rizozu::qt {

void QtStartUpView::ShowSplash(const TsplashScreen& splash) {
  splash_ = std::make_unique<SplashWindow>(splash);
  splash_->show();
  // Paint it before the first read blocks the thread: wait until the window system shows it,
  // then draw it at once.
  QElapsedTimer waited;
  waited.start();
  while ((splash_->windowHandle() == nullptr || !splash_->windowHandle()->isExposed()) &&
         waited.elapsed() < 1000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  splash_->repaint();
  QCoreApplication::processEvents();
}

void QtStartUpView::HideSplash() {
  splash_.reset();
}

// What the task bar shows while the splash is up; Qt would append an application display name to
// every window title, so the main window keeps its own title alone.
void QtStartUpView::SetApplicationTitle(const std::string& title) {
  if (splash_) splash_->setWindowTitle(QString::fromStdString(title));
}

}  // namespace rizozu::qt
