#pragma once
// The three programmer types and the DataFlash geometry each one has. Identification fills one
// of these for the connected programmer; the slot builder and the virtual programmer use the
// same numbers for a type named by the user.
#include <cstdint>

namespace rizozu {

constexpr uint8_t kProgrammerSingle = 0;
constexpr uint8_t kProgrammer8Way = 1;
constexpr uint8_t kProgrammerPortable = 2;
constexpr uint8_t kProgrammerUnknown = 255;

// How the user names a type: "single", "8-way", "portable", or "unknown".
inline const char* ProgrammerTypeText(uint8_t type) {
  switch (type) {
    case kProgrammerSingle:
      return "single";
    case kProgrammer8Way:
      return "8-way";
    case kProgrammerPortable:
      return "portable";
    default:
      return "unknown";
  }
}

struct ProgrammerGeometry {
  uint8_t ProgrammerType = kProgrammerUnknown;  // 0 single, 1 8-way, 2 portable, 255 not yet known
  int32_t DataflashSize = 0x800000;
  int32_t SlotSize = 0x4000;
  int32_t PageSize = 1024;
  int32_t SlotCount = 0;
  uint8_t ExpectedFirmwareVersion = 0x80;

  bool IsPortable() const { return ProgrammerType == kProgrammerPortable; }

  // The geometry of a known type, as identification sets it; the firmware version is left as is.
  static ProgrammerGeometry For(uint8_t type) {
    ProgrammerGeometry g;
    g.ProgrammerType = type;
    switch (type) {
      case kProgrammerSingle:
        g.DataflashSize = 0x84000;
        g.SlotSize = 0x84000;
        g.PageSize = 264;
        break;
      case kProgrammer8Way:
        g.DataflashSize = 0x400000;
        g.SlotSize = 0x400000 / 8;
        g.PageSize = 512;
        break;
      case kProgrammerPortable:
        g.DataflashSize = 0x800000;
        g.SlotSize = 0x40800;
        g.PageSize = 1024;
        break;
      default:
        return g;
    }
    g.SlotCount = g.DataflashSize / g.SlotSize;
    return g;
  }
};

}  // namespace rizozu
