/*
 * Implements THexList as two byte vectors of equal size, one of values and one of status bytes,
 * which SetSize and Clear reset together to 0xFF and the byte of {ps_normal}. Each single-address
 * accessor checks the address against its own vector and throws EISPException with a message from
 * the static helpers, whose address text is at least eight upper-case digits. SetValues stores the
 * part of a run that fits before raising for the first address past the end. LastUsedAddress scans
 * down from the top for the highest byte that is not 0xFF.
 */
#include "image/Hexlist2.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace rizozu {

namespace {

constexpr uint8_t kErased = 0xFF;
// 1 << ps_normal is 1, the byte that TProgStatus{ps_normal}.Byte() gives.
constexpr uint8_t kClearedStatus = 1U << ps_normal;

// Eight upper-case digits, more only for an address beyond 32 bits.
std::string AddressText(uint64_t address) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Grows past eight digits only while bits remain above them: 0x123456789 takes nine digits,
  // "123456789", while 0x10 stays "00000010".
  int digits = 8;
  while (digits < 16 && (address >> (4 * digits)) != 0) ++digits;
  text.resize(static_cast<size_t>(digits));
  for (int i = digits - 1; i >= 0; --i) {
    text[static_cast<size_t>(i)] = kDigits[address & 0xF];
    address >>= 4;
  }
  return text;
}

}  // namespace

std::string THexList::NoMemoryMessage(uint64_t size) {
  return "Not enough memory for an image of " + std::to_string(size) + " bytes";
}
std::string THexList::GetValueRangeMessage(uint64_t address) {
  return "THexList:GetValue:" + AddressText(address) + " out of range";
}
std::string THexList::SetValueRangeMessage(uint64_t address) {
  return "Set Value of Address: " + AddressText(address) + " out of range";
}
std::string THexList::SetStatusRangeMessage(uint64_t address) {
  return "Set Status of Address: " + AddressText(address) + " out of range";
}

void THexList::SetSize(uint32_t size) {
  // Drop the old contents first, so a resize never holds two images at once.
  Values_ = std::vector<uint8_t>();
  Status_ = std::vector<uint8_t>();
  try {
    // The second assign can fail after the first succeeded, so the handler empties both vectors
    // and they never differ in size.
    Values_.assign(size, kErased);
    Status_.assign(size, kClearedStatus);
  } catch (const std::bad_alloc&) {
    Values_ = std::vector<uint8_t>();
    Status_ = std::vector<uint8_t>();
    throw EISPException(NoMemoryMessage(size));
  }
}

void THexList::Clear() {
  std::fill(Values_.begin(), Values_.end(), kErased);
  std::fill(Status_.begin(), Status_.end(), kClearedStatus);
}

uint8_t THexList::GetValue(uint32_t address) const {
  if (address >= Values_.size()) throw EISPException(GetValueRangeMessage(address));
  return Values_[address];
}

void THexList::SetValue(uint32_t address, uint8_t value) {
  if (address >= Values_.size()) throw EISPException(SetValueRangeMessage(address));
  Values_[address] = value;
}

void THexList::SetStatus(uint32_t address, TProgStatus status) {
  if (address >= Status_.size()) throw EISPException(SetStatusRangeMessage(address));
  Status_[address] = status.Byte();
}

TProgStatus THexList::GetStatus(uint32_t address) const {
  if (address >= Status_.size()) {
    throw EISPException("THexList:GetStatus:" + AddressText(address) + " out of range");
  }
  return TProgStatus::FromByte(Status_[address]);
}

void THexList::SetValues(uint64_t address, std::span<const uint8_t> bytes) {
  const uint64_t size = Values_.size();
  // Size 0x100, address 0xF8 and 16 bytes give fit 8: eight bytes are stored and the error names
  // 0x100; an address at or past the end stores nothing.
  const uint64_t fit = address >= size ? 0 : std::min<uint64_t>(bytes.size(), size - address);
  if (fit > 0) std::memcpy(Values_.data() + address, bytes.data(), fit);
  if (fit < bytes.size()) throw EISPException(SetValueRangeMessage(address + fit));
}

int64_t THexList::LastUsedAddress() const {
  const uint8_t* base = Values_.data();
  size_t end = Values_.size();
  // Whole words from the top first: images are mostly erased at the end.
  while (end >= 8) {
    uint64_t word;
    // memcpy reads the eight bytes whatever their alignment; an all-ones word means eight erased
    // bytes at once.
    std::memcpy(&word, base + end - 8, 8);
    if (word != ~uint64_t{0}) break;
    end -= 8;
  }
  while (end > 0 && base[end - 1] == kErased) --end;
  if (end == 0) return -1;
  // Rounds up to the last address of the 16-byte line: a highest used byte at 0x22 gives 0x2F,
  // which can lie past Size() - 1 when the size is not a multiple of 16.
  return static_cast<int64_t>((end - 1) | 0xF);
}

}  // namespace rizozu
