/*
 * Reads the device definitions file, builds the sorted device list and copies the chosen device's
 * fuse words, identity text, flash size and row size into the job record. familyClick fills the
 * list and picks an index; deviceListChange then reads that name's section and calls the lock,
 * match and user-row handlers so the job record follows the controls. ReadDeviceForBuild re-reads
 * only the identity and sizes just before a build, with a different row-size default. The identity
 * word can be split into bit fields, and a device can be found from an identity text read from a
 * slot.
 */
#include "slots/Devices.h"

#include <algorithm>

#include "platform/Files.h"

namespace rizozu::slots {

namespace {

// Row size used when deviceListChange applies a device that has no RowSize key.
constexpr int64_t kDefaultRowSize = 256;
// Row size used by ReadDeviceForBuild for a device with no RowSize key, so the two paths can give
// different sizes for the same section.
constexpr int64_t kBuildRowSize = 1;
// The identity text's digit that holds the silicon revision (bits 11:8).
constexpr size_t kRevisionDigit = 5;

// Any value that does not fit is turned into 0: -5 gives 0, 3000000000 gives 0, and 262144 stays
// 262144.
uint32_t ToSize(int64_t value) {
  return value < 0 || value > INT32_MAX ? 0U : static_cast<uint32_t>(value);
}

// Only 8-character texts can match, and every position but kRevisionDigit must be equal:
// "12345678" and "12345A78" match, while "FFFF" never matches anything.
bool SameExceptRevision(const std::string& a, const std::string& b) {
  if (a.size() != 8 || b.size() != 8) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i != kRevisionDigit && a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

TDeviceDefinitions TDeviceDefinitions::ReadFrom(const std::string& program_folder) {
  return ReadFile(platform::FindFileNoCase(program_folder, "DEVICES.INI"));
}

TDeviceDefinitions TDeviceDefinitions::ReadFile(const std::string& path) {
  platform::IniFile ini;
  ini.Load(path);
  return TDeviceDefinitions(std::move(ini));
}

// std::sort compares the names byte by byte, so upper-case names come before lower-case ones.
std::vector<std::string> TDeviceDefinitions::SortedNames() const {
  std::vector<std::string> names = Names();
  std::sort(names.begin(), names.end());
  return names;
}

// Each field is shifted down and masked, and bit 22 belongs to no field; for example, 0x12345678
// gives Processor 1, Family 4, Series 0x34, Die 5, Revision 6 and DeviceSelect 0x78.
TDeviceIdFields DecodeDeviceId(uint32_t id) {
  return {.Processor = id >> 28,
          .Family = (id >> 23) & 0x1FU,
          .Series = (id >> 16) & 0x3FU,
          .Die = (id >> 12) & 0xFU,
          .Revision = (id >> 8) & 0xFU,
          .DeviceSelect = id & 0xFFU};
}

void familyClick(TSlotControls& c, TData& data, const TDeviceDefinitions& devices,
                 bool loading_details) {
  c.SpinEdit1Hint = kOldErrorCodesHint;
  c.matchDeviceIDEnabled = true;
  // Only family 0 rebuilds the list. The index comes from SamDevice when it is in range, otherwise
  // 0, or -1 for an empty list: with 3 names and SamDevice 5, the index is 0.
  if (c.family == 0) {
    data.Family = "0";
    c.deviceListItems = devices.SortedNames();
    const auto count = static_cast<int32_t>(c.deviceListItems.size());
    c.deviceListIndex =
        count == 0 ? -1 : (c.SamDevice >= 0 && c.SamDevice < count ? c.SamDevice : 0);
  }
  deviceListChange(c, data, devices, loading_details);
}

void deviceListChange(TSlotControls& c, TData& data, const TDeviceDefinitions& devices,
                      bool loading_details) {
  // An index outside the list gives an empty name, and the reads below are then made with that
  // empty section name.
  const bool chosen =
      c.deviceListIndex >= 0 && c.deviceListIndex < static_cast<int32_t>(c.deviceListItems.size());
  const std::string name = chosen ? c.deviceListItems[static_cast<size_t>(c.deviceListIndex)] : "";
  data.DeviceName = name;
  c.deviceListText = name;
  const platform::IniFile& ini = devices.Ini();
  data.Fuse1 = ini.ReadString(name, "Fuse1", "D8E0C7FF");
  data.Fuse2 = ini.ReadString(name, "Fuse2", "FFFFFC5D");
  data.DeviceID = ini.ReadString(name, "DeviceID", "FFFF");
  data.FlashSize = ToSize(ini.ReadInteger(name, "FlashSize", 0));
  data.RowSize = ToSize(ini.ReadInteger(name, "RowSize", kDefaultRowSize));
  // MIN_VOLTAGE is clamped into the int32 range before narrowing; SetVoltageMinimum then caps it
  // at kVoltageMax and moves the voltage position into the new range.
  SetVoltageMinimum(
      c, static_cast<int32_t>(std::clamp<int64_t>(ini.ReadInteger(name, "MIN_VOLTAGE", kVoltageMin),
                                                  INT32_MIN, INT32_MAX)));
  // When settings are being applied, the fuse labels and the user page choice are kept; a choice
  // made by hand drops the user page file and shows the default fuses again.
  if (!loading_details) {
    c.fuseLabel1 = data.Fuse1;
    c.fuseLabel2 = data.Fuse2;
    c.Label23 = {"Default Fuses", TLabelColour::WindowText};
    c.Label24.Caption.clear();
    c.Edit2.clear();
    data.UserRowFile.clear();
    c.progUserID = false;
    data.ProgramUserRow = false;
  }
  // These copy the lock, match and user-row controls into the job record; because progUserID may
  // have just been cleared, ProgramUserRow ends up false in that case.
  lockDeviceClick(c, data);
  matchDeviceIDClick(c, data);
  progUserIDClick(c, data);
  // The index is remembered so that the next familyClick shows the same device again.
  if (c.family == 0) c.SamDevice = c.deviceListIndex;
}

void ClearUsefileClick(TSlotControls& c, TData& data, const TDeviceDefinitions& devices) {
  c.Edit2.clear();
  data.UserRowFile.clear();
  data.ProgramUserRow = false;
  // loading_details defaults to false here, so deviceListChange also resets the fuse labels to the
  // device's defaults.
  deviceListChange(c, data, devices);
}

// Reads from the section named by data.DeviceName, not from the list selection.
void ReadDeviceForBuild(const TDeviceDefinitions& devices, TData& data) {
  const platform::IniFile& ini = devices.Ini();
  data.DeviceID = ini.ReadString(data.DeviceName, "DeviceID", "FFFF");
  data.FlashSize = ToSize(ini.ReadInteger(data.DeviceName, "FlashSize", 0));
  data.RowSize = ToSize(ini.ReadInteger(data.DeviceName, "RowSize", kBuildRowSize));
}

// The first pass looks for an exact match in file order and collects every DeviceID; a missing key
// reads as "FFFFFFFF". Only when there is no exact match does the revision-tolerant pass run, and
// if that finds nothing the id itself is returned.
std::string FindDeviceById(const TDeviceDefinitions& devices, const std::string& id) {
  const std::vector<std::string> names = devices.Names();
  std::vector<std::string> ids;
  ids.reserve(names.size());
  for (const std::string& name : names) {
    ids.push_back(devices.Ini().ReadString(name, "DeviceID", "FFFFFFFF"));
    if (ids.back() == id) return name;
  }
  // A part of another silicon revision reports the same word but for the revision digit.
  for (size_t i = 0; i < names.size(); ++i) {
    if (SameExceptRevision(ids[i], id)) return names[i];
  }
  return id;
}

// Each name, the last one included, is followed by CR LF; an empty list gives an empty text.
std::string DeviceListClipboardText(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += name + "\r\n";
  return text;
}

}  // namespace rizozu::slots
