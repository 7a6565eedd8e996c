#pragma once
// The device names of the installation's DEVICES.INI, looked up by identity word as the window's
// program list shows them.
#include "link/ReadProgrammer.h"

namespace rizozu {

// A look-up that reads DEVICES.INI from the program folder on first use (FindDeviceById); an
// identity word it does not define is returned as it is.
DeviceLookup InstalledDeviceNames();

}  // namespace rizozu
