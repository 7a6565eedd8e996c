#pragma once
// The target devices of DEVICES.INI: the device list of a family, what choosing a device puts into
// the job record, and the look-up of a device by the identity word a slot carries.
#include <cstdint>
#include <string>
#include <vector>

#include "link/TData.h"
#include "platform/IniFile.h"
#include "slots/SlotOptions.h"

namespace rizozu::slots {

inline constexpr const char* kDeviceListHint =
    "Some devices have F and LF versions.\r\nMake sure you choose the correct one\r\nor you will "
    "get an ID mismatch";
inline constexpr const char* kDeviceListPopupItem = "Copy To Clipboard";

// The definitions file as it is on disk now; empty (no sections) when there is none.
class TDeviceDefinitions {
 public:
  TDeviceDefinitions() = default;
  explicit TDeviceDefinitions(platform::IniFile ini) : ini_(std::move(ini)) {}
  // DEVICES.INI in `program_folder`, its name matched without regard to case.
  static TDeviceDefinitions ReadFrom(const std::string& program_folder);
  static TDeviceDefinitions ReadFile(const std::string& path);

  // Section names in file order.
  std::vector<std::string> Names() const { return ini_.Sections(); }
  // Section names as the device list shows them: sorted.
  std::vector<std::string> SortedNames() const;
  const platform::IniFile& Ini() const { return ini_; }

 private:
  platform::IniFile ini_;
};

// The identity word's fields.
struct TDeviceIdFields {
  uint32_t Processor = 0;     // bits 31:28
  uint32_t Family = 0;        // bits 27:23
  uint32_t Series = 0;        // bits 21:16
  uint32_t Die = 0;           // bits 15:12
  uint32_t Revision = 0;      // bits 11:8
  uint32_t DeviceSelect = 0;  // bits 7:0
};
TDeviceIdFields DecodeDeviceId(uint32_t id);

// familyClick: fills the device list for the chosen family and applies the selected device.
void familyClick(TSlotControls& c, TData& data, const TDeviceDefinitions& devices,
                 bool loading_details = false);
// deviceListChange: applies the device the list shows to the job record.
void deviceListChange(TSlotControls& c, TData& data, const TDeviceDefinitions& devices,
                      bool loading_details = false);

// ClearUsefileClick ("Unload File"): no user page file; the device's default fuse words again.
void ClearUsefileClick(TSlotControls& c, TData& data, const TDeviceDefinitions& devices);

// Just before a slot is built: DeviceID, FlashSize and RowSize of data.DeviceName as the file
// holds them now (defaults "FFFF", 0 and 1).
void ReadDeviceForBuild(const TDeviceDefinitions& devices, TData& data);

// The name of the first section, in file order, whose DeviceID is `id` (case matters). When none
// is, the first whose DeviceID differs from `id` only in the silicon revision digit; else `id`.
std::string FindDeviceById(const TDeviceDefinitions& devices, const std::string& id);

// The text "Copy To Clipboard" puts on the clipboard: every device name, one per line.
std::string DeviceListClipboardText(const std::vector<std::string>& names);

}  // namespace rizozu::slots
