#pragma once
// The slot header and the slot image of the program being added or replaced: the options into a
// fresh 160-byte header, then the flash file, sizes, names, checksums and the whole slot.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "image/Hexlist2.h"
#include "link/ProgramEntry.h"
#include "link/ProgrammerGeometry.h"
#include "link/TData.h"
#include "slots/SlotOptions.h"
#include "slots/SlotQuestions.h"

namespace rizozu::slots {

inline constexpr uint32_t kFlashImageSize = 262144 + 2048;
inline constexpr uint32_t kUserRowSize = 256;
inline constexpr uint32_t kCodeBlockSize = 64;
inline constexpr const char* kHeaderHexName = "tl_header.hex";
inline constexpr const char* kSlotHexName = "tl_flash2.hex";
inline constexpr const char* kRefusedLock = "ERROR";
inline constexpr const char* kLockNote = "Programmer Locked";
inline constexpr uint8_t kEditNew = 0;
inline constexpr uint8_t kEditReplace = 1;

// A DeviceID or fuse text that is no run of hexadecimal digit pairs; the message names the text
// (and, from EncodeSlotOptions, the device).
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Header bytes offset .. offset + count - 1 from the text's digit pairs, first pair first.
void PutHexBytes(THexList& header, uint32_t offset, uint32_t count, const std::string& text);

// Writes the option fields into a fresh 160-byte header. Returns "ERROR" when the lock is
// refused (nothing more is written), else "" or the lock note.
std::string EncodeSlotOptions(THexList& header, const TSlotControls& c, TData& data,
                              uint8_t programmer_type, ISlotQuestions& questions);

// Everything BuildSlotImage reads and fills besides the job record.
struct TSlotBuild {
  THexList& Header;              // 160 bytes, options already encoded
  THexList& SlotImage;           // sized to the slot by the build
  TProgramEntry& Entry;          // the program being written; its pages and Header are filled
  ProgrammerGeometry& Geometry;  // a page size of 0 gets the fallback geometry
  uint8_t EditMode = kEditNew;
  const TProgramEntryList& Programs;  // the last program gives a new program's start page
  std::string DataFolder;             // tl_eeprom.hex is read and the inspection files written here
};

// Builds the header and the slot image; false when the build was refused or failed (the person
// was told). A DeviceID or fuse text that cannot be converted raises EConvertError.
bool BuildSlotImage(TSlotBuild& build, const TData& data, ISlotQuestions& questions);

// The 32-character description a slot number and the description box give.
std::string SlotDescription(int32_t slot_number, const std::string& text);

}  // namespace rizozu::slots
