/*
 * Ties the table of formats to loading, detection and saving. A load first checks whether the
 * first non-empty line starts with ':'. If it does, the Intel HEX reader runs at once and checks
 * each line itself. Otherwise Detect picks a code, and that code's reader reads the lines from the
 * start, told how many lines detection already scanned. Failures become a "where: what" reason.
 * Saving builds the whole content in a TextSink sized from the format's charsPerLine, then hands
 * it to a caller's write function.
 */
#include "image/FileLoader.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "image/HexFormats.h"

namespace rizozu {

namespace hex {

// Writes the address as eight digits into the buffer through a TextSink record, then raises
// EISPException naming the format, so no writer goes on after a bad address.
void AddressDoesNotFit(uint64_t address, std::string_view format) {
  std::string digits(8, '0');
  auto record = TextSink::Record<SumOf::kBytes>(digits.data());
  record.Number(address, 8);
  throw EISPException("Address " + digits + " does not fit the " + std::string(format) + " format");
}

}  // namespace hex

namespace {

// Match the header's return codes: -2 for a source with no lines, 0 for lines no detector accepts.
constexpr int kNoLines = -2;
constexpr int kNoFormat = 0;

// The formats in the order detection tries them; the codes of one syntax share its detector.
constexpr std::array<THexFormat, 10> kFormats = {{
    {1, "Intel HEX", "Intel HEX", hex::DetectIntelHex, hex::ReadIntelHex, hex::WriteIntelHex, 46,
     false},
    {2, "Intel HEX with segment records", "Intel HEX", hex::DetectIntelHex, hex::ReadIntelHex,
     hex::WriteIntelHex, 46, false},
    {3, "Intel HEX with linear or start records", "Intel HEX with every line", hex::DetectIntelHex,
     hex::ReadIntelHex, hex::WriteIntelHex, 48, true},
    {4, "S-records S1", "raw binary", hex::DetectSRecord, hex::ReadSRecord, hex::WriteBinary, 16,
     true},
    {5, "S-records S2", "S-records", hex::DetectSRecord, hex::ReadSRecord, hex::WriteSRecord, 46,
     false},
    {6, "S-records S3", "S-records", hex::DetectSRecord, hex::ReadSRecord, hex::WriteSRecord, 46,
     false},
    {7, "extended Tektronix", "extended Tektronix", hex::DetectExtendedTektronix,
     hex::ReadExtendedTektronix, hex::WriteExtendedTektronix, 48, false},
    {8, "Tektronix", "Tektronix", hex::DetectTektronix, hex::ReadTektronix, hex::WriteTektronix, 48,
     false},
    {9, "word listing", "word listing", hex::DetectListing, hex::ReadWordListing,
     hex::WriteWordListing, 104, false},
    {10, "byte listing", "byte listing", hex::DetectListing, hex::ReadByteListing,
     hex::WriteByteListing, 144, false},
}};

// Detection: the first syntax whose detector accepts the lines. When none does, `failedAt`
// is the line that ended the longest match, the line a user would look at.
hex::Detection Detect(const hex::LineSource& lines, const TLoadOptions& options) {
  // A copy, so testing for a first line leaves `lines` where it stands; each detector also gets
  // its own copy by value.
  hex::LineSource probe = lines;
  std::string_view first;
  if (!probe.Next(first)) return {kNoLines, 0, 0};
  hex::Detection none;
  const THexFormat* tried = nullptr;
  for (const THexFormat& format : kFormats) {
    // Codes 1 to 3 share DetectIntelHex, so it runs once and itself reports which of them fits;
    // this skip only works because codes that share a detector sit next to each other in the
    // table.
    if (tried != nullptr && tried->detect == format.detect) continue;
    tried = &format;
    const hex::Detection found = format.detect(lines, options);
    if (found.code != kNoFormat) return found;
    // none.code stays 0; only the furthest failing line is kept, so the reason names the longest
    // partial match.
    none.failedAt = std::max(none.failedAt, found.failedAt);
  }
  return none;
}

// Where a failure happened: "flash.hex:3", "line 3", or just the file.
std::string Where(std::string_view where, size_t line) {
  if (line == 0) return std::string(where);
  if (where.empty()) return "line " + std::to_string(line);
  return std::string(where) + ":" + std::to_string(line);
}

void SetReason(std::string* reason, std::string_view where, size_t line, std::string_view what) {
  if (reason == nullptr) return;
  // With no place, the reason is just `what`, with no ": " in front.
  const std::string place = Where(where, line);
  *reason = place.empty() ? std::string(what) : place + ": " + std::string(what);
}

constexpr std::string_view kNoKnownFormat = "no known hex format";

// True when the first line that holds anything begins with ':', the one shape of line that
// only Intel HEX can accept.
bool LooksLikeIntelHex(hex::LineSource lines) {
  for (std::string_view line; lines.Next(line);) {
    // Blank lines are skipped; the first line that is not empty decides, even one holding only
    // spaces.
    if (!line.empty()) return line[0] == ':';
  }
  return false;
}

// Detects and reads into an image already cleared.
int Load(THexList& list, const hex::LineSource& lines, const TLoadOptions& options,
         std::string* reason, std::string_view where) {
  // Intel HEX by default with checked = 0, so its reader checks every line as it goes.
  const THexFormat* format = &kFormats[0];
  size_t checked = 0;
  // Intel HEX, the whole-unit format, is checked and read in one pass.
  if (!LooksLikeIntelHex(lines)) {
    const hex::Detection found = Detect(lines, options);
    if (found.code == kNoLines) {
      SetReason(reason, where, 0, "the file holds no lines");
      return kNoLines;
    }
    // A failed detection returns code 0, which Format turns into nullptr, so the reason names the
    // detector's failedAt line.
    format = TFileLoader::Format(found.code);
    if (format == nullptr) {
      SetReason(reason, where, found.failedAt, kNoKnownFormat);
      return -1;
    }
    // The reader is told how many lines detection already looked at.
    checked = found.scanned;
  }
  // A fresh copy from the first line; the reader advances it, so Index() names the line where a
  // failure stopped it.
  hex::LineSource cursor = lines;
  try {
    if (format->read(list, cursor, checked, options)) return 0;
  } catch (const EISPException& e) {
    SetReason(reason, where, cursor.Index(), e.Message());
    return -1;
  }
  // The reader refused a line, so the partly filled image is cleared rather than left half loaded.
  list.Clear();
  SetReason(reason, where, cursor.Index(), kNoKnownFormat);
  return -1;
}

std::vector<std::string_view> Views(const std::vector<std::string>& lines) {
  // The views point into `lines`, so the strings must outlive every use of the result.
  return std::vector<std::string_view>(lines.begin(), lines.end());
}

// The whole content of a format, built in memory. Raises as the writers do; a code without a
// format gives an empty content.
hex::TextSink BuildSink(const THexList& list, int code) {
  const THexFormat* format = TFileLoader::Format(code);
  if (format == nullptr) return hex::TextSink(0);
  const int64_t lastUsed = list.LastUsedAddress();
  // Codes 3 and 4 write the whole image; the others stop at the last used byte. An erased image
  // (last used -1) gives 0 bytes and a 64-character start.
  const uint64_t bytes = format->wholeImage ? list.Size() : static_cast<uint64_t>(lastUsed + 1);
  // Only a capacity guess. Example: last used 0x3FF is 1024 bytes, so 64 lines × 46 + 64 = 3008
  // characters for Intel HEX.
  hex::TextSink out(static_cast<size_t>(bytes / 16 * format->charsPerLine + 64));
  format->write(list, code, out);
  return out;
}

}  // namespace

std::span<const THexFormat> TFileLoader::Formats() {
  return kFormats;
}

const THexFormat* TFileLoader::Format(int code) {
  if (code < 1 || code > static_cast<int>(kFormats.size())) return nullptr;
  // The table is ordered by code, so code n sits at index n - 1.
  return &kFormats[static_cast<size_t>(code - 1)];
}

THexLines TFileLoader::SplitLines(std::string_view text) {
  THexLines lines;
  // Only a capacity hint of about one line per 40 characters; lines are still split by LineSource.
  lines.reserve(text.size() / 40 + 1);
  hex::LineSource source(text);
  for (std::string_view line; source.Next(line);) lines.push_back(line);
  return lines;
}

int TFileLoader::DetectFormat(std::span<const std::string_view> lines,
                              const TLoadOptions& options) {
  return Detect(hex::LineSource(lines), options).code;
}

int TFileLoader::DetectFormat(const std::vector<std::string>& lines, const TLoadOptions& options) {
  const auto views = Views(lines);
  return DetectFormat(views, options);
}

int TFileLoader::DetectText(std::string_view text, const TLoadOptions& options) {
  return Detect(hex::LineSource(text), options).code;
}

int TFileLoader::LoadLines(THexList& list, std::span<const std::string_view> lines,
                           int /*formatHint*/, std::string* reason, const TLoadOptions& options) {
  // Load expects a cleared image; the hint is ignored because Load always detects.
  list.Clear();
  return Load(list, hex::LineSource(lines), options, reason, {});
}

int TFileLoader::LoadLines(THexList& list, const std::vector<std::string>& lines, int formatHint,
                           std::string* reason, const TLoadOptions& options) {
  const auto views = Views(lines);
  return LoadLines(list, views, formatHint, reason, options);
}

int TFileLoader::LoadText(THexList& list, std::string_view text, int /*formatHint*/,
                          std::string* reason, const TLoadOptions& options,
                          std::string_view where) {
  list.Clear();
  return Load(list, hex::LineSource(text), options, reason, where);
}

std::string TFileLoader::BuildText(const THexList& list, int format) {
  return std::string(BuildSink(list, format).View());
}

int TFileLoader::SaveContent(const THexList& list, int format,
                             const std::function<void(std::string_view content)>& write,
                             std::string* reason, std::string_view where) {
  // Held in an optional so build errors and write errors are caught apart: only a build error is
  // prefixed with `where`.
  std::optional<hex::TextSink> content;
  try {
    content.emplace(BuildSink(list, format));
  } catch (const std::exception& e) {
    SetReason(reason, where, 0, e.what());
    return 1;
  }
  try {
    write(content->View());
  } catch (const std::exception& e) {
    SetReason(reason, {}, 0, e.what());
    return 1;
  }
  return 0;
}

uint8_t TFileLoader::HexPairToByte(char high, char low) {
  // Example: 'A' and 'F' give 10 × 16 + 15 = 0xAF.
  return static_cast<uint8_t>(HexDigitValue(high) * 16 + HexDigitValue(low));
}

uint8_t TFileLoader::HexDigitValue(char c) {
  // Upper-case digits only: the callers upper-case the text first.
  const uint8_t value = hex::Digit(c);
  // Lower-case a to f, and any character for which hex::Digit gives 16 or more, read as 0.
  return value < 16 && !(c >= 'a' && c <= 'f') ? value : 0;
}

uint16_t TFileLoader::HexToWord(std::string_view text) {
  // Characters past the end of a short text read as 0.
  const auto digit = [&](size_t i) -> unsigned {
    if (i >= text.size()) return 0;
    const char c = text[i];
    // Lower-case letters are upper-cased here first, so "1a" reads as 0x1A00: a short text is
    // filled with zeros on the right.
    return HexDigitValue(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  };
  return static_cast<uint16_t>((digit(0) << 12) | (digit(1) << 8) | (digit(2) << 4) | digit(3));
}

uint32_t TFileLoader::HexToLongWord(std::string_view text) {
  // Padded on the left, so "1A" becomes "0000001A" and gives 0x1A. A text longer than 8 characters
  // is not cut, so only its first eight are read.
  const std::string padded = PadLeft(text, '0', 8);
  const std::string_view view(padded);
  return (uint32_t{HexToWord(view.substr(0, 4))} << 16) | HexToWord(view.substr(4, 4));
}

std::string TFileLoader::PadLeft(std::string_view text, char fill, size_t width) {
  std::string result;
  // A text at or over `width` comes back unchanged.
  if (text.size() < width) result.assign(width - text.size(), fill);
  result.append(text);
  return result;
}

}  // namespace rizozu
