#pragma once
// The dongle chip's MPSSE opcodes the link uses; lengths on the wire are count - 1, low byte first.
#include <cstdint>

namespace rizozu {

constexpr uint8_t kClockBytesInOut = 0x31;  // out on the falling edge, in on the rising, MSB first
constexpr uint8_t kClockBytesOut = 0x11;
constexpr uint8_t kClockBytesIn = 0x20;
constexpr uint8_t kSetLowByte = 0x80;
constexpr uint8_t kReadLowByte = 0x81;
constexpr uint8_t kSetHighByte = 0x82;
constexpr uint8_t kReadHighByte = 0x83;
constexpr uint8_t kLoopbackOff = 0x85;
constexpr uint8_t kSetDivisor = 0x86;

constexpr uint8_t Lo(uint32_t v) {
  return static_cast<uint8_t>(v & 0xFF);
}
constexpr uint8_t Hi(uint32_t v) {
  return static_cast<uint8_t>((v >> 8) & 0xFF);
}

}  // namespace rizozu
