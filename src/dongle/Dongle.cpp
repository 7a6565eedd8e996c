#include "dongle/Dongle.h"

#include <cstdlib>
#include <stdexcept>

#include "ftdi/LibFtdiApi.h"
#include "link/TracingFtdiApi.h"
#include "virtual/VirtualFtdiApi.h"

namespace rizozu {
namespace {

std::unique_ptr<FtdiApi> MakeFtdi(const std::string& arguments) {
  if (!arguments.empty()) throw std::invalid_argument("the ftdi dongle takes no options");
  return std::make_unique<ftdi::LibFtdiApi>();
}

constexpr DongleBackend kBackends[] = {
    {"ftdi", "ftdi", &MakeFtdi},
    {"virtual", "virtual:TYPE[,key=value...] with TYPE single, 8way or portable",
     &virt::MakeVirtualDongle},
};

}  // namespace

std::span<const DongleBackend> DongleBackends() {
  return kBackends;
}

std::unique_ptr<FtdiApi> OpenDongleBackend(const std::string& spec) {
  std::string text = spec;
  if (text.empty()) {
    const char* env = std::getenv("RIZOZU_DONGLE");
    text = env && *env ? env : "ftdi";
  }
  const size_t colon = text.find(':');
  const std::string name = text.substr(0, colon);
  const std::string arguments = colon == std::string::npos ? "" : text.substr(colon + 1);
  for (const DongleBackend& backend : kBackends) {
    if (name != backend.name) continue;
    std::unique_ptr<FtdiApi> api = backend.make(arguments);
    if (const char* trace = std::getenv("RIZOZU_TRACE"); trace && *trace) {
      api = std::make_unique<TracingFtdiApi>(std::move(api), trace);
    }
    return api;
  }
  std::string known;
  for (const DongleBackend& backend : kBackends) known += std::string("\n  ") + backend.usage;
  throw std::invalid_argument("unknown dongle '" + text + "'; use one of:" + known);
}

}  // namespace rizozu
