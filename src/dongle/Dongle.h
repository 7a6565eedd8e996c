#pragma once
// The one table of dongle backends every front end reads: the real dongle and the virtual
// programmer side by side.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/FtdiApi.h"

namespace rizozu {

// One dongle attached, as `rizozu-cli dongles` lists it.
struct AttachedDongle {
  std::string choice;       // what --dongle takes to pick this one
  std::string serial;       // the chip's serial
  std::string description;  // the chip's product text
  std::string note;         // why it cannot be used, or what it is; may be empty
};

struct DongleBackend {
  const char* name;                                                // "ftdi", "virtual"
  const char* usage;                                               // how to name it
  std::unique_ptr<FtdiApi> (*make)(const std::string& arguments);  // text after "name:"
  std::vector<AttachedDongle> (*list)(const std::string& arguments);
};

std::span<const DongleBackend> DongleBackends();

// The backend for a dongle spec ("ftdi", "virtual:portable,fault=no-usb"); an empty spec takes
// RIZOZU_DONGLE, and without it the real dongle. With RIZOZU_TRACE=FILE every call is recorded.
// Installs nothing: the caller hands it to the link that uses it. Throws std::invalid_argument
// for an unknown spec.
std::unique_ptr<FtdiApi> OpenDongleBackend(const std::string& spec);
// The dongles the backend of `spec` sees attached (for "ftdi" every real one, or the one it
// names; the virtual one for "virtual:..."). Throws as OpenDongleBackend.
std::vector<AttachedDongle> ListAttachedDongles(const std::string& spec);

}  // namespace rizozu
