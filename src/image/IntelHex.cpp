// Intel HEX: ":" count, 16-bit offset, type, data, two's-complement checksum.
#include <algorithm>
#include <array>

#include "image/FileLoader.h"
#include "image/HexFormats.h"

namespace rizozu::hex {

namespace {

constexpr size_t kMinLine = 11;  // ":" + count, offset, type and checksum

enum IntelType : uint8_t {
  kData = 0,
  kEnd = 1,
  kSegmentBase = 2,
  kStartSegment = 3,
  kLinearBase = 4,
  kStartLinear = 5,
};

// One record, checked the way detection checks it.
struct IntelRecord {
  uint8_t type = 0;
  uint8_t count = 0;
  uint16_t offset = 0;
  std::string_view data;  // the data digits
};

bool ParseLine(std::string_view line, const TLoadOptions& options, IntelRecord& record) {
  if (line.size() < kMinLine || line[0] != ':') return false;
  const std::string_view body = line.substr(1);
  if (body.size() % 2 != 0 || !AllHex(body)) return false;
  const size_t count = ByteAt(body, 0);
  if (count != body.size() / 2 - 5) return false;
  if (!options.IgnoreChecksums) {
    Checksum sum;
    for (size_t at = 0; at + 2 < body.size(); at += 2) sum.AddByte(ByteAt(body, at));
    if (ByteAt(body, body.size() - 2) != sum.TwosComplement()) return false;
  }
  record.count = static_cast<uint8_t>(count);
  record.offset = static_cast<uint16_t>(NumberAt(body, 2, 4));
  record.type = ByteAt(body, 6);
  record.data = body.substr(8, 2 * count);
  switch (record.type) {
    case kData:
    case kEnd:
    case kStartSegment:
    case kStartLinear:
      return true;
    case kSegmentBase:
    case kLinearBase:
      return count >= 2;  // a base record without its two data bytes cannot place anything
    default:
      return false;
  }
}

// What a record adds to the detected code: 1 for data and end, 2 for segment bases, 3 for
// linear bases and start addresses.
int CodeOf(uint8_t type) {
  switch (type) {
    case kSegmentBase:
      return 2;
    case kStartSegment:
    case kLinearBase:
    case kStartLinear:
      return 3;
    default:
      return 1;
  }
}

// The next line. A record tells its length by its count, so in a file read as a whole the
// line end is checked where the count puts it instead of being searched for; a line holding
// a line end before that point fails the record checks either way.
bool NextLine(Lines& lines, std::string_view& line) {
  std::string_view rest;
  if (lines.PeekRest(rest) && rest.size() >= kMinLine && rest[0] == ':') {
    const uint8_t high = Digit(rest[1]);
    const uint8_t low = Digit(rest[2]);
    if ((high | low) < 16) {
      const size_t length = 1 + 2 * (static_cast<size_t>(high * 16 + low) + 5);
      if (lines.Take(length, line)) return true;
    }
  }
  return lines.Next(line);
}

// Goes through the lines as detection does and stops at the line that is no record.
Detection Scan(Lines& lines, const TLoadOptions& options) {
  Detection found;
  IntelRecord record;
  for (std::string_view line; lines.Next(line);) {
    if (line.empty()) continue;
    if (!ParseLine(line, options, record)) return {0, lines.Index(), lines.Index()};
    found.code = std::max(found.code, CodeOf(record.type));
    if (record.type == kEnd) break;  // lines after the end record are not looked at
  }
  found.scanned = lines.Index();
  return found;
}

}  // namespace

Detection DetectIntelHex(Lines lines, const TLoadOptions& options) {
  return Scan(lines, options);
}

bool ReadIntelHex(THexList& list, Lines& lines, size_t /*checked*/, const TLoadOptions& options) {
  // Checks every line as detection would while reading it, so a whole-unit file is gone
  // through once.
  uint32_t segmentBase = 0;
  uint32_t linearBase = 0;
  std::array<uint8_t, 256> data;
  IntelRecord record;
  for (std::string_view line; NextLine(lines, line);) {
    if (line.empty()) continue;
    if (!ParseLine(line, options, record)) return false;
    if (record.type == kEnd) break;
    switch (record.type) {
      case kData: {
        // Both bases apply together. Kept in 64 bits, so an address past 4 GiB is out of the
        // image instead of wrapping onto its start.
        const uint64_t address =
            (uint64_t{linearBase} << 16) + uint64_t{segmentBase} * 16 + record.offset;
        if (address + record.count <= list.Size()) {
          DecodeBytes(record.data, 0, record.count, list.ValuesAt(static_cast<uint32_t>(address)));
          break;
        }
        DecodeBytes(record.data, 0, record.count, data.data());
        try {
          list.SetValues(address, std::span<const uint8_t>(data.data(), record.count));
        } catch (const EISPException&) {
          // A file in no format at all is told apart from one that does not fit the image:
          // the rest must still be Intel HEX for the range error to stand.
          Lines rest = lines;
          if (Scan(rest, options).failedAt != 0) {
            lines = rest;
            return false;
          }
          throw;
        }
        break;
      }
      case kSegmentBase:
        segmentBase = static_cast<uint32_t>(NumberAt(record.data, 0, 4));
        break;
      case kLinearBase:
        linearBase = static_cast<uint32_t>(NumberAt(record.data, 0, 4));
        break;
      default:
        break;  // start addresses say nothing about the image
    }
  }
  return true;
}

void WriteIntelHex(const THexList& list, int code, TextSink& out) {
  const int64_t lastUsed = list.LastUsedAddress();
  if (lastUsed > 0xFFFF) out.TextLine(":020000040000FA");
  int64_t lastLine = LastUsedLine(list);
  if (code == 3) {
    // Every line of the image, erased or not; the image must end on a whole line.
    if (list.Size() % 16 != 0) {
      throw EISPException(THexList::GetValueRangeMessage(list.Size()));
    }
    lastLine = static_cast<int64_t>(list.Size() / 16) - 1;
  }
  WalkLines(list, lastLine, [&](uint32_t address, const uint8_t* bytes, unsigned used) {
    if (address >= 0x10000 && (address & 0xFFFF) == 0) {
      // Extended linear address record at every 64 KiB boundary.
      auto base = out.Line<SumOf::kBytes>(16);
      base.Char(':');
      base.Byte(2);
      base.Number(0, 4);
      base.Byte(kLinearBase);
      base.Number(address >> 16, 4);
      base.Checksum(base.TwosComplement());
      out.End(base);
    }
    const unsigned count = code == 3 ? 16 : used;
    if (count == 0) return;
    auto record = out.Line<SumOf::kBytes>(64);
    record.Char(':');
    record.Byte(static_cast<uint8_t>(count));
    record.Number(address & 0xFFFF, 4);
    record.Byte(kData);
    record.Bytes(bytes, count);
    record.Checksum(record.TwosComplement());
    out.End(record);
  });
  out.TextLine(":00000001FF");
}

}  // namespace rizozu::hex
