#pragma once
// The dongles attached, for a front end to list and let the user pick one.
#include <string>
#include <vector>

#include "dongle/Dongle.h"

namespace rizozu {

// Those the backend named by `dongle` sees (as ProgrammerSession takes it: empty for
// RIZOZU_DONGLE or the real dongle). Throws std::invalid_argument for an unknown dongle.
std::vector<AttachedDongle> AttachedDongles(const std::string& dongle);

}  // namespace rizozu
