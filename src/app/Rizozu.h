#pragma once
// The program's main block: splash, the main window's creation and first read, and whether the
// main window is shown.
#include <string>

#include "app/mainVavezoz.h"
#include "app/splash.h"

namespace rizozu {

// The window layer's part of start-up.
class IStartUpView {
 public:
  virtual ~IStartUpView() = default;
  // Shows the splash window and lets it paint.
  virtual void ShowSplash(const TsplashScreen& splash) = 0;
  virtual void HideSplash() = 0;
  virtual void SetApplicationTitle(const std::string& title) = 0;
};

constexpr const char* kApplicationTitle = "VERO Duzizorore DEZ Irazur";

// Runs start-up up to the message loop: true when the main window is to be shown (its FormShow
// has then run); false when the application ends at once.
bool StartApplication(TMainForm& form, IStartUpView& view);

}  // namespace rizozu
