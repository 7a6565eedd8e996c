// Arbitrary bytes as the lines of a hex file: detection and every reader must take them without
// a crash, undefined behaviour or a read past a line's end, and whatever loads must save and
// load back to the same image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/FileLoader.h"

namespace {

constexpr uint32_t kImageSize = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using rizozu::TFileLoader;
  if (size == 0) return 0;
  // The first byte chooses checksum checking and the format to save in.
  const uint8_t control = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const rizozu::TLoadOptions options{.IgnoreChecksums = (control & 0x80) == 0};

  // Every line in a buffer of exactly its own size, so a read past its end is caught.
  std::vector<std::unique_ptr<char[]>> buffers;
  std::vector<std::string_view> lines;
  for (const std::string_view line : TFileLoader::SplitLines(text)) {
    buffers.emplace_back(new char[line.size()]);
    std::copy(line.begin(), line.end(), buffers.back().get());
    lines.emplace_back(buffers.back().get(), line.size());
  }

  const int format = TFileLoader::DetectFormat(lines, options);
  rizozu::THexList image(kImageSize);
  const int loaded = TFileLoader::LoadLines(image, lines, 0, nullptr, options);
  if (format == 0 && loaded != -1) std::abort();
  if (format == -2 && loaded != -2) std::abort();
  if (loaded == 0 && (format < 1 || format > 10)) std::abort();

  // The whole text read at once must give the same result and image as the split lines.
  rizozu::THexList fromText(kImageSize);
  if (TFileLoader::LoadText(fromText, text, 0, nullptr, options) != loaded) std::abort();
  if (fromText.Values() != image.Values()) std::abort();

  if (loaded == 0) {
    static constexpr int kFormats[] = {1, 2, 3, 5, 6, 7, 8, 9, 10};
    const int saveAs = kFormats[(control & 0x7F) % std::size(kFormats)];
    std::string saved;
    try {
      saved = TFileLoader::BuildText(image, saveAs);
    } catch (const rizozu::EISPException&) {
      return 0;  // e.g. an address beyond what the format can name
    }
    // What we write must pass the strictest reading.
    const rizozu::TLoadOptions strict{.IgnoreChecksums = false};
    rizozu::THexList back(kImageSize);
    if (TFileLoader::LoadText(back, saved, 0, nullptr, strict) != 0 && !saved.empty()) {
      std::abort();
    }
    if (!saved.empty() && back.Values() != image.Values()) std::abort();
  }
  return 0;
}
