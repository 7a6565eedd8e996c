#pragma once
// The wiring of the virtual programmer board to the dongle's first channel, in one place.
//
// ADBUS (low GPIO byte, also the MPSSE serial pins)
//   ADBUS0  SCK   out  serial clock. A rising edge made with 0x80 while the controller is held in
//                      reset is one loose clock pulse: it puts the controller's serial programming
//                      interface back in step.
//   ADBUS1  MOSI  out  dongle to board.
//   ADBUS2  MISO  in   board to dongle; idles high.
//   ADBUS3        spare; no effect on the board.
//   ADBUS4  RESET      the controller's reset, active low. Driven low = held in reset (it answers
//                      the AVR serial programming instructions); driven high or left as an input
//                      (the board pulls it up) = the programmer firmware runs.
//   ADBUS5        spare; no effect on the board (the link clears it with every low-byte change).
//   ADBUS6/7      spare inputs.
//   Every input reads high: the chip's pull-ups, and MISO idles high between bytes.
//
// ACBUS (high GPIO byte)
//   ACBUS0        spare.
//   ACBUS1  LINK-ENABLE  driven high = the dongle's line drivers reach the board. The link sets it
//                        with every high-byte change.
//   ACBUS2  BLOCK        page-transfer marker; the board ignores it (kept for inspection).
//   ACBUS3  RELEASE      driven low = the link is in use; high or input = released.
//
// The board hears the serial link only while ACBUS1 is driven high, ACBUS3 is driven low and the
// clock divisor is at least 2 (faster clocks are beyond the controller). Otherwise nothing reaches
// it and every byte clocked in reads 0xFF (MISO's pull-up). RESET is a wire of its own and works
// whatever ACBUS1 and ACBUS3 say.
//
// SetBitMode's mask does not apply in MPSSE mode: entering it, resetting (mode 0) and closing the
// device leave every pin an input, so the controller runs until the link drives RESET low.
#include <cstdint>

namespace rizozu::virt::lines {

constexpr uint8_t kSck = 0x01;         // ADBUS0
constexpr uint8_t kMosi = 0x02;        // ADBUS1
constexpr uint8_t kMiso = 0x04;        // ADBUS2
constexpr uint8_t kReset = 0x10;       // ADBUS4, active low
constexpr uint8_t kLinkEnable = 0x02;  // ACBUS1
constexpr uint8_t kBlock = 0x04;       // ACBUS2
constexpr uint8_t kRelease = 0x08;     // ACBUS3

constexpr uint16_t kFastestUsableDivisor = 2;

}  // namespace rizozu::virt::lines
