/*
 * Runs start-up in order: splash and title, then the main window's creation and first read through
 * its dispatcher. FormShow runs only when neither ClosingDown nor Closed was set.
 */
#include "app/Rizozu.h"

namespace rizozu {

bool StartApplication(TMainForm& form, IStartUpView& view) {
  const TsplashScreen splash;
  view.ShowSplash(splash);
  view.SetApplicationTitle(kApplicationTitle);
  form.Dispatch([&] { form.FormCreate(); });
  form.Dispatch([&] { form.RunFirstRead(); });
  view.HideSplash();
  if (form.ClosingDown || form.Closed) return false;
  form.Dispatch([&] { form.FormShow(); });
  return true;
}

}  // namespace rizozu
