#pragma once
// The firmware update as the progress window runs it: over a programmer session, its progress
// going to the window's bar and its status texts to the window's message label (through the
// link's view).
#include <functional>

#include "app/ProgMain.h"
#include "app/ProgrammerSession.h"

namespace rizozu {

// `session` is asked for when the update runs, so the procedure can be made before the window
// that owns the session.
FirmwareUpdateProcedure SessionFirmwareUpdate(std::function<ProgrammerSession&()> session);

}  // namespace rizozu
