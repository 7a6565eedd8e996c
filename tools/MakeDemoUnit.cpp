// rizozu_make_demo_unit: the whole-unit file (.prg) of a portable programmer holding a few demo
// programs, each slot made by the product's own slot builder from a small generated flash file.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "image/FileLoader.h"
#include "image/Hexlist2.h"
#include "link/ProgrammerGeometry.h"
#include "slots/Devices.h"
#include "slots/SlotImage.h"
#include "slots/SlotOptions.h"

namespace {

namespace fs = std::filesystem;
using namespace rizozu;

// One demo slot: the text for the slot description, the name of the flash file generated under the
// work folder, a device name that must appear in the devices file, and how many bytes of flash
// data to generate.
struct DemoProgram {
  const char* description;
  const char* file;
  const char* device;
  uint32_t code_bytes;
};

// Array order fixes each slot: entry i becomes slot i + 1 and uses seed i, so Keypad is slot 3
// with seed 2.
constexpr DemoProgram kPrograms[] = {
    {"Motor board", "motor.hex", "ATSAMD21J18A", 6144},
    {"Sensor", "sensor.hex", "ATSAMD21G17A", 3072},
    {"Keypad", "keys.hex", "ATSAMD21E17A", 1024},
};

// Nothing is asked: no demo program locks anything.
class NoQuestions : public slots::ISlotQuestions {
 public:
  // Always answers no.
  bool AskYesNo(const std::string&) override { return false; }
  void Tell(slots::TSlotBox, const std::string&, const std::string& text) override {
    std::cerr << "rizozu_make_demo_unit: " << text << '\n';
  }
};

int Fail(const std::string& message) {
  std::cerr << "rizozu_make_demo_unit: " << message << '\n';
  return 1;
}

// A flash file of `bytes` bytes of code-like data from address 0.
bool WriteFlashFile(const fs::path& path, uint32_t bytes, uint32_t seed, std::string& reason) {
  THexList flash(bytes);
  for (uint32_t i = 0; i < bytes; ++i) {
    // Each byte is (i * 7 + seed * 31 + (i >> 8)) & 0xFF. For seed 1 and i 256 that is (1792 + 31
    // + 1) & 0xFF = 1824 & 0xFF = 32.
    flash.SetValue(i, static_cast<uint8_t>((i * 7 + seed * 31 + (i >> 8)) & 0xFF));
  }
  // SaveFile returns 0 on success and otherwise puts its message in reason.
  return TFileLoader::SaveFile(path.string(), flash, 1, &reason) == 0;
}

int Make(const std::string& devices_file, const std::string& work, const std::string& out) {
  const slots::TDeviceDefinitions devices = slots::TDeviceDefinitions::ReadFile(devices_file);
  const std::vector<std::string> names = devices.SortedNames();
  fs::create_directories(work);
  const ProgrammerGeometry unit_geometry = ProgrammerGeometry::For(kProgrammerPortable);
  // The whole unit image is sized to the portable programmer's dataflash. Each built slot is
  // copied into it at its own page offset.
  THexList unit(static_cast<uint32_t>(unit_geometry.DataflashSize));
  TProgramEntryList programs;
  NoQuestions questions;
  for (size_t i = 0; i < std::size(kPrograms); ++i) {
    const DemoProgram& p = kPrograms[i];
    const auto found = std::find(names.begin(), names.end(), p.device);
    // An unknown device stops the whole run with exit code 1. Flash files already written for
    // earlier slots stay in the work folder.
    if (found == names.end()) return Fail(std::string("no device named ") + p.device);
    const fs::path flash_file = fs::path(work) / p.file;
    std::string reason;
    if (!WriteFlashFile(flash_file, p.code_bytes, static_cast<uint32_t>(i), reason)) {
      return Fail("cannot write " + flash_file.string() + ": " + reason);
    }
    slots::TSlotControls controls;
    TData data;
    // SamDevice is a position in the sorted name list, so it is taken from the same SortedNames
    // result that was searched.
    controls.SamDevice = static_cast<int32_t>(found - names.begin());
    slots::familyClick(controls, data, devices);
    data.FlashFile = flash_file.string();
    slots::ReadDeviceForBuild(devices, data);

    std::string file_name = p.file;
    // Pads the name with spaces to at least 20 characters, while longer names stay whole.
    // "motor.hex" (9 characters) gets 11 trailing spaces.
    file_name.resize(std::max<size_t>(file_name.size(), 20), ' ');
    const int32_t slot_number = static_cast<int32_t>(i) + 1;
    // The zeros are placeholders. StartPage is read only after BuildSlotImage, to place this slot
    // in the unit.
    TProgramEntry entry(0, 0, 0, slots::SlotDescription(slot_number, p.description), file_name,
                        data.DeviceName, SlotHeaderBytes{});
    THexList header(kSlotHeaderSize);
    THexList slot;
    // Each slot gets a fresh copy of unit_geometry, while the placement below always uses
    // unit_geometry itself.
    ProgrammerGeometry geometry = unit_geometry;
    // Only kRefusedLock stops the run; any other result goes on to the build.
    if (slots::EncodeSlotOptions(header, controls, data, kProgrammerPortable, questions) ==
        slots::kRefusedLock) {
      return Fail("slot options refused");
    }
    // programs holds only the slots already finished, because this slot's entry is added after its
    // image is placed.
    slots::TSlotBuild build{header, slot, entry, geometry, slots::kEditNew, programs, work};
    if (!slots::BuildSlotImage(build, data, questions)) return Fail("slot build refused");
    // The multiplication is done in 64 bits so that page times page size cannot wrap in 32 bits.
    const auto at =
        static_cast<uint64_t>(entry.StartPage) * static_cast<uint64_t>(unit_geometry.PageSize);
    // The slot bytes are copied at StartPage * PageSize, overwriting that part of the unit image.
    unit.SetValues(at, std::span<const uint8_t>(slot.Values()));
    programs.Add(std::make_unique<TProgramEntry>(entry));
  }
  std::string reason;
  // The whole dataflash-sized image is saved, including bytes that no slot filled.
  if (TFileLoader::SaveFile(out, unit, 1, &reason) != 0) {
    return Fail("cannot save " + out + ": " + reason);
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  CLI::App app("makes the demo unit of a portable programmer from a few demo programs");
  std::string devices;
  std::string work;
  std::string out;
  app.add_option("--devices", devices, "DEVICES.INI to take the devices from")
      ->required()
      ->check(CLI::ExistingFile);
  app.add_option("--work", work, "folder for the demo flash files and the builder's files")
      ->required();
  app.add_option("OUT", out, "the .prg file to write")->required();
  CLI11_PARSE(app, argc, argv);
  try {
    // Any std::exception thrown while making, such as a filesystem_error from create_directories,
    // is reported and gives exit code 1.
    return Make(devices, work, out);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
