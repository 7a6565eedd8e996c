#pragma once
// The splash window shown while the first read runs.
#include <QWidget>

#include "app/splash.h"

namespace rizozu::qt {

class SplashWindow : public QWidget {
 public:
  explicit SplashWindow(const TsplashScreen& splash);
};

}  // namespace rizozu::qt
