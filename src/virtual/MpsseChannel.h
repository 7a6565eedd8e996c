#pragma once
// The dongle chip's MPSSE engine, one per channel.
//
// Bytes come back only as the chip gives them: for data clocked in (0x20, 0x31 and their kin),
// GPIO read-backs and bad-command echoes. A read clocks nothing, so it finds only those. 0x11
// clocks bytes out and gives nothing back; 0x20 clocks bytes in with nothing meaningful out.
// The board's serial link samples on the rising clock edge and changes its output on the falling
// one (0x31: out on the falling edge, in on the rising one); a transfer on the other edges takes
// or gives every bit one clock off. A transfer's bytes are clocked as they arrive, so a client
// may send a long transfer in parts and read the answer to each part before sending the next.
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
  uint8_t ClockByte(std::optional<uint8_t> out, uint8_t op);
  void LinesChanged();

  ProgrammerBoard* board_;
  UsbCounters& counters_;
  LineState lines_;
  std::vector<uint8_t> pending_;
  std::deque<uint8_t> rx_;
  uint8_t last_out_bit_ = 0;  // what MOSI holds after the last bit clocked out
  // The data-out transfer under way: its opcode and the bytes it still takes.
  uint8_t transfer_op_ = 0;
  size_t transfer_left_ = 0;
};

}  // namespace rizozu::virt
