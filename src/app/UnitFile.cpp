/*
 * Checks a whole-DataFlash image without a programmer by walking its chain of slot headers from
 * page 0. For each used header it checks the header checksum, the program's code length and flash
 * checksum, the page count against the type's slot size, and the link to the next header. Problems
 * that make the image unsuited to the type go through `misfit`, which also clears Fits. Checksum
 * and chain-link problems are only listed, so they fail Passed but leave Fits true.
 * InspectUnitFile loads a hex file into an image sized for the largest DataFlash, then inspects it
 * the same way.
 */
#include "app/UnitFile.h"

#include <stdexcept>

#include "image/FileLoader.h"

namespace rizozu {
namespace {

// The largest DataFlash of any type: a file is read whole before its type is judged.
constexpr uint32_t kLargestDataflash = 0x800000;
// The next-page value that a single programmer's only header must carry; any other value is
// reported as a misfit.
constexpr uint32_t kNoNextPage = 0xFFFF;  // a single programmer's one header

// Names a program by its one-based place in the chain for the problem texts: index 0 gives
// "program 1".
std::string ProgramName(size_t index) {
  return "program " + std::to_string(index + 1);
}

}  // namespace

// The match is exact and case-sensitive, so "Single" or "8-way" gives kProgrammerUnknown.
uint8_t ProgrammerTypeNamed(const std::string& name) {
  if (name == "single") return kProgrammerSingle;
  if (name == "8way") return kProgrammer8Way;
  if (name == "portable") return kProgrammerPortable;
  return kProgrammerUnknown;
}

UnitFileReport InspectUnitImage(const THexList& image, uint8_t type, const DeviceLookup& device) {
  UnitFileReport report;
  const ProgrammerGeometry g = ProgrammerGeometry::For(type);
  report.Geometry = g;
  const auto size = static_cast<uint32_t>(g.DataflashSize);
  const auto page_size = static_cast<uint32_t>(g.PageSize);
  const int32_t slot_pages = g.SlotSize / g.PageSize;
  auto misfit = [&report](std::string problem) {
    report.Fits = false;
    report.Problems.push_back(std::move(problem));
  };
  // The DataFlash ends at DataflashSize - 1, so a last used address equal to the size is already
  // outside it.
  if (const int64_t last = image.LastUsedAddress(); last >= g.DataflashSize) {
    misfit("the file holds data up to address " + std::to_string(last) + ", beyond the " +
           std::to_string(size) + " bytes of the " + ProgrammerTypeText(type) +
           " programmer's DataFlash");
  }

  uint32_t page = 0;
  // A header is read only when all kSlotHeaderSize bytes lie inside the DataFlash; the product is
  // computed in 64 bits so a large page number cannot wrap to a small address.
  while (uint64_t{page} * page_size + kSlotHeaderSize <= size) {
    const uint32_t at = page * page_size;
    SlotHeaderBytes header;
    for (uint32_t i = 0; i < kSlotHeaderSize; ++i) header[i] = image.GetValue(at + i);
    if (header[2] != 0x00) break;  // erased, or marked empty: the end of the chain
    const size_t index = report.Programs.size();
    const std::string name = ProgramName(index);
    // The slot count is checked before the header is turned into an entry, so the surplus program
    // is never added to Programs.
    if (index >= static_cast<size_t>(g.SlotCount)) {
      misfit("more programs than the " + std::to_string(g.SlotCount) + " slots of the " +
             ProgrammerTypeText(type) + " programmer");
      break;
    }
    TProgramEntry entry = ProgramEntryFromHeader(static_cast<int32_t>(page), header, device);

    unsigned header_sum = 0;
    // Bytes 0..157 must wrap to 0 modulo 256: for example, a byte sum of 0x1F00 passes and 0x1F01
    // fails.
    for (size_t i = 0; i < 158; ++i) header_sum += header[i];
    // A 24-bit little-endian length: bytes 00 10 00 give 0x001000 = 4096 code bytes.
    const uint32_t length = header[38] | header[39] << 8 | header[40] << 16;
    // Starting from byte 98 means the code bytes plus that byte must wrap to 0 modulo 256.
    unsigned flash_sum = header[98];
    // When the code would run past the DataFlash its bytes are not summed, FlashChecksumOk is
    // false, and the case is reported as a misfit rather than as a checksum error.
    const bool code_inside = uint64_t{at} + kSlotHeaderSize + length <= size;
    for (uint32_t i = 0; code_inside && i < length; ++i) {
      flash_sum += image.GetValue(at + static_cast<uint32_t>(kSlotHeaderSize) + i);
    }
    const UnitProgram& program = report.Programs.emplace_back(
        UnitProgram{entry, length, header_sum % 256 == 0, code_inside && flash_sum % 256 == 0});
    if (!program.HeaderChecksumOk) report.Problems.push_back(name + ": header checksum is wrong");
    if (!code_inside) {
      misfit(name + ": its code of " + std::to_string(length) + " bytes runs beyond the DataFlash");
    } else if (!program.FlashChecksumOk) {
      report.Problems.push_back(name + ": flash checksum is wrong");
    }
    // A program must span exactly one slot: fewer pages also count as a misfit.
    if (entry.PageCount != slot_pages) {
      misfit(name + ": " + std::to_string(entry.PageCount) + " pages, where a slot of the " +
             ProgrammerTypeText(type) + " programmer has " + std::to_string(slot_pages));
    }

    const auto next = static_cast<uint32_t>(entry.NextPage);
    // A single programmer's walk always stops after its first header.
    if (type == kProgrammerSingle) {
      if (next != kNoNextPage) {
        misfit(name + ": the next header is named at page " + std::to_string(next) +
               ", where a single programmer holds one program");
      }
      break;
    }
    // The chain expects the next header to begin exactly at this program's last page plus one.
    const auto end = page + static_cast<uint32_t>(entry.PageCount);
    if (next != end) {
      report.Problems.push_back(name + ": broken chain: the next header is named at page " +
                                std::to_string(next) + ", where this program ends at page " +
                                std::to_string(end));
    }
    // The reader follows the chain forward; one pointing back, or at itself, would never end.
    if (next <= page) {
      // Reaching here with next equal to end means the page count added nothing, so the
      // broken-chain check above stayed silent and this is the only note.
      if (next == end) report.Problems.push_back(name + ": broken chain: it names itself next");
      break;
    }
    page = next;
    // An 8-way walk stops at 8 programs even if the chain goes on.
    if (type == kProgrammer8Way && report.Programs.size() == 8) break;  // the reader reads 8
  }
  return report;
}

// The file is loaded at offset 0 into an image as large as the biggest DataFlash, so its size can
// be judged against the type afterwards; a nonzero result from the loader means failure, with
// `reason` explaining why.
UnitFileReport InspectUnitFile(const std::string& path, uint8_t type, const DeviceLookup& device) {
  THexList image(kLargestDataflash);
  std::string reason;
  if (TFileLoader::LoadFile(path, image, 0, &reason) != 0) {
    throw std::runtime_error("cannot read " + path + " as a unit file: " + reason);
  }
  return InspectUnitImage(image, type, device);
}

}  // namespace rizozu
