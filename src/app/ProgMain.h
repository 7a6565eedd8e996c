#pragma once
// TForm1: the progress window every long operation runs in. It drives the programmer through the
// session for one operation (a write, a copy, an erase or the firmware update), shows its status
// and progress, and turns the link's failures into the messages its caller shows.
#include <cstdint>
#include <functional>
#include <string>

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "link/ProgramEntry.h"

namespace rizozu {

class TForm1;
class THexList;
class ProgrammerSession;

// Replaces the programmer's firmware from `firmware_path`; a non-zero result means it failed.
// Raises EISPException1 or EFirmwareUpdate with a ready message.
using FirmwareUpdateProcedure =
    std::function<int32_t(TForm1& window, const std::string& firmware_path)>;

constexpr const char* kProgrammerChanged =
    "Programmer has changed. Please use Read button before deleting or programming";
constexpr const char* kProgrammerTypeChanged =
    "Programmer type has changed. Please use Read button before Programming";
constexpr const char* kNeedsUpdateOrBattery =
    "Programmer needs Update or Flat Battery. Please use Read button before programming";

class TForm1 {
 public:
  TForm1(IDialogs& dialogs, FirmwareUpdateProcedure update);
  // A window for the operations on `session`'s programmer.
  TForm1(IDialogs& dialogs, ProgrammerSession& session);

  std::string Caption = "Update Programmer";
  bool Visible = false;
  TControl Label1{.Caption = "Window cannot be closed until operation finished"};
  TControl messageLabel;
  TControl MainProgress{.Min = 0, .Max = 100, .Position = 0};
  TControl BitBtn1{.Caption = "Close", .Visible = false};
  std::string FirmwareFile;  // relative to the program folder
  // The programmer type of the last list read; a write refuses another type.
  uint8_t ListedProgrammerType = 255;
  // Read the written pages back and compare them; a difference fails the write.
  bool Verify = false;

  void UpdateStat(int32_t position, int32_t maximum);
  void SetStatus(const std::string& text);
  // Writes `entry.PageCount` pages of `image` from `entry.StartPage` on. Raises EISPException1
  // with the message to show.
  bool LoadProgrammer(const THexList& image, const TProgramEntry& entry);
  // Reads the slots of `program_count` programs into the whole-unit file `file_name`; false
  // (and no file) when the programmer refused a read.
  bool CopyProgrammer(const std::string& file_name, int32_t program_count);
  // Erases the whole DataFlash. Raises EISPException1 with the message to show.
  bool EraseProgrammer();
  // The firmware update; true when it failed.
  bool execute();

 private:
  [[noreturn]] void Fail(const std::string& shown, const std::string& raised);

  IDialogs& dialogs_;
  FirmwareUpdateProcedure update_;
  ProgrammerSession* session_ = nullptr;
};

}  // namespace rizozu
