#pragma once
// The whole-unit image of a .prg file against a programmer's geometry.
#include <cstdint>
#include <string>

#include "image/Hexlist2.h"
#include "link/ProgrammerGeometry.h"

namespace rizozu {

// Marks the slots from `program_count` to the last as empty: 0xFE over each slot's header.
void MarkEmptySlots(THexList& unit, const ProgrammerGeometry& g, int32_t program_count);

// The pages a load writes from page 0: up to the page that holds the last used line.
int32_t UnitPageCount(const THexList& unit, const ProgrammerGeometry& g);

// Why the unit's chain of slot headers does not fit a programmer of this geometry, in words for
// the person; empty when it fits.
std::string UnitImageMismatch(const THexList& unit, const ProgrammerGeometry& g);

}  // namespace rizozu
