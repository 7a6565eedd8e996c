// rizozu-cli hex ...: the hex-file layer from the command line. "-" reads standard input or
// writes standard output.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "image/FileLoader.h"
#include "image/Hexlist2.h"
#include "platform/Files.h"

namespace rizozu::cli {

namespace {

// Without --size the file is read into this much, then the image is cut to the data.
constexpr uint64_t kLargestUnsizedImage = 16 * 1024 * 1024;
// DetectFormat and LoadText both use 0 to mean no known format and -2 to mean a file with no
// lines.
constexpr int kUnknownFormat = 0;
constexpr int kEmptyFile = -2;

// Every message is prefixed "rizozu-cli: ". The status defaults to 1 (failure) unless a usage
// error is passed.
[[noreturn]] void Fail(const std::string& message, int code = kExitFailure) {
  std::cerr << "rizozu-cli: " << message << '\n';
  throw CLI::RuntimeError(code);
}

struct ConvertOptions {
  std::string input;
  std::string output;
  int format = 0;
  std::optional<uint64_t> size;
};

// The empty code is named first; every other code is looked up in the loader's table, and codes
// not found there read "unknown".
std::string FormatName(int code) {
  if (code == kEmptyFile) return "empty";
  for (const THexFormat& format : TFileLoader::Formats()) {
    if (format.code == code) return format.name;
  }
  return "unknown";
}

// "1 Intel HEX, 2 ..." from the table of formats, by what a file holds or what is written.
std::string FormatList(const char* THexFormat::*text) {
  // The member pointer chooses which text follows each code: the format's name for detect's help,
  // and the written form for convert's --format help.
  std::string list;
  for (const THexFormat& format : TFileLoader::Formats()) {
    if (!list.empty()) list += ", ";
    list += std::to_string(format.code) + " " + format.*text;
  }
  return list;
}

std::string ShownName(const std::string& file) {
  return file == "-" ? "standard input" : file;
}

std::string ReadStandardInput() {
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::string_view line : TFileLoader::SplitLines(text)) lines.emplace_back(line);
  return lines;
}

// Standard input is read whole. A file that cannot be read ends the command with the reader's
// message and status 1.
std::string ReadText(const std::string& file) {
  if (file == "-") return ReadStandardInput();
  try {
    return platform::ReadRegularFile(file);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

// Why no reader takes the lines, for the record types a user meets most.
std::string WhyUnknown(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.size() >= 2 && line[0] == 'S' &&
        (line[1] == '4' || line[1] == '5' || line[1] == '6')) {
      return "line " + std::to_string(i + 1) + " is an S" + line[1] +
             " record, which no reader takes (S-records are read from S0-S3 and S7-S9 lines)";
    }
  }
  return "its lines fit none of the formats read (Intel HEX, S-records, Tektronix, listings)";
}

// An empty file is reported before an unknown format. On success, the code and name are printed
// tab-separated on stdout.
void Detect(const std::string& file) {
  const std::vector<std::string> lines = Lines(ReadText(file));
  const int format = TFileLoader::DetectFormat(lines);
  if (format == kEmptyFile) Fail(ShownName(file) + " is empty: it holds no lines");
  if (format == kUnknownFormat) {
    Fail(ShownName(file) + " is in no known hex format: " + WhyUnknown(lines));
  }
  std::cout << format << '\t' << FormatName(format) << '\n';
}

// A loader or writer message turned into words a user can act on; the message itself follows.
std::string Explained(const std::string& message, const ConvertOptions& o) {
  std::string why;
  // Messages are matched by their text. A GetValue failure means the writer read past the end of
  // the image. For example, a --size of 100 is not a multiple of 16 and does not reach the end of
  // the line holding byte 99.
  if (message.find("THexList:GetValue:") != std::string::npos) {
    why = o.format == 3 ? "code 3 writes every 16-byte line, so --size must be a multiple of 16"
                        : "the writer reads whole 16-byte lines, so --size must reach the end of "
                          "the line that holds the last byte (a multiple of 16 always does)";
  } else if (message.find("out of range") != std::string::npos) {
    // With --size, the data lies at or beyond that size. Without it, the data lies beyond the 16
    // MiB unsized image.
    why = o.size ? "the file holds data at or beyond --size " + std::to_string(*o.size) +
                       "; give a larger --size, or none to size the image to the data"
                 : "the file holds data beyond 16 MiB; give --size to read it";
  }
  return why.empty() ? message : why + " (" + message + ")";
}

// The image as big as its data: the last byte that is not 0xFF, to the end of its 16-byte line.
void CutToData(THexList& image) {
  // Convert calls this only after checking that LastUsedAddress is not negative.
  const int64_t last = image.LastUsedAddress();
  // The new image is last + 1 bytes long and takes the first last + 1 values. For example, a last
  // address of 0x12F gives 0x130 bytes.
  THexList cut(static_cast<uint32_t>(last + 1));
  cut.SetValues(0, std::span<const uint8_t>(image.Values().data(), static_cast<size_t>(last + 1)));
  image = std::move(cut);
}

void Convert(const ConvertOptions& o) {
  // Comparing the optional is true only when --size was given as 0. The UINT32_MAX test below is
  // false when --size is absent.
  if (o.size == 0u) {
    Fail(
        "--size: a size of 0 holds no byte; give 1 or more, or leave --size out to size the "
        "image to the data",
        kExitUsage);
  }
  if (o.size > UINT32_MAX) Fail("--size must be below 4 GiB", kExitUsage);
  // Without --size, the image is 16 MiB and is cut to its data after loading.
  THexList image(static_cast<uint32_t>(o.size.value_or(kLargestUnsizedImage)));
  const std::string text = ReadText(o.input);
  std::string reason;
  const int loaded = TFileLoader::LoadText(image, text, 0, &reason, {}, ShownName(o.input));
  if (loaded == kEmptyFile) Fail("cannot load " + ShownName(o.input) + ": it holds no lines");
  // WhyUnknown is used only when detection also finds no format. Every other load failure goes
  // through Explained.
  if (loaded != 0 && TFileLoader::DetectFormat(Lines(text)) == kUnknownFormat) {
    Fail("cannot load " + ShownName(o.input) + ": no known hex format: " + WhyUnknown(Lines(text)));
  }
  if (loaded != 0) Fail("cannot load " + ShownName(o.input) + ": " + Explained(reason, o));
  if (!o.size) {
    // A file whose image holds no used address is refused here, before CutToData could build an
    // image from a negative address.
    if (image.LastUsedAddress() < 0) Fail(ShownName(o.input) + " holds no data to convert");
    CutToData(image);
  }
  if (o.output != "-") {
    if (TFileLoader::SaveFile(o.output, image, o.format, &reason) != 0) {
      Fail("cannot save " + o.output + ": " + Explained(reason, o));
    }
    return;
  }
  try {
    // Code 4 is written to stdout as Size() raw bytes; every other code goes out as the text
    // BuildText makes.
    if (o.format == 4) {
      std::fwrite(image.Values().data(), 1, image.Size(), stdout);
    } else {
      std::fputs(TFileLoader::BuildText(image, o.format).c_str(), stdout);
    }
  } catch (const std::exception& e) {
    Fail("cannot write standard output: " + Explained(e.what(), o));
  }
  // The flush is checked, so a write error on stdout fails the command instead of exiting 0.
  if (std::fflush(stdout) != 0) Fail("cannot write standard output");
}

}  // namespace

void AddHexCommands(CLI::App& app) {
  CLI::App* hex = app.add_subcommand("hex", "read, detect and convert hex files");
  hex->require_subcommand(1);

  auto file = std::make_shared<std::string>();
  CLI::App* detect = hex->add_subcommand(
      "detect", "print the format code and name of a hex file, tab-separated (" +
                    FormatList(&THexFormat::name) +
                    "); an empty file or one in no known format fails, saying why");
  detect->add_option("FILE", *file, "hex file; - reads standard input")->required();
  detect->callback([file] { Detect(*file); });

  auto options = std::make_shared<ConvertOptions>();
  CLI::App* convert = hex->add_subcommand(
      "convert", "load a hex file into a memory image and save the image in another format");
  convert->add_option("IN", options->input, "hex file to read; - reads standard input")->required();
  convert->add_option("OUT", options->output, "file to write; - writes standard output")
      ->required();
  convert
      ->add_option("--format", options->format,
                   "format to write: " + FormatList(&THexFormat::writtenAs))
      ->required()
      ->check(CLI::Range(1, static_cast<int>(TFileLoader::Formats().size())));
  convert->add_option("--size", options->size,
                      "image size in bytes, addresses 0 to size - 1; without it the image ends "
                      "with the 16-byte line that holds the last byte of data (up to 16 MiB)");
  convert->callback([options] { Convert(*options); });
}

}  // namespace rizozu::cli
