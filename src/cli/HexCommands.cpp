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
  THexList image;
  std::string reason;
  int loaded = 0;
  try {
    image.SetSize(static_cast<uint32_t>(o.size));
    loaded = TFileLoader::LoadFile(o.input, image, 0, &reason);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  // The reasons name the file, and the line where there is one.
  if (loaded != 0) Fail(reason);
  if (TFileLoader::SaveFile(o.output, image, o.format, &reason) != 0) Fail(reason);
}

// "1 Intel HEX, 2 ..." from the table of formats, by what a file holds or what is written.
std::string FormatList(const char* THexFormat::*text) {
  std::string list;
  for (const THexFormat& format : TFileLoader::Formats()) {
    if (!list.empty()) list += ", ";
    list += std::to_string(format.code) + " " + format.*text;
  }
  return list;
}

}  // namespace

void AddHexCommands(CLI::App& app) {
  CLI::App* hex = app.add_subcommand("hex", "read, detect and convert hex files");
  hex->require_subcommand(1);

  auto file = std::make_shared<std::string>();
  CLI::App* detect =
      hex->add_subcommand("detect", "print the format code of a hex file (" +
                                        FormatList(&THexFormat::name) + ", 0 unknown, -2 empty)");
  detect->add_option("FILE", *file, "hex file")->required();
  detect->callback([file] { Detect(*file); });

  auto options = std::make_shared<ConvertOptions>();
  CLI::App* convert = hex->add_subcommand(
      "convert", "load a hex file into a memory image and save the image in another format");
  convert->add_option("IN", options->input, "hex file to read")->required();
  convert->add_option("OUT", options->output, "file to write")->required();
  convert
      ->add_option("--format", options->format,
                   "format to write: " + FormatList(&THexFormat::writtenAs))
      ->required()
      ->check(CLI::Range(1, static_cast<int>(TFileLoader::Formats().size())));
  convert->add_option("--size", options->size, "image size in bytes; addresses from 0 to size - 1")
      ->capture_default_str();
  convert->callback([options] { Convert(*options); });
}

}  // namespace rizozu::cli
