#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "image/Hexlist2.h"

namespace rizozu::test {

using Bytes = std::vector<std::pair<uint32_t, uint8_t>>;

inline THexList ImageWith(uint32_t size, const Bytes& bytes) {
  THexList image(size);
  for (const auto& [address, value] : bytes) image.SetValue(address, value);
  return image;
}

// Data in the first line, across 64 KiB boundaries, around 2 KiB holes and up to the top;
// every byte value occurs, 0xFF included.
inline THexList Pattern(uint32_t size) {
  THexList image(size);
  for (uint32_t a = 0; a < size; ++a) {
    if ((a / 0x800) % 3 == 1) continue;
    image.SetValue(a, static_cast<uint8_t>((a * 7 + (a >> 8)) & 0xFF));
  }
  return image;
}

}  // namespace rizozu::test
