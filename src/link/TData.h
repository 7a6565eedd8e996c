#pragma once
// The one job record the main window owns; the link fills in the firmware facts it reads from
// progsetting.ini, the slot builder and the window read and write the rest.
#include <array>
#include <cstdint>
#include <string>

namespace rizozu {

struct TData {
  std::string FlashFile;
  std::string UserRowFile;
  std::string DeviceName;
  std::string DeviceID;
  std::string Family;
  uint32_t FlashSize = 0;
  uint32_t RowSize = 0;
  std::string Fuse1;
  std::string Fuse2;
  bool MatchDeviceID = false;
  bool LockDevice = false;
  bool ProgramUserRow = false;
  uint8_t OptionFlags = 0;
  bool ProgrammerLocked = false;
  std::array<uint8_t, 8> FuseBytes{};
  std::array<int32_t, 3> SpeedCodes{1, 13, 26};
  std::string FirmwareFile;
  std::string FirmwareVersionText;
  std::string HardwareVersion;
};

}  // namespace rizozu
