#include "app/DeviceNames.h"

#include <memory>

#include "platform/Folders.h"
#include "slots/Devices.h"

namespace rizozu {

DeviceLookup InstalledDeviceNames() {
  // Read once: the installation's files do not change while the application runs.
  return
      [devices = std::shared_ptr<slots::TDeviceDefinitions>()](const std::string& id_text) mutable {
        if (!devices) {
          devices = std::make_shared<slots::TDeviceDefinitions>(
              slots::TDeviceDefinitions::ReadFrom(platform::ProgramFolder()));
        }
        return slots::FindDeviceById(*devices, id_text);
      };
}

}  // namespace rizozu
