#pragma once
// TsplashScreen: shown while the programmer is first read.
#include "app/Controls.h"

namespace rizozu {

struct TsplashScreen {
  static constexpr int32_t kWidth = 320;
  static constexpr int32_t kHeight = 222;
  TControl Panel1{.Caption = "Reading Programmer... Please Wait"};
  TControl Label1{.Caption = "Lorvi Darovirera Rizozu"};
};

}  // namespace rizozu
