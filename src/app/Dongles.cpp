/*
 * Forwards a front end's request for the attached dongles to ListAttachedDongles, unchanged.
 */
#include "app/Dongles.h"

namespace rizozu {

std::vector<AttachedDongle> AttachedDongles(const std::string& dongle) {
  return ListAttachedDongles(dongle);
}

}  // namespace rizozu
