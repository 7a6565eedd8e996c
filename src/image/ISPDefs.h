#pragma once
// Shared pieces of the memory-image layer: the programming status of an address, the range
// error of an image and single-byte bit operations.
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>

namespace rizozu {

// The status flags of one address, bit 0 first.
enum TProgStatusFlag : uint8_t { ps_normal, ps_programmed, ps_verified, ps_failed, ps_read };

// A set of TProgStatusFlag held in one byte, one bit per flag.
class TProgStatus {
 public:
  constexpr TProgStatus() = default;
  constexpr TProgStatus(std::initializer_list<TProgStatusFlag> flags) {
    for (TProgStatusFlag f : flags) Include(f);
  }
  static constexpr TProgStatus FromByte(uint8_t bits) {
    TProgStatus s;
    s.bits_ = bits & 0x1F;
    return s;
  }
  constexpr bool Contains(TProgStatusFlag f) const { return (bits_ >> f) & 1U; }
  constexpr void Include(TProgStatusFlag f) { bits_ = static_cast<uint8_t>(bits_ | (1U << f)); }
  constexpr void Exclude(TProgStatusFlag f) { bits_ = static_cast<uint8_t>(bits_ & ~(1U << f)); }
  constexpr uint8_t Byte() const { return bits_; }
  friend constexpr bool operator==(TProgStatus, TProgStatus) = default;

 private:
  uint8_t bits_ = 0;
};

// The error of the memory-image layer: an address outside an image. Carries a ready message.
class EISPException : public std::exception {
 public:
  explicit EISPException(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// Bit operations on one byte, bit 0 the least significant. TestBit takes the bit first.
constexpr bool TestBit(unsigned bit, uint8_t value) {
  return ((value >> (bit & 7U)) & 1U) != 0;
}
constexpr uint8_t SetBit(uint8_t value, unsigned bit) {
  return static_cast<uint8_t>(value | (1U << (bit & 7U)));
}
constexpr uint8_t ClearBit(uint8_t value, unsigned bit) {
  return static_cast<uint8_t>(value & ~(1U << (bit & 7U)));
}

}  // namespace rizozu
