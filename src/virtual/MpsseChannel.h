#pragma once
// The dongle chip's MPSSE engine, one per channel.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "virtual/BoardLines.h"

namespace rizozu::virt {

class ProgrammerBoard;

// One channel of the dongle chip in MPSSE mode.
class MpsseChannel {
 public:
  MpsseChannel(ProgrammerBoard* board, UsbCounters& counters);
  void SetBitMode(uint8_t mask, uint8_t mode);
  void Write(const uint8_t* data, uint32_t count);
  uint32_t Read(uint8_t* buffer, uint32_t count);
  uint32_t Available() const { return static_cast<uint32_t>(rx_.size()); }
  const LineState& Lines() const { return lines_; }
  void Reset();  // back to reset mode, pins inputs, queues empty

 private:
  size_t ExecuteOne(size_t at);  // bytes consumed from pending_, 0 when incomplete
  uint8_t ClockByte(std::optional<uint8_t> out, bool lsb_first);
  void LinesChanged();

  ProgrammerBoard* board_;
  UsbCounters& counters_;
  LineState lines_;
  std::vector<uint8_t> pending_;
  std::deque<uint8_t> rx_;
};

}  // namespace rizozu::virt
