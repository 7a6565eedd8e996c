#pragma once
// TProgrammerTypeForm: the demonstration mode's choice of programmer type.
#include <cstdint>

#include "app/Controls.h"

namespace rizozu {

class TProgrammerTypeForm {
 public:
  std::string Caption = "Programmer Type";
  TControl Progs{.Caption = "Programmer",
                 .Items = {"Single Programmer: SAM-RV1100", "8-way Programmer: SAM-RV1800 ",
                           "Portable Programmer: SAM-WT310 (With LCD)"},
                 .ItemIndex = 0};
  TControl Button1{.Caption = "OK"};
  bool Closed = false;

  void Button1Click() { Closed = true; }
  // The chosen type, however the dialog was closed.
  uint8_t ChosenType() const {
    return static_cast<uint8_t>(Progs.ItemIndex < 0 ? 0 : Progs.ItemIndex);
  }
};

}  // namespace rizozu
