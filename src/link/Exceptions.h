#pragma once
#include <stdexcept>
#include <string>

namespace rizozu {

// A programmer operation failed; the message is ready to show.
class EISPException1 : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The programmer must get new firmware; the caller offers the update.
class EFirmwareUpdate : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace rizozu
