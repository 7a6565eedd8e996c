// Arbitrary bytes as the product's INI files: the first byte chooses the file (setting.ini or a
// profile, DEVICES.INI, progsetting.ini), the rest is its text. Every reader must take it without
// a crash or undefined behaviour, and a missing or unusable value must only give its default.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "image/TempDir.h"
#include "link/Exceptions.h"
#include "link/LinkView.h"
#include "link/ReadProgrammer.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "slots/Devices.h"
#include "slots/Settings.h"
#include "slots/SlotOptions.h"

namespace {

using rizozu::platform::IniFile;

const rizozu::test::TempDir& Scratch() {
  static const rizozu::test::TempDir dir;
  return dir;
}

// Every key through every typed reader.
void ReadEveryKey(const IniFile& ini) {
  for (const std::string& section : ini.Sections()) {
    for (const std::string& key : ini.Keys(section)) {
      const std::string value = ini.ReadString(section, key, "");
      const auto number = IniFile::ParseInteger(value);
      if (number && ini.ReadInteger(section, key, *number ^ 1) != *number) std::abort();
      ini.ReadBool(section, key, false);
    }
  }
}

// The job set-up as a settings file or profile applies, over the shipped device definitions.
void ApplyAsSettings(const IniFile& ini) {
  static const rizozu::slots::TDeviceDefinitions devices =
      rizozu::slots::TDeviceDefinitions::ReadFile(RIZOZU_FUZZ_DATA_DIR "/DEVICES.INI");
  rizozu::slots::TSlotControls controls;
  rizozu::TData data;
  rizozu::slots::TLinkTuning link;
  const rizozu::slots::TSettingsContext context{devices, "/program/", Scratch().File(""), link};
  try {
    rizozu::slots::ApplySettings(ini, controls, data, context);
  } catch (const rizozu::EISPException1&) {
    // A user page file that cannot be converted: the error the window shows.
  }
}

// The device definitions as the family and device lists and the slot builder read them.
void UseAsDevices(IniFile ini) {
  const rizozu::slots::TDeviceDefinitions devices(std::move(ini));
  devices.SortedNames();
  for (int32_t family = -1; family < 5; ++family) {
    rizozu::slots::TSlotControls controls;
    rizozu::TData data;
    controls.family = family;
    rizozu::slots::familyClick(controls, data, devices);
    rizozu::slots::ReadDeviceForBuild(devices, data);
    rizozu::slots::ClearUsefileClick(controls, data, devices);
  }
  for (const std::string& name : devices.Names()) {
    rizozu::slots::FindDeviceById(devices, devices.Ini().ReadString(name, "DeviceID", ""));
  }
}

// progsetting.ini in the program folder, as the speed codes and each programmer type read it.
void ReadAsProgrammerSettings(const IniFile& ini) {
  const std::string folder = Scratch().File("program") + "/";
  static const bool made = std::filesystem::create_directory(folder);
  static_cast<void>(made);
  if (!ini.Save(folder + "progsetting.ini")) std::abort();
  rizozu::TData data;
  rizozu::slots::LoadSpeedCodes(folder, data);
  rizozu::platform::SetProgramFolder(folder);
  rizozu::NullLinkView view;
  for (uint8_t type : {rizozu::kProgrammerSingle, rizozu::kProgrammer8Way,
                       rizozu::kProgrammerPortable, uint8_t{3}}) {
    rizozu::TReadProg prog(view, data, nullptr);
    prog.Geometry.ProgrammerType = type;
    try {
      prog.LoadProgrammerSettings();
    } catch (const std::runtime_error&) {
      // A version that is no number: "Error Opening Settings File", or for the portable the
      // conversion error that identification reports as unhandled.
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  IniFile ini;
  ini.LoadText(text);
  ReadEveryKey(ini);

  ini.Text();

  switch (data[0] % 3) {
    case 0:
      ApplyAsSettings(ini);
      break;
    case 1:
      UseAsDevices(std::move(ini));
      break;
    default:
      ReadAsProgrammerSettings(ini);
      break;
  }
  return 0;
}
