// Arbitrary bytes as what a programmer holds, listed as the program list reads it: through a
// virtual programmer on a virtual clock, identified and walked from page 0 along the chain of
// slot headers. The first byte chooses the programmer type (bits 0-1) and what the rest is
// (bits 6-7): a whole-unit .prg file given as its start-up image, a state file of its own, or
// slot headers placed along the chain they name (each header at the page its predecessor
// names). Nothing may crash; a bad file is refused with a message, a bad header ends the list.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "image/TempDir.h"
#include "link/Exceptions.h"
#include "link/LinkView.h"
#include "link/ProgramEntry.h"
#include "link/ReadProgrammer.h"
#include "virtual/VirtualFtdiApi.h"

namespace {

using rizozu::virt::VirtualFtdiApi;

const rizozu::test::TempDir& Scratch() {
  static const rizozu::test::TempDir dir;
  return dir;
}

void WriteFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) std::abort();
}

// Each header at the page the one before it names, the first at page 0.
void PlaceAlongTheChain(VirtualFtdiApi& device, std::string_view headers) {
  const auto geometry = device.Geometry();
  std::vector<uint8_t>& flash = device.DataFlash();
  uint32_t page = 0;
  for (size_t at = 0; at < headers.size(); at += rizozu::kSlotHeaderSize) {
    const std::string_view header = headers.substr(at, rizozu::kSlotHeaderSize);
    std::copy(header.begin(), header.end(), flash.begin() + size_t{page} * geometry.page_size);
    if (header.size() < 2) break;
    page = (static_cast<uint8_t>(header[0]) + 256u * static_cast<uint8_t>(header[1])) %
           geometry.page_count;
  }
}

std::unique_ptr<VirtualFtdiApi> MakeDevice(uint8_t control, std::string_view rest) {
  static constexpr const char* kTypes[] = {"single", "8way", "portable", "portable"};
  std::string choice = std::string(kTypes[control & 3]) + ",clock=virtual";
  switch (control >> 6) {
    case 0:
      WriteFile(Scratch().File("unit.prg"), rest);
      choice += ",image=" + Scratch().File("unit.prg");
      break;
    case 1:
      WriteFile(Scratch().File("programmer.state"), rest);
      choice += ",state=" + Scratch().File("");
      break;
    default:
      break;
  }
  std::unique_ptr<VirtualFtdiApi> device;
  try {
    device = rizozu::virt::MakeVirtualFtdiApi(choice);
  } catch (const std::invalid_argument&) {
    return nullptr;  // the file was refused with its reason
  }
  if (control >> 6 >= 2) PlaceAlongTheChain(*device, rest);
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::unique_ptr<VirtualFtdiApi> device = MakeDevice(data[0], rest);
  if (!device) return 0;
  {
    rizozu::NullLinkView view;
    rizozu::TData job;
    rizozu::TReadProg prog(view, job, device.get());
    rizozu::TProgramEntryList list;
    try {
      prog.IdentifyProgrammer();
      prog.ReadProgramList(list);
    } catch (const rizozu::EISPException1&) {
      // e.g. "Error reading Programmer Page": the failure the window shows
    } catch (const rizozu::EFirmwareUpdate&) {
      // a state file naming another firmware version
    }
    prog.CloseDongle();
  }
  device.reset();
  // The state a programmer keeps is written back when it goes: the next input starts afresh.
  std::error_code error;
  std::filesystem::remove(Scratch().File("programmer.state"), error);
  return 0;
}
