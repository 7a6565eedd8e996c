// Address listings: "AAAAAA:HHLL" word lines (word high byte first) and "AAAA:BB" byte lines.
#include "image/FileLoader.h"
#include "image/HexFormats.h"

namespace rizozu::hex {

namespace {

// A word line is six address digits, ':' and four data digits, 11 characters; a byte line is four
// address digits, ':' and two data digits, 7 characters.
constexpr size_t kWordLine = 11;
constexpr size_t kWordColon = 6;
constexpr size_t kByteLine = 7;
constexpr size_t kByteColon = 4;

// Hex digits everywhere except the one ':' at `colon`.
bool DigitsAround(std::string_view line, size_t colon) {
  return line[colon] == ':' && AllHex(line.substr(0, colon)) && AllHex(line.substr(colon + 1));
}

}  // namespace

// Code 9 is a word listing and 10 a byte listing; a file with no non-empty line reads as 9.
Detection DetectListing(Lines lines, const TLoadOptions& /*options*/) {
  bool words = false;
  bool bytes = false;
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    if (line.size() == kWordLine && DigitsAround(line, kWordColon)) {
      words = true;
    } else if (line.size() == kByteLine && DigitsAround(line, kByteColon)) {
      bytes = true;
    } else {
      return {0, lines.Index(), lines.Index()};
    }
    // Word and byte lines in one file fail at the line that mixes them.
    if (words && bytes) return {0, lines.Index(), lines.Index()};
  }
  return {bytes ? 10 : 9, lines.Index(), 0};
}

bool ReadWordListing(THexList& list, Lines& lines, size_t /*checked*/,
                     const TLoadOptions& /*options*/) {
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    // Word address n fills image bytes 2n and 2n + 1: "000010:1234" puts 0x12 at 0x21 and 0x34 at
    // 0x20; the line was checked by detection, and an address outside the image raises in
    // SetValue.
    const uint32_t word = TFileLoader::HexToLongWord(line.substr(0, kWordColon));
    // The text shows the high byte first; the image holds the word low byte first.
    list.SetValue(word * 2 + 1, ByteAt(line, 7));
    list.SetValue(word * 2, ByteAt(line, 9));
  }
  return true;
}

bool ReadByteListing(THexList& list, Lines& lines, size_t /*checked*/,
                     const TLoadOptions& /*options*/) {
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    list.SetValue(TFileLoader::HexToWord(line.substr(0, kByteColon)), ByteAt(line, 5));
  }
  return true;
}

void WriteWordListing(const THexList& list, int /*code*/, TextSink& out) {
  const int64_t lastUsed = list.LastUsedAddress();
  if (lastUsed < 0) return;
  // LastUsedAddress rounds up to a whole 16-byte line, which can pass the image end.
  if (lastUsed >= list.Size()) throw EISPException(THexList::GetValueRangeMessage(list.Size()));
  const uint8_t* values = list.Values().data();
  for (uint64_t word = 0; word <= static_cast<uint64_t>(lastUsed) / 2; ++word) {
    const uint8_t low = values[2 * word];
    const uint8_t high = values[2 * word + 1];
    // Only a word with both bytes erased is skipped; one 0xFF byte still gets a line.
    if (low == 0xFF && high == 0xFF) continue;
    // Six digits hold word addresses up to 0xFFFFFF; a larger one goes to AddressDoesNotFit with
    // its byte address.
    if (word > 0xFFFFFF) AddressDoesNotFit(2 * word, "word listing");
    // Eleven characters fit in 16; Line adds room for CR LF.
    auto line = out.Line<SumOf::kBytes>(16);
    line.Number(word, 6);
    line.Char(':');
    line.Byte(high);
    line.Byte(low);
    out.End(line);
  }
}

void WriteByteListing(const THexList& list, int /*code*/, TextSink& out) {
  const int64_t lastUsed = list.LastUsedAddress();
  if (lastUsed < 0) return;
  if (lastUsed >= list.Size()) throw EISPException(THexList::GetValueRangeMessage(list.Size()));
  const uint8_t* values = list.Values().data();
  for (uint64_t address = 0; address <= static_cast<uint64_t>(lastUsed); ++address) {
    if (values[address] == 0xFF) continue;
    // Four address digits reach 0xFFFF only.
    if (address > 0xFFFF) AddressDoesNotFit(address, "byte listing");
    auto line = out.Line<SumOf::kBytes>(16);
    line.Number(address, 4);
    line.Char(':');
    line.Byte(values[address]);
    out.End(line);
  }
}

}  // namespace rizozu::hex
