/*
 * Change handlers that copy control state into the job record or the link tuning, and helpers for
 * the voltage, the clock divisor, which options are shown, and speed codes. A voltage position
 * converts to volts at 0.0196 per step and stays between a device minimum and kVoltageMax. Speed
 * codes come from the AppSetting section of progsetting.ini, with defaults of 1, 13 and 26.
 */
#include "slots/SlotOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "link/ProgrammerGeometry.h"
#include "platform/Files.h"
#include "platform/IniFile.h"

namespace rizozu::slots {

void lockDeviceClick(const TSlotControls& c, TData& data) {
  data.LockDevice = c.lockDevice;
}

void matchDeviceIDClick(const TSlotControls& c, TData& data) {
  data.MatchDeviceID = c.matchDeviceID;
}

void progUserIDClick(const TSlotControls& c, TData& data) {
  // The user row is programmed only when the box is both enabled and ticked.
  data.ProgramUserRow = c.progUserIDEnabled && c.progUserID;
}

void limitProgramsClick(TSlotControls& c) {
  // Turning the limit off also disables and unticks the programmer lock.
  c.Label7Enabled = c.ProgCountEnabled = c.lockProgrammer1Enabled = c.limitPrograms;
  if (!c.limitPrograms) c.lockProgrammer1 = false;
}

std::string VoltageText(int32_t position) {
  char text[32];
  // For example, 255 gives 4.998, shown as "5.00", and 200 gives "3.92".
  std::snprintf(text, sizeof text, "%.2f", position * 0.0196);
  return text;
}

void TrackBar1Change(TSlotControls& c, int32_t position) {
  // std::clamp needs the lower bound not to be above the upper one; SetVoltageMinimum caps
  // TrackBar1Min at kVoltageMax to keep that true.
  c.TrackBar1 = std::clamp(position, c.TrackBar1Min, kVoltageMax);
  c.vcc = VoltageText(c.TrackBar1);
}

void vccChange(TSlotControls& c, const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double volts = std::strtod(begin, &end);
  // The whole text must be a finite number, otherwise nothing changes: "3.3" is accepted, while
  // "3.3V" and "" are ignored.
  if (end == begin || *end != '\0' || !std::isfinite(volts)) return;
  // For example, 3.3 V gives 168.37, which rounds to position 168.
  const double position = std::round(volts / 0.0196);
  // The clamp keeps the conversion to int32 defined for very large inputs.
  TrackBar1Change(c, static_cast<int32_t>(std::clamp(position, -1e6, 1e6)));
}

void SetVoltageMinimum(TSlotControls& c, int32_t minimum) {
  c.TrackBar1Min = std::min(minimum, kVoltageMax);
  // Moves the current position into the new range.
  TrackBar1Change(c, c.TrackBar1);
}

// Any index other than 0 to 3, including -1, gives the slowest divisor, 250.
int32_t ClockDivisorFor(int32_t combo_index) {
  switch (combo_index) {
    case 0:
      return 5;
    case 1:
      return 23;
    case 2:
      return 47;
    case 3:
      return 99;
    default:
      return 250;
  }
}

void ComboBox1Change(TSlotControls& c, int32_t index, TLinkTuning& link) {
  c.ComboBox1 = index;
  link.ClockDivisor = ClockDivisorFor(index);
}

void DataFlashDelChange(TSlotControls& c, int32_t value, TLinkTuning& link) {
  c.DataFlashDel = value;
  link.PostWriteWait = value;
}

void HalfDelayChange(TSlotControls& c, int32_t value, TLinkTuning& link) {
  c.HalfDelay = value;
  link.HalfPageWait = value;
}

TOptionVisibility OptionVisibilityFor(uint8_t programmer_type) {
  TOptionVisibility v;
  if (programmer_type != kProgrammerSingle) v.Label18Caption = "Program Slot Options";
  if (programmer_type == kProgrammer8Way) v.Label7Caption = "Number of Programs/slot";
  // Count limit and lock are hidden for every programmer type other than single and 8-way.
  if (programmer_type != kProgrammerSingle && programmer_type != kProgrammer8Way) {
    v.limitPrograms = v.Label7 = v.ProgCount = v.lockProgrammer1 = false;
  }
  if (programmer_type == kProgrammerPortable) v.SpinEdit1 = v.Label6 = false;
  return v;
}

void LoadSpeedCodes(const std::string& program_folder, TData& data) {
  platform::IniFile settings;
  settings.Load(platform::FindFileNoCase(program_folder, "progsetting.ini"));
  ReadSpeedCodes(settings, data);
}

void ReadSpeedCodes(const platform::IniFile& settings, TData& data) {
  const char* keys[] = {"FASTEST", "STANDARD", "SLOW"};
  const int32_t defaults[] = {1, 13, 26};
  for (size_t i = 0; i < 3; ++i) {
    // Each value is clamped into the int32 range before narrowing.
    data.SpeedCodes[i] = static_cast<int32_t>(std::clamp<int64_t>(
        settings.ReadInteger("AppSetting", keys[i], defaults[i]), INT32_MIN, INT32_MAX));
  }
}

// Index 0 is the fastest and index 2 the slowest; any other index, including -1, gives the
// standard code.
int32_t SpeedCodeFor(int32_t speed_index, const TData& data) {
  switch (speed_index) {
    case 0:
      return data.SpeedCodes[0];
    case 2:
      return data.SpeedCodes[2];
    default:
      return data.SpeedCodes[1];
  }
}

}  // namespace rizozu::slots
