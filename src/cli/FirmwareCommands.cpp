// rizozu-cli firmware ...: the programmer's firmware files.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/Commands.h"
#include "firmware/FirmwareFile.h"
#include "image/FileLoader.h"
#include "image/Hexlist2.h"
#include "platform/IniFile.h"

namespace rizozu::cli {

namespace {

struct DecodeOptions {
  std::string file;
  std::string version;
  std::string image;
  std::optional<uint64_t> size;
};

[[noreturn]] void Fail(std::string message, int code) {
  std::replace(message.begin(), message.end(), '\r', '\n');
  std::cerr << message << '\n';
  throw CLI::RuntimeError(code);
}

uint8_t ParseVersion(const std::string& text) {
  const std::optional<int64_t> value = platform::IniFile::ParseInteger(text);
  if (!value || *value < 0 || *value > 0xFF) {
    Fail("--version must be a byte: decimal, $hex or 0xhex, not '" + text + "'", kExitUsage);
  }
  return static_cast<uint8_t>(*value);
}

void Decode(const DecodeOptions& o) {
  if (o.image.empty() != !o.size) Fail("--image and --size go together", kExitUsage);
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
    if (TFileLoader::LoadLines(image, lines, 1, &reason) != 0) {
      Fail("cannot load the firmware's hex lines: " + reason, kExitFailure);
    }
    try {
      TFileLoader::SaveBinary(o.image, image);
    } catch (const EFileError& e) {
      Fail(e.what(), kExitFailure);
    }
  }
  for (const std::string& line : lines) std::cout << line << '\n';
}

}  // namespace

void AddFirmwareCommands(CLI::App& app) {
  CLI::App* firmware = app.add_subcommand("firmware", "the programmer's firmware files (.upd)");
  firmware->require_subcommand(1);

  auto options = std::make_shared<DecodeOptions>();
  CLI::App* decode = firmware->add_subcommand(
      "decode",
      "check a firmware file and print its decrypted hex lines, one a line; with --image also "
      "write the flash image they hold");
  decode->add_option("FILE", options->file, "firmware file (.upd)")->required();
  decode
      ->add_option("--version", options->version,
                   "firmware version the file must hold: decimal, $hex or 0xhex (e.g. $C1)")
      ->required();
  decode->add_option("--image", options->image,
                     "write the flash image raw to this file (needs --size)");
  decode->add_option("--size", options->size, "size of the flash image in bytes");
  decode->callback([options] { Decode(*options); });
}

}  // namespace rizozu::cli
