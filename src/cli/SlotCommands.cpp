// rizozu-cli slot ...: one program's slot image built as the main window builds it, without a
// programmer.
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/SlotJob.h"
#include "cli/Commands.h"
#include "image/FileLoader.h"
#include "image/Hexlist2.h"
#include "slots/SlotImage.h"
#include "slots/SlotQuestions.h"

namespace rizozu::cli {

namespace {

// A build the person (here: the absence of --yes) or the slot's space refused.
constexpr int kExitRefused = 3;

// Filled in by CLI11 for `slot build`. The defaults are the single programmer type, slot 1 and
// start page 0, with questions answered no.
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

// CLI::RuntimeError carries only the code. main returns that code without printing anything, so
// the message is written here, once.
[[noreturn]] void Fail(int code, const std::string& message) {
  std::cerr << "rizozu-cli: " << message << '\n';
  throw CLI::RuntimeError(code);
}

// Questions answered by --yes; messages go to stderr and decide the exit status.
class CliQuestions : public slots::ISlotQuestions {
 public:
  explicit CliQuestions(bool yes) : yes_(yes) {}
  // Echoes the question followed by the answer it gives, so the log shows what was decided for the
  // person.
  bool AskYesNo(const std::string& text) override {
    std::cerr << Printable(text) << (yes_ ? " yes\n" : " no\n");
    return yes_;
  }
  void Tell(slots::TSlotBox, const std::string& caption, const std::string& text) override {
    // Assigned on every call, so only the last message counts. Only a caption of exactly "Error"
    // marks a failure. An empty caption prints the text with no prefix.
    failed_ = caption == "Error";
    std::cerr << "rizozu-cli: " << (caption.empty() ? "" : caption + ": ") << Printable(text)
              << '\n';
  }
  // The last message told was an error rather than a refusal.
  bool Failed() const { return failed_; }

 private:
  bool yes_;
  bool failed_ = false;
};

void Build(const BuildOptions& o) {
  // The start-page limit applies only to the 8way and portable types. The single type skips this
  // check whatever its start page.
  const int64_t last_start = LastSlotStartPage(o.type);
  if (o.type != kProgrammerSingle && o.start_page > last_start) {
    Fail(kExitUsage, "--start-page: the slot must end within the DataFlash (last start page " +
                         std::to_string(last_start) + ")");
  }
  // The description is checked before the profile is loaded, so a bad --desc exits with the usage
  // status without touching any file.
  if (!IsProgramDescription(o.description)) {
    Fail(kExitUsage, "Please enter a Program Description");
  }

  CliQuestions questions(o.yes);
  THexList slot;
  try {
    // Anything in this block that throws ESlotJob or EConvertError ends with exit 1 and that
    // exception's message. Options the parser left unset are passed as empty strings.
    TSlotJob job = SlotJobFromProfile({o.profile, o.devices, o.device, o.flash, o.user_row});
    switch (
        BuildStandaloneSlot(job, {o.type, o.slot, o.description, o.start_page}, questions, slot)) {
      case TSlotBuildResult::Built:
        break;
      // Fail never returns, so these cases cannot fall through into the next one.
      case TSlotBuildResult::LockRefused:
        Fail(kExitRefused, "build refused");
      case TSlotBuildResult::NotBuilt:
        // When the last message told was an error, it is already printed, so the command exits 1
        // with no extra text. Otherwise the build was declined and exits 3.
        if (questions.Failed()) throw CLI::RuntimeError(kExitFailure);
        Fail(kExitRefused, "build refused");
    }
  } catch (const ESlotJob& e) {
    Fail(kExitFailure, e.what());
  } catch (const slots::EConvertError& e) {
    Fail(kExitFailure, e.what());
  }
  std::string reason;
  // Reached only after a Built result. A non-zero return means the save failed, and `reason` holds
  // the explanation.
  if (TFileLoader::SaveFile(o.out, slot, 1, &reason) != 0) {
    Fail(kExitFailure, "cannot save " + o.out + ": " + reason);
  }
}

}  // namespace

void AddSlotCommands(CLI::App& app) {
  CLI::App* slot = app.add_subcommand("slot", "build program slots without a programmer");
  // `slot` on its own, with no `build`, is a parse error.
  slot->require_subcommand(1);

  // Shared with the callback, so the parsed values outlive this function until the callback runs
  // after parsing.
  auto o = std::make_shared<BuildOptions>();
  CLI::App* build = slot->add_subcommand(
      "build",
      "build one program's slot image (header, flash code, user row) as the window builds it, "
      "and write it as Intel HEX from offset 0; exit 3 when the build is refused");
  // CheckedTransformer turns each name into its type value and rejects any other word.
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
  // The bounds are int64_t so the range check matches the option's type.
  build->add_option("--start-page", o->start_page, "DataFlash page where the slot begins")
      ->capture_default_str()
      ->check(CLI::Range(int64_t{0}, int64_t{65535}));
  build->add_flag("--yes", o->yes, "answer yes to the lock and truncation questions");
  build->callback([o] { Build(*o); });
}

}  // namespace rizozu::cli
