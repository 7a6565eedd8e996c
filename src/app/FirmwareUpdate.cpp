/*
 * Makes the window's update procedure: it fetches the session only when run and passes each
 * progress report to the window's UpdateStat.
 */
#include "app/FirmwareUpdate.h"

namespace rizozu {

FirmwareUpdateProcedure SessionFirmwareUpdate(std::function<ProgrammerSession&()> session) {
  return [session = std::move(session)](TForm1& window, const std::string& path) {
    return session().UpdateFirmware(path, [&window](int32_t position, int32_t maximum) {
      window.UpdateStat(position, maximum);
    });
  };
}

}  // namespace rizozu
