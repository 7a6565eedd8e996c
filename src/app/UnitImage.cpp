/*
 * Prepares and checks a whole-unit image against a programmer geometry. MarkEmptySlots writes 0xFE
 * over the header of every slot after the programs. UnitImageMismatch walks the header chain from
 * page 0, checking that each program starts a slot, fits in one and names the next slot's start.
 * It then requires that everything past the last program is 0xFF, or 0xFE inside a slot's header
 * area. That is exactly the pattern MarkEmptySlots leaves, so a marked image passes the tail
 * check.
 */
#include "app/UnitImage.h"

#include <cstdio>

#include "link/ProgramEntry.h"

namespace rizozu {

void MarkEmptySlots(THexList& unit, const ProgrammerGeometry& g, int32_t program_count) {
  // Starts at the first unused slot; when program_count is SlotCount or more, nothing is marked.
  for (int32_t slot = program_count; slot < g.SlotCount; ++slot) {
    const auto first = static_cast<uint32_t>(slot) * static_cast<uint32_t>(g.SlotSize);
    for (uint32_t i = 0; i < kSlotHeaderSize; ++i) unit.SetValue(first + i, 0xFE);
  }
}

int32_t UnitPageCount(const THexList& unit, const ProgrammerGeometry& g) {
  // Pages from 0 through the page holding the last used byte: last address 511 with 256-byte pages
  // gives 511 / 256 + 1 = 2 pages.
  return static_cast<int32_t>(unit.LastUsedAddress() / g.PageSize + 1);
}

std::string UnitImageMismatch(const THexList& unit, const ProgrammerGeometry& g) {
  const int32_t slot_pages = g.SlotSize / g.PageSize;
  const int32_t pages = g.DataflashSize / g.PageSize;
  const std::string size = " (" + std::to_string(slot_pages) + " pages a slot, " +
                           std::to_string(g.SlotCount) + " slots)";
  constexpr int32_t kSingleChainEnd = 0xFFFF;
  int32_t page = 0;
  int32_t programs = 0;
  for (int32_t program = 1; program <= g.SlotCount; ++program) {
    const auto at = static_cast<uint32_t>(page) * static_cast<uint32_t>(g.PageSize);
    // The chain ends where a header would run past the image or its byte 2 is not 0, the mark of a
    // used header.
    if (at + kSlotHeaderSize > unit.Size() || unit.GetValue(at + 2) != 0x00) break;
    const std::string which =
        "Program " + std::to_string(program) + " at page " + std::to_string(page);
    if (page % slot_pages != 0) {
      return which + " does not start a slot of this programmer" + size;
    }
    // The page count is little-endian in bytes 3..4: 0x10, 0x00 gives 16 pages.
    const int32_t count = unit.GetValue(at + 3) + 256 * unit.GetValue(at + 4);
    if (count > slot_pages) {
      return which + " holds " + std::to_string(count) +
             " pages, more than a slot of this programmer" + size;
    }
    programs = program;
    // The next header's page is little-endian in bytes 0..1.
    const int32_t next = unit.GetValue(at) + 256 * unit.GetValue(at + 1);
    // A one-slot geometry needs the end mark 0xFFFF as the next page and stops after the first
    // program.
    if (g.SlotCount == 1) {
      if (next != kSingleChainEnd) {
        return which + " points on to page " + std::to_string(next) +
               ", but this programmer holds a single program";
      }
      break;
    }
    // The next page must be exactly the following slot's first page, for example 0 + 64 = 64 with
    // 64-page slots.
    if (next != page + slot_pages) {
      return which + " ends at page " + std::to_string(next) +
             ", not where a slot of this programmer ends" + size;
    }
    // A next page at or past the DataFlash's page count ends the walk without error.
    if (next >= pages) break;
    page = next;
  }
  // Past the programs only the marks of empty slots may follow.
  const auto slot_size = static_cast<uint32_t>(g.SlotSize);
  // The scan starts at the first slot after the accepted programs. There, 0xFE is accepted only
  // within a slot's first kSlotHeaderSize bytes, and anywhere else only 0xFF.
  for (uint64_t address = uint64_t{static_cast<uint32_t>(programs)} * slot_size;
       address < unit.Size(); ++address) {
    const auto a = static_cast<uint32_t>(address);
    const uint8_t value = unit.GetValue(a);
    if (value == 0xFF || (value == 0xFE && a % slot_size < kSlotHeaderSize)) continue;
    char where[16];
    // The address is printed as six hexadecimal digits: 0x12345 becomes "012345".
    std::snprintf(where, sizeof where, "%06X", a);
    return std::string("Data at address ") + where + " lies outside the " +
           std::to_string(programs) + " program" + (programs == 1 ? "" : "s") + " the file holds" +
           size;
  }
  return {};
}

}  // namespace rizozu
