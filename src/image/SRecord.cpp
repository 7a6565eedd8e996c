// Motorola S-records: "S", type digit, count, address, data, one's-complement checksum.
#include <algorithm>
#include <array>

#include "image/FileLoader.h"
#include "image/HexFormats.h"

namespace rizozu::hex {

namespace {

constexpr size_t kMinLine = 10;  // "S" + type + count, 16-bit address and checksum

// Address bytes of the data records S1, S2 and S3; 0 for the others.
size_t AddressBytes(int type) {
  return type >= 1 && type <= 3 ? static_cast<size_t>(type) + 1 : 0;
}

// The record type of a well-formed line, -1 otherwise. The leading 'S' must be upper-case.
int CheckLine(std::string_view line, const TLoadOptions& options) {
  if (line.size() < kMinLine || line[0] != 'S' || line[1] < '0' || line[1] > '9') return -1;
  const std::string_view body = line.substr(2);
  if (body.size() % 2 != 0 || !AllHex(body)) return -1;
  const size_t count = ByteAt(body, 0);
  if (count != body.size() / 2 - 1) return -1;
  if (!options.IgnoreChecksums) {
    Checksum sum;
    for (size_t at = 0; at + 2 < body.size(); at += 2) sum.AddByte(ByteAt(body, at));
    if (ByteAt(body, body.size() - 2) != sum.OnesComplement()) return -1;
  }
  const int type = line[1] - '0';
  // A data record too short for its own address holds nothing that can be placed.
  if (AddressBytes(type) > 0 && count < AddressBytes(type) + 1) return -1;
  return type;
}

}  // namespace

Detection DetectSRecord(Lines lines, const TLoadOptions& options) {
  Detection found;
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    switch (CheckLine(line, options)) {
      case 0:
      case 1:
        found.code = std::max(found.code, 4);
        break;
      case 2:
      case 8:
        found.code = std::max(found.code, 5);
        break;
      case 3:
      case 7:
        found.code = 6;
        break;
      case 9:
        found.code = std::max(found.code, 4);
        found.scanned = lines.Index();
        return found;
      default:
        return {0, lines.Index(), lines.Index()};
    }
  }
  found.scanned = lines.Index();
  return found;
}

bool ReadSRecord(THexList& list, Lines& lines, size_t checked, const TLoadOptions& options) {
  std::array<uint8_t, 256> data;
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    // Reading goes on past the end records; the lines after the one that stopped detection
    // were never checked, so a line there that is no well-formed record is passed over.
    const int type = lines.Index() <= checked ? line[1] - '0' : CheckLine(line, options);
    const size_t addressBytes = AddressBytes(type);
    if (addressBytes == 0) continue;
    const size_t count = ByteAt(line, 2) - (addressBytes + 1);
    const uint64_t address = NumberAt(line, 4, 2 * addressBytes);
    DecodeBytes(line, 4 + 2 * addressBytes, count, data.data());
    list.SetValues(address, std::span<const uint8_t>(data.data(), count));
  }
  return true;
}

void WriteSRecord(const THexList& list, int /*code*/, TextSink& out) {
  int type = 1;
  WalkLines(list, LastUsedLine(list), [&](uint32_t address, const uint8_t* bytes, unsigned used) {
    if (used == 0) return;
    // S1 up to 0xFFFF, then S2; S3 only where 24 bits cannot hold the address.
    if (address > 0xFFFF) type = std::max(type, 2);
    if (address > 0xFFFFFF) type = 3;
    const size_t addressBytes = AddressBytes(type);
    auto record = out.Line<SumOf::kBytes>(64);
    record.Char('S');
    record.Char(static_cast<char>('0' + type));
    record.Byte(static_cast<uint8_t>(used + addressBytes + 1));
    record.Number(address, static_cast<int>(2 * addressBytes));
    record.Bytes(bytes, used);
    record.Checksum(record.OnesComplement());
    out.End(record);
  });
  out.TextLine("S9030000FC");
}

void WriteBinary(const THexList& list, int /*code*/, TextSink& out) {
  out.Raw(list.Values().data(), list.Size());
}

}  // namespace rizozu::hex
