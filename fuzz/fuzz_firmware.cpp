// Arbitrary bytes as a firmware file: the decoder must take them without a crash or undefined
// behaviour. The same bytes are also taken as the records of a file with a fitting integrity
// line, so the hex text, the cipher and the version line are reached; whatever decodes must
// encode and decode back to the same lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/FirmwareCipher.h"
#include "firmware/FirmwareFile.h"
#include "image/FileLoader.h"

namespace {

constexpr uint8_t kVersion = 0xC0;

std::vector<std::string> Decode(std::string_view text) {
  try {
    return rizozu::DecodeFirmwareText(text, "fuzz.upd", kVersion);
  } catch (const rizozu::EISPException1&) {
    return {};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Decode(input);

  std::string records;
  for (std::string_view line : rizozu::TFileLoader::SplitLines(input)) {
    records.append(line).append("\r\n");
  }
  const std::vector<uint8_t> bytes(records.begin(), records.end());
  const std::string file = rizozu::Base64Encode(rizozu::Ripemd256(bytes)) + "\r\n" + records;
  const std::vector<std::string> lines = Decode(file);
  for (const std::string& line : lines) {
    // Lines holding a line end cannot be written back as one line each.
    if (line.find_first_of("\r\n") != std::string::npos) return 0;
  }
  if (!lines.empty() && Decode(rizozu::EncodeFirmwareFile(kVersion, lines)) != lines) std::abort();
  return 0;
}
