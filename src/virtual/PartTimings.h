#pragma once
// How long the programmer board's parts stay busy, from the timing parameters of their
// datasheets. The clock counts whole milliseconds, so a figure is rounded down: a client that
// waits the datasheet's time always finds the part ready, one that waits less may not.
#include <cstdint>

namespace rizozu::virt::timings {

constexpr uint64_t WholeMs(uint64_t us) {
  return us / 1000;
}

// The AVR controller's serial programming, minimum wait delays, the same for both parts
// (1E9702 and 1E9306).
constexpr uint64_t kAvrFlashPageUs = 4500;  // t_WD_FLASH
constexpr uint64_t kAvrChipEraseUs = 9000;  // t_WD_ERASE
constexpr uint64_t kAvrFuseUs = 4500;       // t_WD_FUSE

// The DataFlash (AT45DB family), typical figures.
constexpr uint64_t kDataFlashPageProgramUs = 17000;  // t_EP: page erase and program from a buffer
constexpr uint64_t kDataFlashBlockEraseUs = 45000;   // t_BE: one block of 8 pages

}  // namespace rizozu::virt::timings
