#pragma once
// The main window's job controls as plain values, and the logic of their handlers. The window
// copies its controls into TSlotControls, calls a function, and shows the result.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/TData.h"
#include "platform/IniFile.h"

namespace rizozu::slots {

enum class TLabelColour { WindowText, Red };

struct TLabel {
  std::string Caption;
  TLabelColour Colour = TLabelColour::WindowText;
  friend bool operator==(const TLabel&, const TLabel&) = default;
};

inline constexpr int32_t kVoltageMin = 83;
inline constexpr int32_t kVoltageMax = 185;

inline constexpr const char* kOldErrorCodesHint =
    "Red Error Codes: 2- ICSP Entry Fail, 3- Data, 4- Code, 5- User ID, 6- Config, 7- Device ID, "
    "8- Count Limit Reached, 9- Programmer or Slot Empty";

// Form defaults are the values before any settings file is read.
struct TSlotControls {
  // Device.
  int32_t family = 0;  // the "ARM Family" index; -1 no item
  std::vector<std::string> deviceListItems;
  int32_t deviceListIndex = -1;
  std::string deviceListText;
  int32_t SamDevice = 0;
  bool matchDeviceIDEnabled = true;
  std::string SpinEdit1Hint;

  // Files.
  std::string Edit1;  // file name part of the flash file
  std::string LastFolder;

  // NVM user row panel.
  std::string Edit2;  // file name part of the user page file
  std::string fuseLabel1;
  std::string fuseLabel2;
  TLabel Label23{"Default Fuses", TLabelColour::WindowText};
  TLabel Label24{"", TLabelColour::Red};

  // Slot options.
  bool lockDevice = true;
  bool matchDeviceID = false;
  bool progUserID = false;
  bool progUserIDEnabled = true;
  bool limitPrograms = false;
  bool Label7Enabled = false;
  bool ProgCountEnabled = false;
  int32_t ProgCount = 10;  // 1..65535
  bool lockProgrammer1 = false;
  bool lockProgrammer1Enabled = false;
  int32_t SpinEdit1 = 10;  // LED error repeat, 0..255
  int32_t TrackBar1 = kVoltageMax;
  int32_t TrackBar1Min = kVoltageMin;
  std::string vcc = "3.63";
  int32_t progSpeed1 = 1;  // 0 Fastest, 1 Standard, 2 Slower

  // Link tuning (hidden controls).
  int32_t ComboBox1 = 1;
  int32_t DataFlashDel = 40;  // 1..255 ms
  int32_t HalfDelay = 10;     // 1..255 ms

  // Values without a control.
  bool ResetPulse = false;
  bool EraseDeviceSize = false;
  bool EraseWholeSlot = false;
  bool VDD1st = true;
  bool PP_Led_on = false;
  bool e2_skipFF = false;
};

// The waits and clock the programmer link takes from the hidden tuning controls.
struct TLinkTuning {
  int32_t ClockDivisor = 23;
  int32_t PostWriteWait = 40;
  int32_t HalfPageWait = 15;
};

// lockDeviceClick, matchDeviceIDClick, progUserIDClick: the box into the job record.
void lockDeviceClick(const TSlotControls& c, TData& data);
void matchDeviceIDClick(const TSlotControls& c, TData& data);
void progUserIDClick(const TSlotControls& c, TData& data);

// limitProgramsClick: the count limit's label, ProgCount and "Lock Programmer" follow the box.
void limitProgramsClick(TSlotControls& c);

// The voltage text of a bar position: position x 0.0196 V with two decimals ("2.25" for 115).
std::string VoltageText(int32_t position);
// TrackBar1Change: a new bar position (held within the bar's bounds) and its text in vcc.
void TrackBar1Change(TSlotControls& c, int32_t position);
// vccChange: a text set into vcc moves the bar to the rounded text / 0.0196; a text that is no
// number leaves the bar where it is.
void vccChange(TSlotControls& c, const std::string& text);
// A new lower bound of the bar (a device's MIN_VOLTAGE); a position below it rises to it.
void SetVoltageMinimum(TSlotControls& c, int32_t minimum);

// ComboBox1Change: the link's clock divisor of a loader speed entry.
int32_t ClockDivisorFor(int32_t combo_index);
void ComboBox1Change(TSlotControls& c, int32_t index, TLinkTuning& link);
void DataFlashDelChange(TSlotControls& c, int32_t value, TLinkTuning& link);
void HalfDelayChange(TSlotControls& c, int32_t value, TLinkTuning& link);

// Which option controls a programmer type shows.
struct TOptionVisibility {
  bool limitPrograms = true;
  bool Label7 = true;
  bool ProgCount = true;
  bool lockProgrammer1 = true;
  bool SpinEdit1 = true;
  bool Label6 = true;
  std::string Label7Caption = "Number of Programs";
  std::string Label18Caption = "Program Options";
};
TOptionVisibility OptionVisibilityFor(uint8_t programmer_type);

// The three speed codes (FASTEST, STANDARD, SLOW) of progsetting.ini in the program folder,
// defaults 1, 13 and 26.
void LoadSpeedCodes(const std::string& program_folder, TData& data);
// The same from a progsetting.ini already read.
void ReadSpeedCodes(const platform::IniFile& settings, TData& data);

// The speed code the header carries for the progSpeed1 entry.
int32_t SpeedCodeFor(int32_t speed_index, const TData& data);

}  // namespace rizozu::slots
