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

Detection DetectExtendedTektronix(Lines lines) {
  Detection found;
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    if (line.size() < kExtendedMinLine || line[0] != '%') return {};
    const char type = line[3];
    if (type == '3') continue;  // symbol records carry no data
    if (type != '6' && type != '8') return {};
    const std::string_view body = line.substr(1);
    if (!AllHex(body) || ByteAt(body, 0) != body.size()) return {};
    if (!IgnoreChecksums) {
      Checksum sum;
      sum.AddDigits(body.substr(0, 3));
      sum.AddDigits(body.substr(5));
      if (ByteAt(body, 3) != sum.Sum()) return {};
    }
    // A data record must hold its whole address.
    if (type == '6' && (line.size() <= kExtendedHeader ||
                        line.size() < kExtendedHeader + 1 + Digit(line[kExtendedHeader]))) {
      return {};
    }
    found.code = 7;
    if (type == '8') {
      found.scanned = lines.Index();
      return found;
    }
  }
  found.scanned = lines.Index();
  return found;
}

void ReadExtendedTektronix(THexList& list, Lines lines) {
  std::array<uint8_t, 128> data;
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    if (line[3] == '8') return;
    if (line[3] != '6') continue;
    const size_t addressDigits = Digit(line[kExtendedHeader]);
    const size_t dataAt = kExtendedHeader + 1 + addressDigits;
    // Up to 15 address digits: kept in 64 bits, anything past the image is out of range.
    const uint64_t address = NumberAt(line, kExtendedHeader + 1, addressDigits);
    const size_t count = (line.size() - dataAt) / 2;  // a trailing odd digit is ignored
    DecodeBytes(line, dataAt, count, data.data());
    list.SetValues(address, std::span<const uint8_t>(data.data(), count));
  }
}

void WriteExtendedTektronix(const THexList& list, TextSink& out) {
  WalkLines(list, LastUsedLine(list), [&](uint32_t address, const uint8_t* bytes, unsigned used) {
    if (used == 0) return;
    // Five address digits as always; an address beyond them gets eight, which the record's
    // own address-length digit announces.
    const int addressDigits = address > 0xFFFFF ? 8 : 5;
    char* start = out.Room(64);
    char* p = start;
    *p++ = '%';
    p = TextSink::Byte(p,
                       static_cast<uint8_t>(2 * used + 6 + static_cast<unsigned>(addressDigits)));
    *p++ = '6';
    char* checksumAt = p;
    p += 2;
    *p++ = static_cast<char>('0' + addressDigits);
    p = TextSink::Number(p, address, addressDigits);
    p = TextSink::Bytes(p, bytes, used);
    Checksum sum;
    sum.AddDigits(std::string_view(start + 1, 3));
    sum.AddDigits(std::string_view(checksumAt + 2, static_cast<size_t>(p - checksumAt - 2)));
    TextSink::Byte(checksumAt, sum.Sum());
    out.Done(TextSink::LineEnd(p));
  });
  char* p = out.Room(32);
  out.Done(TextSink::LineEnd(TextSink::Text(p, "%0E81E800000000")));
}

Detection DetectTektronix(Lines lines) {
  Detection found;
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    if (line.size() < kMinLine || line[0] != '/') return {};
    const std::string_view body = line.substr(1);
    if (body.size() % 2 != 0 || !AllHex(body)) return {};
    Checksum header;
    header.AddDigits(body.substr(0, 6));
    if (ByteAt(body, 6) != header.Sum()) return {};  // checked whatever IgnoreChecksums says
    const size_t count = ByteAt(body, 4);
    if (count == 0 && body.size() == 8) {
      found.code = 8;
      found.scanned = lines.Index();
      return found;
    }
    if (body.size() < 10 || count != body.size() / 2 - 5) return {};
    if (!IgnoreChecksums) {
      Checksum sum;
      sum.AddDigits(body.substr(8, body.size() - 10));
      if (ByteAt(body, body.size() - 2) != sum.Sum()) return {};
    }
    found.code = 8;
  }
  found.scanned = lines.Index();
  return found;
}

void ReadTektronix(THexList& list, Lines lines) {
  std::array<uint8_t, 256> data;
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    const uint64_t address = NumberAt(line, 1, 4);
    const size_t count = ByteAt(line, 5);
    if (count == 0) return;
    DecodeBytes(line, 9, count, data.data());
    list.SetValues(address, std::span<const uint8_t>(data.data(), count));
  }
}

void WriteTektronix(const THexList& list, TextSink& out) {
  WalkLines(list, LastUsedLine(list), [&](uint32_t address, const uint8_t* bytes, unsigned used) {
    if (used == 0) return;
    if (address + used - 1 > 0xFFFF) AddressDoesNotFit(address, "Tektronix");
    char* p = out.Room(64);
    *p++ = '/';
    char* header = p;
    p = TextSink::Number(p, address, 4);
    p = TextSink::Byte(p, static_cast<uint8_t>(used));
    Checksum headerSum;
    headerSum.AddDigits(std::string_view(header, 6));
    p = TextSink::Byte(p, headerSum.Sum());
    Checksum dataSum;
    for (unsigned i = 0; i < used; ++i) {
      p = TextSink::Byte(p, bytes[i]);
      dataSum.AddNibbles(bytes[i]);
    }
    out.Done(TextSink::LineEnd(TextSink::Byte(p, dataSum.Sum())));
  });
  char* p = out.Room(16);
  out.Done(TextSink::LineEnd(TextSink::Text(p, "/00000000")));
}

}  // namespace rizozu::hex
