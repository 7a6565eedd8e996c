// rizozu_make_firmware: makes an encrypted firmware file (.upd) for the programmer's controller
// from a hex file of its flash image, or the demo firmware of a version.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareFile.h"
#include "image/FileLoader.h"
#include "image/Hexlist2.h"
#include "platform/Files.h"
#include "platform/IniFile.h"

namespace {

// version stays text until Make parses it. A flash_size of 0 means no fit check.
struct Options {
  std::string version;
  std::string hex;
  bool demo = false;
  uint32_t flash_size = 0;
  std::string output;
};

int Fail(const std::string& message) {
  std::cerr << "rizozu_make_firmware: " << message << '\n';
  return 1;
}

int Make(const Options& o) {
  const std::optional<int64_t> version = rizozu::platform::IniFile::ParseInteger(o.version);
  // Only 0 to 255 is accepted. For example "0x1F" and "$1F" both give 31, while "256" and negative
  // values fail.
  if (!version || *version < 0 || *version > 0xFF) {
    return Fail("--version must be a byte (decimal, $hex or 0xhex): " + o.version);
  }
  std::vector<std::string> lines;
  if (o.demo) {
    lines = rizozu::DemoFirmwareHexLines(static_cast<uint8_t>(*version));
  } else {
    std::string text;
    if (!rizozu::platform::ReadWholeFile(o.hex, text)) return Fail("cannot read " + o.hex);
    // Each line is copied into an owned string, since the views point into text.
    for (std::string_view line : rizozu::TFileLoader::SplitLines(text)) lines.emplace_back(line);
  }
  if (o.flash_size != 0) {
    // The update loads the lines into an image of the controller's flash; they must fit.
    rizozu::THexList image(o.flash_size);
    std::string reason;
    if (rizozu::TFileLoader::LoadLines(image, lines, 1, &reason) != 0) {
      return Fail("the image does not load into " + std::to_string(o.flash_size) +
                  " bytes of flash: " + reason);
    }
  }
  const std::string file = rizozu::EncodeFirmwareFile(static_cast<uint8_t>(*version), lines);
  // If the write fails the result is exit code 1.
  if (!rizozu::platform::WriteFileAtomically(o.output, file)) {
    return Fail("cannot write " + o.output);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"rizozu_make_firmware: makes an encrypted firmware file for the programmer"};
  Options o;
  app.add_option("--version", o.version, "firmware version byte: decimal, $hex or 0xhex")
      ->required();
  auto* hex = app.add_option("--hex", o.hex, "hex file of the controller's flash image");
  auto* demo = app.add_flag("--demo", o.demo, "the demo firmware of the version instead");
  // Giving both --hex and --demo is a parse error.
  hex->excludes(demo);
  app.add_option("--flash-size", o.flash_size,
                 "check that the image fits a controller flash of this many bytes");
  app.add_option("OUT", o.output, "firmware file to write")->required();
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help output returns 0. Every other parse error returns 2, the same code as the missing-input
    // case below, keeping usage errors apart from Make's failure code 1.
    return app.exit(e) == 0 ? 0 : 2;
  }
  // Giving neither source is checked after parsing, since the options only forbid having both.
  if (o.hex.empty() && !o.demo) {
    std::cerr << "rizozu_make_firmware: give --hex FILE or --demo\n";
    return 2;
  }
  return Make(o);
}
