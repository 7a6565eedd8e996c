#include "app/DeviceNames.h"

#include <map>
#include <optional>

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"

namespace rizozu {

DeviceLookup InstalledDeviceNames() {
  return [names = std::optional<std::map<std::string, std::string>>()](
             const std::string& id_text) mutable {
    if (!names) {
      names.emplace();
      platform::IniFile ini;
      ini.Load(platform::FindFileNoCase(platform::ProgramFolder(), "DEVICES.INI"));
      for (const std::string& section : ini.Sections()) {
        names->emplace(ini.ReadString(section, "DeviceID", "FFFFFFFF"), section);
      }
    }
    const auto found = names->find(id_text);
    return found == names->end() ? id_text : found->second;
  };
}

}  // namespace rizozu
