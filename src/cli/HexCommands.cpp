// rizozu-cli hex ...: the hex-file layer from the command line.
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "cli/Commands.h"
#include "image/FileLoader.h"
#include "image/Hexlist2.h"

namespace rizozu::cli {

namespace {

constexpr uint64_t kDefaultImageSize = 16 * 1024 * 1024;

[[noreturn]] void Fail(const std::string& message) {
  std::cerr << "rizozu-cli: " << message << '\n';
  throw CLI::RuntimeError(kExitFailure);
}

struct ConvertOptions {
  std::string input;
  std::string output;
  int format = 0;
  uint64_t size = kDefaultImageSize;
};

void Detect(const std::string& file) {
  int format = 0;
  try {
    format = TFileLoader::DetectFile(file);
  } catch (const EFileError& e) {
    Fail(e.what());
  }
  std::cout << format << '\n';
}

void Convert(const ConvertOptions& o) {
  if (o.size > UINT32_MAX) Fail("--size must be below 4 GiB");
  THexList image(static_cast<uint32_t>(o.size));
  std::string reason;
  int loaded = 0;
  try {
    loaded = TFileLoader::LoadFile(o.input, image, 0, &reason);
  } catch (const EFileError& e) {
    Fail(e.what());
  }
  if (loaded != 0) Fail("cannot load " + o.input + ": " + reason);
  if (TFileLoader::SaveFile(o.output, image, o.format, &reason) != 0) {
    Fail("cannot save " + o.output + ": " + reason);
  }
}

}  // namespace

void AddHexCommands(CLI::App& app) {
  CLI::App* hex = app.add_subcommand("hex", "read, detect and convert hex files");
  hex->require_subcommand(1);

  auto file = std::make_shared<std::string>();
  CLI::App* detect =
      hex->add_subcommand("detect",
                          "print the format code of a hex file (1-3 Intel HEX, 4-6 S-records, "
                          "7 extended Tektronix, 8 Tektronix, 9 word listing, 10 byte listing, "
                          "0 unknown, -2 empty)");
  detect->add_option("FILE", *file, "hex file")->required();
  detect->callback([file] { Detect(*file); });

  auto options = std::make_shared<ConvertOptions>();
  CLI::App* convert = hex->add_subcommand(
      "convert", "load a hex file into a memory image and save the image in another format");
  convert->add_option("IN", options->input, "hex file to read")->required();
  convert->add_option("OUT", options->output, "file to write")->required();
  convert
      ->add_option("--format", options->format,
                   "format to write: 1-3 Intel HEX (3: every line), 4 raw binary, 5-6 "
                   "S-records, 7 extended Tektronix, 8 Tektronix, 9 word listing, 10 byte "
                   "listing")
      ->required()
      ->check(CLI::Range(1, 10));
  convert->add_option("--size", options->size, "image size in bytes; addresses from 0 to size - 1")
      ->capture_default_str();
  convert->callback([options] { Convert(*options); });
}

}  // namespace rizozu::cli
