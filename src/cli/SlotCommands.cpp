// rizozu-cli slot ...: one program's slot image built as the main window builds it, without a
// programmer.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "cli/Commands.h"
#include "image/FileLoader.h"
#include "image/Hexlist2.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "slots/Devices.h"
#include "slots/Settings.h"
#include "slots/SlotImage.h"
#include "slots/SlotOptions.h"

namespace rizozu::cli {

namespace {

// A build the person (here: the absence of --yes) or the slot's space refused.
constexpr int kExitRefused = 3;

struct BuildOptions {
  uint8_t type = kProgrammerSingle;
  std::string profile;
  std::string description;
  std::string out;
  std::string devices;
  std::string device;
  std::string flash;
  std::string user_row;
  int slot = 1;
  int64_t start_page = 0;
  bool yes = false;
};

[[noreturn]] void Fail(int code, const std::string& message) {
  std::cerr << "rizozu-cli: " << message << '\n';
  throw CLI::RuntimeError(code);
}

std::string Lines(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

// Questions answered by --yes; messages go to stderr and decide the exit status.
class CliQuestions : public slots::ISlotQuestions {
 public:
  explicit CliQuestions(bool yes) : yes_(yes) {}
  bool AskYesNo(const std::string& text) override {
    std::cerr << Lines(text) << (yes_ ? " yes\n" : " no\n");
    return yes_;
  }
  void Tell(slots::TSlotBox, const std::string& caption, const std::string& text) override {
    failed_ = caption == "Error";
    std::cerr << "rizozu-cli: " << (caption.empty() ? "" : caption + ": ") << Lines(text) << '\n';
  }
  // The last message told was an error rather than a refusal.
  bool Failed() const { return failed_; }

 private:
  bool yes_;
  bool failed_ = false;
};

slots::TDeviceDefinitions ReadDevices(const BuildOptions& o) {
  if (o.devices.empty()) return slots::TDeviceDefinitions::ReadFrom(platform::ProgramFolder());
  std::error_code ec;
  if (!std::filesystem::is_regular_file(o.devices, ec)) {
    Fail(kExitFailure, "cannot read device definitions " + o.devices);
  }
  return slots::TDeviceDefinitions::ReadFile(o.devices);
}

void Build(const BuildOptions& o) {
  const ProgrammerGeometry geometry_of_type = ProgrammerGeometry::For(o.type);
  const int32_t slot_pages = geometry_of_type.SlotSize / geometry_of_type.PageSize;
  const int64_t last_start =
      geometry_of_type.DataflashSize / geometry_of_type.PageSize - slot_pages;
  if (o.type != kProgrammerSingle && o.start_page > last_start) {
    Fail(kExitUsage, "--start-page: the slot must end within the DataFlash (last start page " +
                         std::to_string(last_start) + ")");
  }
  const std::string text = o.description;
  if (text.empty() || text == "*Enter Program Description *" ||
      text.find("Empty") != std::string::npos) {
    Fail(kExitUsage, "Please enter a Program Description");
  }

  platform::IniFile profile;
  if (!profile.Load(o.profile)) Fail(kExitFailure, "cannot read profile " + o.profile);
  const slots::TDeviceDefinitions devices = ReadDevices(o);
  if (!o.device.empty()) {
    const std::vector<std::string> names = devices.SortedNames();
    const auto found = std::find(names.begin(), names.end(), o.device);
    if (found == names.end()) Fail(kExitFailure, "no device named " + o.device);
    profile.WriteInteger(slots::kSettingsSection, "PICFamily", 0);
    profile.WriteInteger(slots::kSettingsSection, "SamDevice", found - names.begin());
  }
  if (!o.flash.empty()) profile.WriteString(slots::kSettingsSection, "FlashFile", o.flash);
  if (!o.user_row.empty()) {
    profile.WriteString(slots::kSettingsSection, "UserRowFile", o.user_row);
  }

  slots::TSlotControls controls;
  TData data;
  slots::TLinkTuning link;
  const std::string data_folder = platform::DataFolder();
  slots::LoadSpeedCodes(platform::ProgramFolder(), data);
  try {
    slots::ApplySettings(profile, controls, data,
                         {devices, platform::ProgramFolder(), data_folder, link});
  } catch (const std::runtime_error& e) {
    Fail(kExitFailure, Lines(e.what()));
  }
  if (data.DeviceName.empty()) Fail(kExitFailure, "no device: the definitions hold none");
  if (data.FlashFile.empty()) Fail(kExitFailure, "No filename set");

  // The definitions as they are just before the build, as the window reads them.
  slots::ReadDeviceForBuild(ReadDevices(o), data);
  slots::matchDeviceIDClick(controls, data);
  slots::progUserIDClick(controls, data);

  ProgrammerGeometry geometry = geometry_of_type;
  TProgramEntryList programs;
  const auto start = static_cast<int32_t>(o.type == kProgrammerSingle ? 0 : o.start_page);
  if (start > 0) {
    // The program before this one ends where this slot starts.
    programs.Add(std::make_unique<TProgramEntry>(0, start, 0, "", "", "", SlotHeaderBytes{}));
  }
  std::string file_name = platform::FileNamePart(data.FlashFile);
  if (file_name.size() < 20) file_name.resize(20, ' ');
  TProgramEntry entry(start, start, 0, slots::SlotDescription(o.slot, text), file_name,
                      data.DeviceName, SlotHeaderBytes{});

  CliQuestions questions(o.yes);
  THexList header(kSlotHeaderSize);
  THexList slot;
  try {
    if (slots::EncodeSlotOptions(header, controls, data, o.type, questions) ==
        slots::kRefusedLock) {
      Fail(kExitRefused, "build refused");
    }
    slots::TSlotBuild build{header, slot, entry, geometry, slots::kEditNew, programs, data_folder};
    if (!slots::BuildSlotImage(build, data, questions)) {
      if (questions.Failed()) throw CLI::RuntimeError(kExitFailure);
      Fail(kExitRefused, "build refused");
    }
  } catch (const slots::EConvertError& e) {
    Fail(kExitFailure, e.what());
  }
  std::string reason;
  if (TFileLoader::SaveFile(o.out, slot, 1, &reason) != 0) {
    Fail(kExitFailure, "cannot save " + o.out + ": " + reason);
  }
}

}  // namespace

void AddSlotCommands(CLI::App& app) {
  CLI::App* slot = app.add_subcommand("slot", "build program slots without a programmer");
  slot->require_subcommand(1);

  auto o = std::make_shared<BuildOptions>();
  CLI::App* build = slot->add_subcommand(
      "build",
      "build one program's slot image (header, flash code, user row) as the window builds it, "
      "and write it as Intel HEX from offset 0; exit 3 when the build is refused");
  const std::map<std::string, uint8_t> types{
      {"single", kProgrammerSingle}, {"8way", kProgrammer8Way}, {"portable", kProgrammerPortable}};
  build->add_option("--type", o->type, "programmer type: single, 8way or portable")
      ->required()
      ->transform(CLI::CheckedTransformer(types));
  build->add_option("--profile", o->profile, "profile (.prj) with the device, files and options")
      ->required();
  build->add_option("--desc", o->description, "program description (at most 28 characters)")
      ->required();
  build->add_option("--out", o->out, "slot image file to write (Intel HEX)")->required();
  build->add_option("--devices", o->devices,
                    "device definitions to use (default: DEVICES.INI beside the executable)");
  build->add_option("--device", o->device, "device by name instead of the profile's");
  build->add_option("--flash", o->flash, "flash hex file instead of the profile's");
  build->add_option("--user-row", o->user_row, "user page file instead of the profile's");
  build->add_option("--slot", o->slot, "slot number that starts the description")
      ->capture_default_str()
      ->check(CLI::Range(1, 999));
  build->add_option("--start-page", o->start_page, "DataFlash page where the slot begins")
      ->capture_default_str()
      ->check(CLI::Range(int64_t{0}, int64_t{65535}));
  build->add_flag("--yes", o->yes, "answer yes to the lock and truncation questions");
  build->callback([o] { Build(*o); });
}

}  // namespace rizozu::cli
