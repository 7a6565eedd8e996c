#pragma once
// The programmer's AVR controller as its serial programming interface sees it: the four-byte
// instructions of the AVR serial programming instruction set, one byte exchanged per call.
//
// The interface listens only while the reset line is held. Like the chip's shift register, each
// byte clocked out is the byte clocked in just before, except the fourth byte of a read
// instruction, which carries the answer (so the third byte of a programming enable, AC 53 xx xx,
// returns 0x53). Until a programming enable, every other instruction is ignored. After chip
// erase, page write and fuse or lock writes the controller is busy for a while (read from
// platform::NowMs); a busy controller ignores instructions except the busy poll and answers
// reads with 0xFF.
//
//   instruction            bytes           answer / effect
//   programming enable     AC 53 xx xx     0x53 echoed in the third byte
//   chip erase             AC 80 xx xx     flash and lock bits erased; fuses kept
//   read signature byte    30 xx 0b xx     signature byte b (0..2)
//   read low fuse          50 00 xx xx
//   read high fuse         58 08 xx xx
//   read extended fuse     50 08 xx xx     parts with an extended fuse only
//   read lock bits         58 00 xx xx
//   write low fuse         AC A0 xx d
//   write high fuse        AC A8 xx d
//   write extended fuse    AC A4 xx d      parts with an extended fuse only
//   write lock bits        AC E0 xx d      lock bits can only be programmed (cleared)
//   load page low byte     40 xx w d       w = word within the page
//   load page high byte    48 xx w d
//   write page             4C a1 a0 xx     the page holding word address a1 a0 (with the
//                                          extended address byte in front, where there is one)
//   load extended address  4D 00 e 00      parts with an extended address byte only
//   read flash low byte    20 a1 a0 xx
//   read flash high byte   28 a1 a0 xx
//   busy poll              F0 00 00 xx     bit 0 set while busy
// Address bits beyond the part's flash are ignored. Programming a page only clears bits, as
// flash does; the page buffer is erased after each page write.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "virtual/PartTimings.h"

namespace rizozu::virt {

struct AvrFuseBytes {
  uint8_t low, high, extended, lock;
};

struct AvrPart {
  std::array<uint8_t, 3> signature;
  uint32_t flash_size;  // bytes
  uint32_t page_size;   // bytes
  bool has_extended_fuse;
  bool has_extended_address;
  AvrFuseBytes factory_fuses;
};

// The portable programmer's controller: 128 KiB flash in 256-byte pages.
inline constexpr AvrPart kAvrPart128K{{0x1E, 0x97, 0x02},      0x20000, 256, true, true,
                                      {0xE1, 0x99, 0xFD, 0xFF}};
// The single and 8-way programmers' controller: 8 KiB flash in 64-byte pages.
inline constexpr AvrPart kAvrPart8K{{0x1E, 0x93, 0x06},      0x2000, 64, false, false,
                                    {0xE1, 0xD9, 0xFF, 0xFF}};

struct AvrFaults {
  // The first programming session is one byte out of frame: the enable still shows 0x53, but
  // every byte after it echoes the byte before and nothing is executed (signature reads give
  // 00 01 02) until the reset line is released. Happens once.
  bool echo_once = false;
  // The signature reads FF FF FF, as from a blank signature row.
  bool wrong_signature = false;
  // This flash byte keeps bit 0 inverted whenever its page is programmed, so it fails
  // verification.
  std::optional<uint32_t> weak_flash_byte;
};

class AvrController {
 public:
  static constexpr uint64_t kChipEraseMs = timings::WholeMs(timings::kAvrChipEraseUs);
  static constexpr uint64_t kPageWriteMs = timings::WholeMs(timings::kAvrFlashPageUs);
  static constexpr uint64_t kFuseWriteMs = timings::WholeMs(timings::kAvrFuseUs);

  // Fresh from the factory: blank flash, factory fuses, reset released.
  explicit AvrController(const AvrPart& part, AvrFaults faults = {});

  // Held = the reset line is low: the controller stops and its programming interface listens.
  // Every change of the line starts afresh: not enabled, frame at its first byte.
  void SetReset(bool held);
  bool ProgrammingEnabled() const { return enabled_; }

  // One byte clocked in each direction. 0xFF while the reset line is released.
  uint8_t Exchange(uint8_t in);

  const AvrPart& Part() const { return part_; }
  std::vector<uint8_t>& Flash() { return flash_; }
  const std::vector<uint8_t>& Flash() const { return flash_; }
  AvrFuseBytes& Fuses() { return fuses_; }
  bool Busy() const;

  // Counts what changed the flash, fuses or lock bits (erase, page writes, fuse and lock writes).
  uint32_t Changes() const { return changes_; }

  // Any byte of the flash programmed.
  bool HasFirmware() const;
  // The version of the demo firmware in the flash; nullopt when blank or no demo firmware.
  std::optional<uint8_t> FirmwareVersion() const;

 private:
  using Frame = std::array<uint8_t, 4>;
  std::optional<uint8_t> Answer(const Frame& f) const;
  void Execute(const Frame& f);
  void WritePage(const Frame& f);
  uint32_t ByteAddress(uint8_t high, uint8_t low) const;
  void StartBusy(uint64_t ms);

  AvrPart part_;
  AvrFaults faults_;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> page_buffer_;
  AvrFuseBytes fuses_;
  Frame frame_{};
  int position_ = 0;
  uint8_t last_in_ = 0xFF;
  uint8_t extended_address_ = 0;
  bool reset_held_ = false;
  bool enabled_ = false;
  bool out_of_frame_ = false;
  uint64_t busy_until_ = 0;
  uint32_t changes_ = 0;
};

}  // namespace rizozu::virt
