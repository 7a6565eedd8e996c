#pragma once
// The window layer's part of start-up: the splash window and the application title.
#include <memory>
#include <string>

#include "app/Rizozu.h"
#include "qt/SplashWindow.h"

namespace rizozu::qt {

class QtStartUpView : public IStartUpView {
 public:
  void ShowSplash(const TsplashScreen& splash) override;
  void HideSplash() override;
  void SetApplicationTitle(const std::string& title) override;

 private:
  std::unique_ptr<SplashWindow> splash_;
};

}  // namespace rizozu::qt
