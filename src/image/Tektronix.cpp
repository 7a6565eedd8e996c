// The two Tektronix formats. Extended: "%", length, type, checksum, address length, address,
// data, checksummed over digit values. Plain: "/", address, count, header checksum, data, data
// checksum.
#include <array>

#include "image/FileLoader.h"
#include "image/HexFormats.h"

namespace rizozu::hex {

namespace {

constexpr size_t kExtendedMinLine = 6;  // "%", length, type, checksum
constexpr size_t kExtendedHeader = 6;
constexpr size_t kMinLine = 9;  // "/", address, count, header checksum

}  // namespace

Detection DetectExtendedTektronix(Lines lines, const TLoadOptions& options) {
  Detection found;
  const auto fail = [&lines] { return Detection{0, lines.Index(), lines.Index()}; };
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    if (line.size() < kExtendedMinLine || line[0] != '%') return fail();
    const char type = line[3];
    if (type == '3') continue;  // symbol records carry no data
    if (type != '6' && type != '8') return fail();
    const std::string_view body = line.substr(1);
    if (!AllHex(body) || ByteAt(body, 0) != body.size()) return fail();
    if (!options.IgnoreChecksums) {
      Checksum sum;
      sum.AddDigits(body.substr(0, 3));
      sum.AddDigits(body.substr(5));
      if (ByteAt(body, 3) != sum.Sum()) return fail();
    }
    // A data record must hold its whole address.
    if (type == '6' && (line.size() <= kExtendedHeader ||
                        line.size() < kExtendedHeader + 1 + Digit(line[kExtendedHeader]))) {
      return fail();
    }
    found.code = 7;
    if (type == '8') break;
  }
  found.scanned = lines.Index();
  return found;
}

bool ReadExtendedTektronix(THexList& list, Lines& lines, size_t /*checked*/,
                           const TLoadOptions& /*options*/) {
  std::array<uint8_t, 128> data;
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    if (line[3] == '8') break;
    if (line[3] != '6') continue;
    const size_t addressDigits = Digit(line[kExtendedHeader]);
    const size_t dataAt = kExtendedHeader + 1 + addressDigits;
    // Up to 15 address digits: kept in 64 bits, anything past the image is out of range.
    const uint64_t address = NumberAt(line, kExtendedHeader + 1, addressDigits);
    const size_t count = (line.size() - dataAt) / 2;  // a trailing odd digit is ignored
    DecodeBytes(line, dataAt, count, data.data());
    list.SetValues(address, std::span<const uint8_t>(data.data(), count));
  }
  return true;
}

void WriteExtendedTektronix(const THexList& list, int /*code*/, TextSink& out) {
  WalkLines(list, LastUsedLine(list), [&](uint32_t address, const uint8_t* bytes, unsigned used) {
    if (used == 0) return;
    // Five address digits as always; an address beyond them gets eight, which the record's
    // own address-length digit announces.
    const unsigned addressDigits = address > 0xFFFFF ? 8 : 5;
    auto record = out.Line<SumOf::kDigits>(64);
    record.Char('%');
    record.Byte(static_cast<uint8_t>(2 * used + 6 + addressDigits));
    record.Digit(6);
    char* checksum = record.Hole();
    record.Digit(addressDigits);
    record.Number(address, static_cast<int>(addressDigits));
    record.Bytes(bytes, used);
    record.Fill(checksum, record.Sum());
    out.End(record);
  });
  out.TextLine("%0E81E800000000");
}

Detection DetectTektronix(Lines lines, const TLoadOptions& options) {
  Detection found;
  const auto fail = [&lines] { return Detection{0, lines.Index(), lines.Index()}; };
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    if (line.size() < kMinLine || line[0] != '/') return fail();
    const std::string_view body = line.substr(1);
    if (body.size() % 2 != 0 || !AllHex(body)) return fail();
    Checksum header;
    header.AddDigits(body.substr(0, 6));
    if (ByteAt(body, 6) != header.Sum()) return fail();  // checked whatever the options say
    const size_t count = ByteAt(body, 4);
    if (count == 0 && body.size() == 8) {
      found.code = 8;
      break;
    }
    if (body.size() < 10 || count != body.size() / 2 - 5) return fail();
    if (!options.IgnoreChecksums) {
      Checksum sum;
      sum.AddDigits(body.substr(8, body.size() - 10));
      if (ByteAt(body, body.size() - 2) != sum.Sum()) return fail();
    }
    found.code = 8;
  }
  found.scanned = lines.Index();
  return found;
}

bool ReadTektronix(THexList& list, Lines& lines, size_t /*checked*/,
                   const TLoadOptions& /*options*/) {
  std::array<uint8_t, 256> data;
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    const uint64_t address = NumberAt(line, 1, 4);
    const size_t count = ByteAt(line, 5);
    if (count == 0) break;
    DecodeBytes(line, 9, count, data.data());
    list.SetValues(address, std::span<const uint8_t>(data.data(), count));
  }
  return true;
}

void WriteTektronix(const THexList& list, int /*code*/, TextSink& out) {
  WalkLines(list, LastUsedLine(list), [&](uint32_t address, const uint8_t* bytes, unsigned used) {
    if (used == 0) return;
    if (address + used - 1 > 0xFFFF) AddressDoesNotFit(address, "Tektronix");
    auto record = out.Line<SumOf::kDigits>(64);
    record.Char('/');
    record.Number(address, 4);
    record.Byte(static_cast<uint8_t>(used));
    record.Checksum(record.Sum());  // the header's, then the data's
    record.Bytes(bytes, used);
    record.Checksum(record.Sum());
    out.End(record);
  });
  out.TextLine("/00000000");
}

}  // namespace rizozu::hex
