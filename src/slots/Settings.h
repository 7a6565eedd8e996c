#pragma once
// The job set-up in setting.ini and in profiles (.prj): one section, ProgSettings.
#include <string>

#include "link/TData.h"
#include "platform/IniFile.h"
#include "slots/Devices.h"
#include "slots/SlotOptions.h"
#include "slots/SlotQuestions.h"

namespace rizozu::slots {

inline constexpr const char* kSettingsSection = "ProgSettings";
inline constexpr const char* kSettingsSaveError = "Error creating Settings File\r\r";
inline constexpr const char* kProfileFilter = "PRJ|*.prj|All Files|*.*";
inline constexpr const char* kProfileExtension = "prj";

// What applying a set-up needs besides the controls and the job record.
struct TSettingsContext {
  const TDeviceDefinitions& Devices;
  std::string ProgramFolder;  // LastFolder of the built-in set-up
  std::string DataFolder;     // where the user page file is converted to
  TLinkTuning& Link;
};

// The set-up as the keys of a settings file, in their order.
platform::IniFile SettingsFrom(const TSlotControls& c, const TData& data,
                               platform::IniFile ini = {});

// Writes the set-up into `path` (an existing file keeps its other content). The file is replaced
// whole or not at all; on failure "Error creating Settings File\r\r" is shown and false returned.
bool SaveSettings(const std::string& path, const TSlotControls& c, const TData& data,
                  ISlotQuestions& questions);

// Applies a settings file, or the built-in set-up when `path` does not exist. A user page file
// that cannot be converted raises EISPException1 after the steps before it were applied.
void LoadSettings(const std::string& path, TSlotControls& c, TData& data,
                  const TSettingsContext& context);
// The built-in set-up.
void ApplyDefaultSettings(TSlotControls& c, TData& data, const TSettingsContext& context);
// Applies settings already read, key by key with the defaults of missing or unusable values.
void ApplySettings(const platform::IniFile& ini, TSlotControls& c, TData& data,
                   const TSettingsContext& context);

// SaveProfileClick and LoadProfileClick after their file dialogs.
bool SaveProfileClick(const std::string& path, TSlotControls& c, const TData& data,
                      ISlotQuestions& questions);
void LoadProfileClick(const std::string& path, TSlotControls& c, TData& data,
                      const TSettingsContext& context);

}  // namespace rizozu::slots
