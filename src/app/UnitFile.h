#pragma once
// A unit file (.prg: the whole DataFlash as a hex file) checked without a programmer: its chain
// of slot headers walked as the program list reader walks it, each header's checksum and its
// program's flash checksum, and whether the file fits a programmer type.
#include <cstdint>
#include <string>
#include <vector>

#include "image/Hexlist2.h"
#include "link/ProgramEntry.h"
#include "link/ProgrammerGeometry.h"
#include "link/ReadProgrammer.h"

namespace rizozu {

struct UnitProgram {
  TProgramEntry Entry;
  uint32_t CodeLength;    // header bytes 38..40
  bool HeaderChecksumOk;  // header bytes 0..157 sum to 0 (mod 256)
  bool FlashChecksumOk;   // the code bytes and header byte 98 sum to 0 (mod 256)
};

struct UnitFileReport {
  ProgrammerGeometry Geometry;
  std::vector<UnitProgram> Programs;
  bool Fits = true;                   // the chain and the data suit the type's DataFlash
  std::vector<std::string> Problems;  // every failed check, in words
  bool Passed() const { return Problems.empty(); }
};

// The programmer type for "single", "8way" or "portable"; kProgrammerUnknown for any other.
// ProgrammerTypeText (link/ProgrammerGeometry.h) names a type back.
uint8_t ProgrammerTypeNamed(const std::string& name);

UnitFileReport InspectUnitImage(const THexList& image, uint8_t type, const DeviceLookup& device);
// Reads the file (any hex format the loader recognises). Throws std::runtime_error when it
// cannot be read as a hex file.
UnitFileReport InspectUnitFile(const std::string& path, uint8_t type, const DeviceLookup& device);

}  // namespace rizozu
