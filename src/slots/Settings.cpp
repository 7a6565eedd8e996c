/*
 * Turns the slot controls and the job record into the keys of the ProgSettings section, and turns
 * those keys back into controls. Saving reads any existing file first, so its other sections and
 * keys survive, then writes this section's keys and saves the whole file. Loading applies either
 * the built-in set-up or the file's keys through the same click and change handlers the controls
 * use, so the job record and link tuning follow along. The device is chosen first, because
 * deviceListChange resets the fuse labels, the user page choice and the voltage minimum; the user
 * page file is loaded last.
 */
#include "slots/Settings.h"

#include <algorithm>
#include <filesystem>

#include "platform/Files.h"
#include "slots/UserRow.h"

namespace rizozu::slots {

namespace {

// Cuts whatever FileNamePart returns off the end and keeps the trailing separator: if it gives
// "a.hex", then "C:\jobs\a.hex" becomes "C:\jobs\"; an empty path stays empty.
std::string FolderOf(const std::string& path) {
  return path.substr(0, path.size() - platform::FileNamePart(path).size());
}

// An integer key within a control's range; a value outside it gives the control's nearest bound.
int32_t ReadClamped(const platform::IniFile& ini, const char* key, int64_t fallback, int32_t low,
                    int32_t high) {
  // The clamp is done in 64 bits before narrowing: ProgCount 70000 gives 65535, and 0 gives 1.
  return static_cast<int32_t>(
      std::clamp<int64_t>(ini.ReadInteger(kSettingsSection, key, fallback), low, high));
}

// A list selection: a value naming no entry selects none.
int32_t ReadIndex(const platform::IniFile& ini, const char* key, int64_t fallback, int32_t count) {
  // With 8 entries, 7 selects the last one, while 8 or -3 give -1.
  const int64_t index = ini.ReadInteger(kSettingsSection, key, fallback);
  return index >= 0 && index < count ? static_cast<int32_t>(index) : -1;
}

void SelectDevice(TSlotControls& c, TData& data, const TSettingsContext& context, int32_t index) {
  const auto count = static_cast<int32_t>(c.deviceListItems.size());
  // Unlike ReadIndex, an index out of range falls back to the first device; -1 is used only when
  // the list is empty.
  c.deviceListIndex = index >= 0 && index < count ? index : (count > 0 ? 0 : -1);
  deviceListChange(c, data, context.Devices);
}

}  // namespace

platform::IniFile SettingsFrom(const TSlotControls& c, const TData& data, platform::IniFile ini) {
  const char* s = kSettingsSection;
  ini.WriteInteger(s, "PICFamily", c.family);
  // "Device" holds the list index, not the name, so it depends on the sorted order of the
  // definitions file.
  ini.WriteInteger(s, "Device", c.deviceListIndex);
  ini.WriteInteger(s, "SamDevice", c.SamDevice);
  ini.WriteString(s, "FlashFile", data.FlashFile);
  ini.WriteString(s, "UserRowFile", data.UserRowFile);
  ini.WriteBool(s, "LimitPrograms", c.limitPrograms);
  ini.WriteBool(s, "LockProgrammer", c.lockProgrammer1);
  ini.WriteInteger(s, "ProgCount", c.ProgCount);
  ini.WriteBool(s, "MatchDeviceID", c.matchDeviceID);
  ini.WriteBool(s, "LockDevice", c.lockDevice);
  ini.WriteInteger(s, "SPE", c.ComboBox1);
  ini.WriteInteger(s, "DEL", c.DataFlashDel);
  ini.WriteInteger(s, "DEL2", c.HalfDelay);
  ini.WriteInteger(s, "REPEAT", c.SpinEdit1);
  ini.WriteBool(s, "progUserId", c.progUserID);
  ini.WriteInteger(s, "Voltage", c.TrackBar1);
  ini.WriteBool(s, "ResetPulse", c.ResetPulse);
  // Both erase keys are always written as false, whatever the controls hold.
  ini.WriteBool(s, "EraseDeviceSize", false);
  ini.WriteBool(s, "EraseWholeSlot", false);
  ini.WriteBool(s, "VDD1st", c.VDD1st);
  ini.WriteBool(s, "PP_Led_on", c.PP_Led_on);
  ini.WriteBool(s, "e2_skipFF", c.e2_skipFF);
  ini.WriteInteger(s, "ProgSpeed", c.progSpeed1);
  return ini;
}

bool SaveSettings(const std::string& path, const TSlotControls& c, const TData& data,
                  ISlotQuestions& questions) {
  platform::IniFile existing;
  existing.Load(path);
  // The file is loaded and then saved back whole, so keys outside ProgSettings stay as they were.
  if (!SettingsFrom(c, data, std::move(existing)).Save(path)) {
    questions.Tell(TSlotBox::Error, "", kSettingsSaveError);
    return false;
  }
  return true;
}

void LoadSettings(const std::string& path, TSlotControls& c, TData& data,
                  const TSettingsContext& context) {
  std::error_code ec;
  // The error_code overload keeps a path that cannot be checked from throwing; such a path gets
  // the built-in set-up.
  if (!std::filesystem::is_regular_file(path, ec)) {
    ApplyDefaultSettings(c, data, context);
    return;
  }
  platform::IniFile ini;
  ini.Load(path);
  ApplySettings(ini, c, data, context);
}

void ApplyDefaultSettings(TSlotControls& c, TData& data, const TSettingsContext& context) {
  c.family = -1;
  // SamDevice 0 makes familyClick select the first sorted device.
  c.SamDevice = 0;
  c.family = 0;
  familyClick(c, data, context.Devices);
  SelectDevice(c, data, context, 0);

  data.FlashFile.clear();
  c.LastFolder = context.ProgramFolder;
  c.Edit1.clear();

  c.limitPrograms = false;
  limitProgramsClick(c);
  c.matchDeviceID = true;
  matchDeviceIDClick(c, data);
  // TrackBar1Change clamps this value to the minimum voltage of the device just chosen.
  TrackBar1Change(c, kVoltageMax);
  c.ProgCount = 5;
  c.ComboBox1 = 1;
  // Both change handlers also write the matching wait into the link tuning.
  DataFlashDelChange(c, 40, context.Link);
  HalfDelayChange(c, 20, context.Link);
  c.SpinEdit1 = 5;
  c.progUserID = false;
  progUserIDClick(c, data);
  c.ResetPulse = c.EraseDeviceSize = c.EraseWholeSlot = false;
  c.VDD1st = true;
  c.lockProgrammer1 = false;
  // This matches limitPrograms being off, and limitProgramsClick has already done the same.
  c.lockProgrammer1Enabled = false;
  c.PP_Led_on = false;
  c.lockDevice = false;
  lockDeviceClick(c, data);
  c.progSpeed1 = 1;
}

void ApplySettings(const platform::IniFile& ini, TSlotControls& c, TData& data,
                   const TSettingsContext& context) {
  const char* s = kSettingsSection;
  // The family group holds one entry; -1 and every other value select it.
  c.family = -1;
  // SamDevice must be read before familyClick, which uses it to restore the list index; the clamp
  // keeps any stored value within int32.
  c.SamDevice = static_cast<int32_t>(
      std::clamp<int64_t>(ini.ReadInteger(s, "SamDevice", 0), INT32_MIN, INT32_MAX));
  c.family = 0;
  familyClick(c, data, context.Devices);
  // c.family is always 0 here, so the stored SamDevice decides the device.
  SelectDevice(c, data, context, c.family == 0 ? c.SamDevice : 0);

  data.FlashFile = ini.ReadString(s, "FlashFile", "");
  data.UserRowFile = ini.ReadString(s, "UserRowFile", "");
  // These keys are read after SelectDevice, because deviceListChange clears UserRowFile.
  c.LastFolder = FolderOf(data.FlashFile);
  c.Edit1 = platform::FileNamePart(data.FlashFile);

  c.limitPrograms = ini.ReadBool(s, "LimitPrograms", false);
  limitProgramsClick(c);
  c.matchDeviceID = ini.ReadBool(s, "MatchDeviceID", true);
  matchDeviceIDClick(c, data);
  // Allowed ranges: ProgCount 1 to 65535, DEL and DEL2 1 to 255, REPEAT 0 to 255.
  c.ProgCount = ReadClamped(ini, "ProgCount", 5, 1, 65535);
  // ComboBox1 is set directly rather than through ComboBox1Change, so the link's clock divisor is
  // not changed here.
  c.ComboBox1 = ReadIndex(ini, "SPE", 1, 8);
  DataFlashDelChange(c, ReadClamped(ini, "DEL", 40, 1, 255), context.Link);
  HalfDelayChange(c, ReadClamped(ini, "DEL2", 20, 1, 255), context.Link);
  c.SpinEdit1 = ReadClamped(ini, "REPEAT", 5, 0, 255);
  // progUserIDClick sets ProgramUserRow only when the control is enabled.
  c.progUserID = ini.ReadBool(s, "progUserId", false);
  progUserIDClick(c, data);
  c.ResetPulse = ini.ReadBool(s, "ResetPulse", false);
  c.lockProgrammer1 = ini.ReadBool(s, "LockProgrammer", false);
  c.EraseDeviceSize = ini.ReadBool(s, "EraseDeviceSize", false);
  c.EraseWholeSlot = ini.ReadBool(s, "EraseWholeSlot", false);
  c.VDD1st = ini.ReadBool(s, "VDD1st", true);
  // The voltage is limited here only to the int32 range; TrackBar1Change then clamps it between
  // the device minimum set above and kVoltageMax.
  TrackBar1Change(c, ReadClamped(ini, "Voltage", 255, INT32_MIN, INT32_MAX));
  c.PP_Led_on = ini.ReadBool(s, "PP_Led_on", false);
  c.lockDevice = ini.ReadBool(s, "LockDevice", false);
  lockDeviceClick(c, data);
  c.e2_skipFF = ini.ReadBool(s, "e2_skipFF", false);
  c.progSpeed1 = ReadIndex(ini, "ProgSpeed", 1, 3);

  // If LoadUserRowFile throws, every step above stays applied and Edit2 is not set.
  if (!data.UserRowFile.empty()) {
    LoadUserRowFile(c, data, context.DataFolder);
    c.Edit2 = platform::FileNamePart(data.UserRowFile);
  }
}

bool SaveProfileClick(const std::string& path, TSlotControls& c, const TData& data,
                      ISlotQuestions& questions) {
  // LastFolder changes even when the save then fails.
  c.LastFolder = FolderOf(path);
  // A disabled user-row box is saved as unchecked, which agrees with ProgramUserRow.
  if (!c.progUserIDEnabled) c.progUserID = false;
  return SaveSettings(path, c, data, questions);
}

void LoadProfileClick(const std::string& path, TSlotControls& c, TData& data,
                      const TSettingsContext& context) {
  c.LastFolder = FolderOf(path);
  LoadSettings(path, c, data, context);
}

}  // namespace rizozu::slots
