#pragma once
// The dongle's GPIO lines as the link drives them and the programmer board reads them; the link
// and the virtual programmer share these numbers.
//
// ADBUS (low GPIO byte, also the MPSSE serial pins)
//   ADBUS0  SCK    serial clock; a rising edge while the controller is held in reset is one loose
//                  clock pulse that puts its serial programming interface back in step.
//   ADBUS1  MOSI   dongle to board.
//   ADBUS2  MISO   board to dongle; idles high.
//   ADBUS3         spare.
//   ADBUS4  RESET  the controller's reset, active low: driven low it answers the AVR serial
//                  programming instructions; released, the programmer firmware runs.
//   ADBUS5         spare; every low-byte change of the link clears it.
//   ADBUS6/7       spare inputs.
// ACBUS (high GPIO byte)
//   ACBUS0         spare.
//   ACBUS1  LINK-ENABLE  high: the dongle's line drivers reach the board; set with every change.
//   ACBUS2  BLOCK        page-transfer marker; driven low while the controller is held in reset,
//                        it connects the controller's serial programming interface.
//   ACBUS3  RELEASE      low while the link is in use.
#include <cstdint>

namespace rizozu::lines {

constexpr uint8_t Bit(uint8_t n) {
  return static_cast<uint8_t>(1u << n);
}

// Bit numbers.
constexpr uint8_t kSckBit = 0;
constexpr uint8_t kMosiBit = 1;
constexpr uint8_t kMisoBit = 2;
constexpr uint8_t kResetBit = 4;
constexpr uint8_t kClearedLowBit = 5;
constexpr uint8_t kLinkEnableBit = 1;
constexpr uint8_t kBlockBit = 2;
constexpr uint8_t kReleaseBit = 3;

// Masks.
constexpr uint8_t kSck = Bit(kSckBit);
constexpr uint8_t kMosi = Bit(kMosiBit);
constexpr uint8_t kMiso = Bit(kMisoBit);
constexpr uint8_t kReset = Bit(kResetBit);
constexpr uint8_t kClearedLow = Bit(kClearedLowBit);
constexpr uint8_t kLinkEnable = Bit(kLinkEnableBit);
constexpr uint8_t kBlock = Bit(kBlockBit);
constexpr uint8_t kRelease = Bit(kReleaseBit);

// Directions (1 = output).
constexpr uint8_t kHighDirection = 0x0F;  // ACBUS0 to ACBUS3
constexpr uint8_t kLowDirection = 0x7B;   // ADBUS0, 1, 3, 4, 5, 6
// SCK, MOSI, RESET and ADBUS5 driven: the controller's reset held or released.
constexpr uint8_t kControllerDirection = kSck | kMosi | kReset | kClearedLow;
constexpr uint8_t kControllerHeld = kMosi;
constexpr uint8_t kControllerRunning = kMosi | kReset | kClearedLow;
// Power-up, first step: reset driven high (released) with SCK, MOSI and ADBUS5 as outputs.
constexpr uint8_t kPowerUpLines = kMosi | kMiso | kReset;
constexpr uint8_t kPowerUpDirection = kControllerDirection;
// Power-up, last step: reset no longer driven, ADBUS3 driven low beside SCK, MOSI and ADBUS5.
constexpr uint8_t kPoweredLines = kMosi | kMiso;
constexpr uint8_t kPoweredDirection = kSck | kMosi | Bit(3) | kClearedLow;
static_assert(kPowerUpLines == 0x16 && kPowerUpDirection == 0x33);
static_assert(kPoweredLines == 0x06 && kPoweredDirection == 0x2B);

}  // namespace rizozu::lines
