// rizozu-cli firmware ...: the programmer's firmware files; update-firmware: the programmer's
// firmware replaced in-system.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "app/ProgrammerSession.h"
#include "cli/Commands.h"
#include "firmware/FirmwareFile.h"
#include "image/FileLoader.h"
#include "image/Hexlist2.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"

namespace rizozu::cli {

namespace {

// The image and size fields must be given together or not at all; Decode checks this before
// anything is read.
struct DecodeOptions {
  std::string file;
  std::string version;
  std::string image;
  std::optional<uint64_t> size;
};

// Carriage returns become new lines before printing. The command then ends through
// CLI::RuntimeError carrying the exit status.
[[noreturn]] void Fail(const std::string& message, int code) {
  std::cerr << Printable(message) << '\n';
  throw CLI::RuntimeError(code);
}

// The update's status texts, one a line on stderr.
class UpdateView : public NullLinkView {
 public:
  // The box kind is ignored: every box text goes to stderr, one line each, just like the status
  // texts.
  void ShowBox(LinkBox, const std::string& text) override { std::cerr << Printable(text) << '\n'; }
  void SetStatusText(const std::string& text) override { std::cerr << Printable(text) << '\n'; }
};

// Without --force, Identify decides. A clean identify prints the version and returns with no
// update. EFirmwareUpdate prints its text and falls through to the update. Any other programmer
// error ends with status 1. A session that cannot be created is a usage error.
void UpdateFirmware(const GlobalOptions& global, bool force) {
  UpdateView view;
  TData data;
  std::unique_ptr<ProgrammerSession> session;
  try {
    session = std::make_unique<ProgrammerSession>(view, data, global.dongle);
  } catch (const std::exception& e) {
    Fail(e.what(), kExitUsage);
  }
  if (!force) {
    try {
      session->Identify();
      session->Close();
      std::printf("programmer firmware is up to date (version 0x%02X)\n",
                  session->Geometry().ExpectedFirmwareVersion);
      return;
    } catch (const EFirmwareUpdate& e) {
      session->Close();
      std::cerr << Printable(e.what()) << '\n';
    } catch (const EISPException1& e) {
      session->Close();
      Fail(e.what(), kExitFailure);
    }
  }
  try {
    // The firmware path joins the program folder with data.FirmwareFile.
    session->UpdateFirmware(platform::JoinPath(platform::ProgramFolder(), data.FirmwareFile));
  } catch (const std::exception& e) {
    Fail(e.what(), kExitFailure);
  }
}

uint8_t ParseVersion(const std::string& text) {
  // Accepts decimal, $hex or 0xhex, limited to 0 to 255. For example, "$C1" and "0xC1" both give
  // 193, while "256" fails as a usage error.
  const std::optional<int64_t> value = platform::IniFile::ParseInteger(text);
  if (!value || *value < 0 || *value > 0xFF) {
    Fail("--version must be a byte: decimal, $hex or 0xhex, not '" + text + "'", kExitUsage);
  }
  return static_cast<uint8_t>(*value);
}

void Decode(const DecodeOptions& o) {
  // Fails when exactly one of the two is given. For example, --image without --size gives empty()
  // false but !size true; the two differ, so the command fails.
  if (o.image.empty() != !o.size) Fail("--image and --size go together", kExitUsage);
  // The size must fit the 32-bit size THexList takes, so 0 and anything above 4294967295 are
  // refused.
  if (o.size && (*o.size == 0 || *o.size > UINT32_MAX)) {
    Fail("--size must be from 1 to 4294967295 bytes", kExitUsage);
  }
  const uint8_t version = ParseVersion(o.version);
  std::vector<std::string> lines;
  try {
    lines = DecodeFirmwareFile(o.file, version);
  } catch (const EISPException1& e) {
    Fail(e.what(), kExitFailure);
  }
  if (!o.image.empty()) {
    THexList image(static_cast<uint32_t>(*o.size));
    std::string reason;
    // The decoded lines are loaded as format 1 into an image of exactly --size bytes. The loader's
    // reason is appended to the message when it fails.
    if (TFileLoader::LoadLines(image, lines, 1, &reason) != 0) {
      Fail("cannot load the firmware's hex lines: " + reason, kExitFailure);
    }
    try {
      TFileLoader::SaveBinary(o.image, image);
    } catch (const EFileError& e) {
      Fail(e.what(), kExitFailure);
    }
  }
  // The lines are printed only after any image has been written, so a failed image write prints
  // nothing on stdout.
  for (const std::string& line : lines) std::cout << line << '\n';
}

}  // namespace

void AddFirmwareCommands(CLI::App& app, const GlobalOptions& options) {
  CLI::App* firmware = app.add_subcommand("firmware", "the programmer's firmware files (.upd)");
  firmware->require_subcommand(1);

  // The options live in a shared_ptr that the callback lambda captures, so the bound fields
  // outlive this function.
  auto decoding = std::make_shared<DecodeOptions>();
  CLI::App* decode = firmware->add_subcommand(
      "decode",
      "check a firmware file and print its decrypted hex lines, one a line; with --image also "
      "write the flash image they hold");
  decode->add_option("FILE", decoding->file, "firmware file (.upd)")->required();
  decode
      ->add_option("--version", decoding->version,
                   "firmware version the file must hold: decimal, $hex or 0xhex (e.g. $C1)")
      ->required();
  decode->add_option("--image", decoding->image,
                     "write the flash image raw to this file (needs --size)");
  decode->add_option("--size", decoding->size, "size of the flash image in bytes");
  decode->callback([decoding] { Decode(*decoding); });

  CLI::App* update = app.add_subcommand(
      "update-firmware",
      "replace the programmer's firmware from the firmware file its controller needs, when "
      "identification says it needs one; the status texts go to stderr");
  auto force = std::make_shared<bool>(false);
  update->add_flag("--force", *force, "update even when the programmer's firmware is up to date");
  // options is captured by reference, so the GlobalOptions passed in must outlive the parse and
  // the callbacks.
  update->callback([&options, force] { UpdateFirmware(options, *force); });
}

}  // namespace rizozu::cli
