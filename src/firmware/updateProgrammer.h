#pragma once
// TUpdateProg: replaces the firmware of the programmer's own AVR controller in-system, through
// the controller's serial programming instructions over the dongle's MPSSE link.
#include <cstdint>
#include <string>

#include "image/Hexlist2.h"
#include "link/ReadProgrammer.h"

namespace rizozu {

// The controllers a programmer can carry, by the signature they answer.
struct ControllerFirmware {
  const char* signature;
  const char* file_key;
  const char* default_file;
  const char* version_key;
  uint8_t default_version;
  uint16_t page_size;
  uint32_t flash_size;
  bool has_extended_fuse;
};

inline constexpr ControllerFirmware kControllerFirmware[] = {
    {"1E9702", "FirmwareMTLMerro", "FirmWare\\zaridari.upd", "SVERMTLMERRO", 0x80, 256, 0x20000,
     true},
    {"1E9306", "FirmwareMTL", "FirmWare\\rivizizid.upd", "SVERMTL", 0xC0, 64, 0x2000, false},
};

class TUpdateProg : public TReadProg {
 public:
  using TReadProg::TReadProg;

  // The whole update from the controller's signature to the verified flash; 0 on success. Every
  // failure raises EISPException1 with the message to show. `firmwarePath` is what the window
  // names; the controller's signature chooses the file that is used.
  int32_t UpdateFirmware(const std::string& firmwarePath);

  // The three signature bytes as six upper-case hexadecimal digits, e.g. "1E9702".
  std::string ReadSignature();
  void ChipErase();
  // Writes the fuses unless they already hold the firmware's values; true when it wrote them.
  bool ProgramFuses(bool hasExtendedFuse);
  void WriteFlash(THexList& image);
  // One page from `data` (AvrPageSize bytes) at the flash byte address `address`.
  void WriteFlashPage(const uint8_t* data, uint32_t address);
  // `count` flash bytes from `start` into `image` at the same addresses; count is at most 8192.
  void ReadFlashBlock(uint32_t start, THexList& image, uint32_t count);
  // Raises EISPException1 when the flash differs from `image`.
  void VerifyFlash(const THexList& image);
  // The fuse reads go out as plain clocked transfers that leave ACBUS2 as it is.
  uint8_t ReadLowFuse();
  uint8_t ReadHighFuse();

  uint16_t AvrPageSize = 0;
  uint32_t AvrFlashSize = 0;

 private:
  uint8_t RawClockedRead(uint8_t a, uint8_t b);
  // The file and version progsetting.ini gives the controller of `row`; sets the geometry.
  std::string SelectFirmware(const ControllerFirmware& row);
};

}  // namespace rizozu
