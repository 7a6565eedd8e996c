#include "qt/QtStartUpView.h"

#include <QCoreApplication>

namespace rizozu::qt {

void QtStartUpView::ShowSplash(const TsplashScreen& splash) {
  splash_ = std::make_unique<SplashWindow>(splash);
  splash_->show();
  // Let it paint before the first read blocks the thread.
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
