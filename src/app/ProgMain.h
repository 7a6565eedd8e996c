#pragma once
// TForm1: the progress window every long operation runs in. This unit holds what start-up needs:
// the window's data, its progress step and the firmware update run through a procedure that the
// firmware unit supplies.
#include <cstdint>
#include <functional>
#include <string>

#include "app/Controls.h"
#include "app/Dialogs.h"

namespace rizozu {

class TForm1;

// Replaces the programmer's firmware from `firmware_path`; a non-zero result means it failed.
// Raises EISPException1 or EFirmwareUpdate with a ready message.
using FirmwareUpdateProcedure =
    std::function<int32_t(TForm1& window, const std::string& firmware_path)>;

class TForm1 {
 public:
  TForm1(IDialogs& dialogs, FirmwareUpdateProcedure update);

  std::string Caption = "Update Programmer";
  bool Visible = false;
  TControl Label1{.Caption = "Window cannot be closed until operation finished"};
  TControl messageLabel;
  TControl MainProgress{.Min = 0, .Max = 100, .Position = 0};
  TControl BitBtn1{.Caption = "Close", .Visible = false};
  std::string FirmwareFile;  // relative to the program folder

  void UpdateStat(int32_t position, int32_t maximum);
  void SetStatus(const std::string& text);
  // The firmware update; true when it failed.
  bool execute();

 private:
  IDialogs& dialogs_;
  FirmwareUpdateProcedure update_;
};

}  // namespace rizozu
