#pragma once
// The virtual programmer board's side of the dongle's first channel. The lines themselves, and
// what each one does, are named in link/ProgrammerLines.h, shared with the link. On the board:
// ADBUS0 (SCK) rising while the controller is held in reset is one loose clock pulse; ACBUS2
// driven low by a high-byte write while the controller is held in reset connects its serial
// programming interface until the reset is released; ADBUS3, ADBUS5 and ACBUS0 have no effect on
// it; every input reads high (the chip's pull-ups, and MISO idles high between bytes); ADBUS4
// (RESET) driven high or left as an input lets the programmer firmware run.
//
// The board hears the serial link only while ACBUS1 is driven high, ACBUS3 is driven low and the
// clock divisor is at least 2 (faster clocks are beyond the controller). Otherwise nothing reaches
// it and every byte clocked in reads 0xFF (MISO's pull-up). RESET is a wire of its own and works
// whatever ACBUS1 and ACBUS3 say.
//
// SetBitMode's mask does not apply in MPSSE mode: entering it, resetting (mode 0) and closing the
// device leave every pin an input, so the controller runs until the link drives RESET low.
#include <cstdint>

#include "link/ProgrammerLines.h"

namespace rizozu::virt {
namespace lines {

using namespace rizozu::lines;

constexpr uint16_t kFastestUsableDivisor = 2;

}  // namespace lines

// Dongle pins and MPSSE settings of the first channel, as the board sees them.
struct LineState {
  uint8_t mode = 0;  // bit mode: 0 reset, 2 MPSSE
  uint8_t adbus_value = 0, adbus_dir = 0, acbus_value = 0, acbus_dir = 0;
  uint16_t divisor = 0;
  bool loopback = false;
  uint8_t AdbusLevels() const;  // actual pin levels, inputs as the board pulls them
  uint8_t AcbusLevels() const;
};

struct UsbCounters {
  uint64_t writes = 0, reads = 0, bytes_written = 0, bytes_read = 0;
  uint64_t bad_commands = 0;
};

}  // namespace rizozu::virt
