/*
 * Turns a dongle spec of the form "name:arguments" into a backend from a fixed table. The name
 * selects the backend and the rest is passed to it. An empty spec falls back to RIZOZU_DONGLE,
 * then to ftdi. Opening a dongle wraps the backend's API in a tracer whenever RIZOZU_TRACE is set.
 * Listing uses the same lookup to report which dongles are attached.
 */
#include "dongle/Dongle.h"

#include <cstdlib>
#include <stdexcept>
#include <utility>

#include "ftdi/LibFtdiApi.h"
#include "link/TracingFtdiApi.h"
#include "virtual/VirtualFtdiApi.h"
#include "virtual/VirtualOptions.h"

namespace rizozu {
namespace {

std::unique_ptr<FtdiApi> MakeFtdi(const std::string& arguments) {
  return std::make_unique<ftdi::LibFtdiApi>(ftdi::ParseDongleChoice(arguments));
}

std::vector<AttachedDongle> ListFtdi(const std::string& arguments) {
  std::vector<AttachedDongle> dongles;
  for (const ftdi::Chip& chip : ftdi::AttachedChips(ftdi::ParseDongleChoice(arguments))) {
    // Each chip is reported by bus and address, the form that --dongle accepts. Unreadable chips
    // carry the udev rules hint instead of an empty note.
    dongles.push_back({"ftdi:usb=" + std::to_string(chip.bus) + ":" + std::to_string(chip.address),
                       chip.serial, chip.product,
                       chip.readable ? "" : "no permission: install 70-rizozu-dongle.rules"});
  }
  return dongles;
}

std::vector<AttachedDongle> ListVirtual(const std::string& arguments) {
  const virt::VirtualOptions options = virt::ParseVirtualOptions(arguments);
  // The virtual backend's simulated faults: no USB lists nothing, and no permission lists one
  // entry with the permission hint.
  if (options.faults.no_usb) return {};
  if (options.faults.no_permission) {
    return {{"virtual:" + arguments, "", "", "no permission: install 70-rizozu-dongle.rules"}};
  }
  return {{"virtual:" + arguments, "MTL", "Dual RS232",
           options.state_dir.empty() ? "virtual programmer"
                                     : "virtual programmer, state in " + options.state_dir}};
}

// Backend names are matched exactly against the text before the first colon, and an unknown name
// lists every usage line here.
constexpr DongleBackend kBackends[] = {
    {"ftdi", "ftdi, ftdi:SERIAL or ftdi:usb=BUS:ADDRESS", &MakeFtdi, &ListFtdi},
    {"virtual", "virtual:TYPE[,key=value...] with TYPE single, 8way or portable",
     &virt::MakeVirtualDongle, &ListVirtual},
};

// The backend `spec` names and the text after "name:"; an empty spec as OpenDongleBackend.
std::pair<const DongleBackend*, std::string> BackendOf(const std::string& spec) {
  std::string text = spec;
  if (text.empty()) {
    const char* env = std::getenv("RIZOZU_DONGLE");
    // An empty or unset RIZOZU_DONGLE falls back to ftdi. For example, "virtual:8way,a=b" selects
    // virtual with the arguments "8way,a=b", and "ftdi" with no colon gets empty arguments.
    text = env && *env ? env : "ftdi";
  }
  const size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  for (const DongleBackend& backend : kBackends) {
    if (name == backend.name) {
      return {&backend, colon == std::string::npos ? "" : text.substr(colon + 1)};
    }
  }
  std::string known;
  for (const DongleBackend& backend : kBackends) known += std::string("\n  ") + backend.usage;
  throw std::invalid_argument("unknown dongle '" + text + "'; use one of:" + known);
}

}  // namespace

std::span<const DongleBackend> DongleBackends() {
  return kBackends;
}

std::unique_ptr<FtdiApi> OpenDongleBackend(const std::string& spec) {
  const auto [backend, arguments] = BackendOf(spec);
  std::unique_ptr<FtdiApi> api = backend->make(arguments);
  // Tracing wraps the API of any backend, and the variable's value is handed to the tracer.
  if (const char* trace = std::getenv("RIZOZU_TRACE"); trace && *trace) {
    api = std::make_unique<TracingFtdiApi>(std::move(api), trace);
  }
  return api;
}

std::vector<AttachedDongle> ListAttachedDongles(const std::string& spec) {
  const auto [backend, arguments] = BackendOf(spec);
  return backend->list(arguments);
}

}  // namespace rizozu
