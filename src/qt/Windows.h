#pragma once
// The splash window and the application-wide key filter of the hidden service functions.
#include <QObject>
#include <QWidget>
#include <functional>

#include "app/Rizozu.h"

namespace rizozu::qt {

class SplashWindow : public QWidget {
 public:
  explicit SplashWindow(const TsplashScreen& splash);
};

class QtStartUpView : public IStartUpView {
 public:
  void ShowSplash(const TsplashScreen& splash) override;
  void HideSplash() override;
  void SetApplicationTitle(const std::string& title) override;

 private:
  std::unique_ptr<SplashWindow> splash_;
};

// Every key press passes the form's hidden functions first; with Ctrl and Shift held it goes no
// further.
class ShortCutFilter : public QObject {
 public:
  ShortCutFilter(TMainForm& form, std::function<void()> after);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TMainForm& form_;
  std::function<void()> after_;
};

}  // namespace rizozu::qt
