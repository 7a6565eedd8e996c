#pragma once
// The benchmark's whole-unit image: 8 MiB of programmer DataFlash, mostly programmed, with
// erased pages scattered through it, about 23 MB as Intel HEX.
#include <cstdint>

#include "image/Hexlist2.h"

namespace rizozu::bench {

inline constexpr uint32_t kUnitSize = 8 * 1024 * 1024;
inline constexpr uint32_t kPageSize = 528;  // a DataFlash page

inline THexList MakeUnitImage() {
  THexList image(kUnitSize);
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  const auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  uint8_t* values = image.ValuesAt(0);
  for (uint32_t page = 0; page * kPageSize < kUnitSize; ++page) {
    const bool erased = next() % 32 == 0;
    for (uint32_t i = 0; i < kPageSize && page * kPageSize + i < kUnitSize; i += 8) {
      const uint64_t word = next();
      for (uint32_t b = 0; b < 8 && i + b < kPageSize && page * kPageSize + i + b < kUnitSize;
           ++b) {
        values[page * kPageSize + i + b] = static_cast<uint8_t>(erased ? 0xFF : word >> (8 * b));
      }
    }
  }
  return image;
}

}  // namespace rizozu::bench
