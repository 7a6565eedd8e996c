// The dongle chip's MPSSE engine, one per channel.
#include "virtual/MpsseChannel.h"

#include "virtual/ProgrammerBoard.h"

namespace rizozu::virt {
namespace {

constexpr uint8_t kBadCommand = 0xFA;

// The bits of a data transfer opcode (0x10 to 0x3F).
constexpr uint8_t kOutOnFallingEdge = 0x01;
constexpr uint8_t kInOnFallingEdge = 0x04;
constexpr uint8_t kLsbFirst = 0x08;
constexpr uint8_t kDataOut = 0x10;
constexpr uint8_t kDataIn = 0x20;

uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

bool IsTmsCommand(uint8_t op) {
  return op == 0x4A || op == 0x4B || op == 0x6A || op == 0x6B || op == 0x6E || op == 0x6F;
}

}  // namespace

uint8_t LineState::AdbusLevels() const {
  // Inputs read high: the chip's pull-ups, and MISO idles high.
  return static_cast<uint8_t>((adbus_value & adbus_dir) | ~adbus_dir);
}

uint8_t LineState::AcbusLevels() const {
  return static_cast<uint8_t>((acbus_value & acbus_dir) | ~acbus_dir);
}

MpsseChannel::MpsseChannel(ProgrammerBoard* board, UsbCounters& counters)
    : board_(board), counters_(counters) {
  lines_.divisor = 0xFFFF;
}

void MpsseChannel::LinesChanged() {
  if (board_) board_->SetLines(lines_);
}

void MpsseChannel::Reset() {
  pending_.clear();
  transfer_left_ = 0;
  rx_.clear();
  last_out_bit_ = 0;
  lines_ = LineState{};
  lines_.divisor = 0xFFFF;
  LinesChanged();
}

void MpsseChannel::SetBitMode(uint8_t mask, uint8_t mode) {
  pending_.clear();
  transfer_left_ = 0;
  lines_.mode = mode;
  lines_.loopback = false;
  lines_.acbus_dir = 0;
  lines_.acbus_value = 0;
  lines_.adbus_value = 0;
  // The mask does not apply in MPSSE mode: every pin stays an input until the link sets its
  // direction, so the controller keeps running its firmware.
  static_cast<void>(mask);
  lines_.adbus_dir = 0;
  LinesChanged();
}

void MpsseChannel::Write(const uint8_t* data, uint32_t count) {
  if (lines_.mode != 2) return;  // only MPSSE mode reads commands
  pending_.insert(pending_.end(), data, data + count);
  size_t at = 0;
  while (at < pending_.size()) {
    if (transfer_left_ > 0) {
      // The chip clocks each byte of a transfer out as it arrives, without waiting for the rest.
      const uint8_t received = ClockByte(pending_[at], transfer_op_);
      if (transfer_op_ & kDataIn) rx_.push_back(received);
      --transfer_left_;
      ++at;
      continue;
    }
    size_t used = ExecuteOne(at);
    if (used == 0) break;
    at += used;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

uint32_t MpsseChannel::Read(uint8_t* buffer, uint32_t count) {
  // Only what was clocked in (or read back, or echoed) comes back: a read clocks nothing.
  uint32_t n = 0;
  for (; n < count && !rx_.empty(); ++n) {
    buffer[n] = rx_.front();
    rx_.pop_front();
  }
  return n;
}

uint8_t MpsseChannel::ClockByte(std::optional<uint8_t> out, uint8_t op) {
  const bool lsb_first = op & kLsbFirst;
  if (lines_.loopback) {
    // The shifter's output comes straight back; with nothing to send it is the MOSI level.
    return out.value_or((lines_.adbus_value & lines::kMosi) ? 0xFF : 0x00);
  }
  if (!board_) return 0xFF;
  if (out && lsb_first) out = ReverseBits(*out);
  if (out && !(op & kOutOnFallingEdge)) {
    // Driven on the edge the board samples on: it takes each bit one clock late.
    const uint8_t previous = last_out_bit_;
    last_out_bit_ = *out & 1;
    out = static_cast<uint8_t>(previous << 7 | *out >> 1);
  } else if (out) {
    last_out_bit_ = *out & 1;
  }
  uint8_t in = board_->Clock(out);
  // Sampled on the edge the board changes its output on: each bit is already the next one, and
  // after the last comes MISO's idle high.
  if (op & kInOnFallingEdge) in = static_cast<uint8_t>(in << 1 | 1);
  return lsb_first ? ReverseBits(in) : in;
}

size_t MpsseChannel::ExecuteOne(size_t at) {
  const size_t available = pending_.size() - at;
  const uint8_t* p = pending_.data() + at;
  const uint8_t op = p[0];

  if (op < 0x40 && (op & (kDataOut | kDataIn))) {
    const bool out = op & kDataOut;
    const bool in = op & kDataIn;
    if (op & 0x02) {
      // Bit transfers: the programmer speaks whole bytes only, so they reach nothing.
      size_t needed = out ? 3 : 2;
      if (available < needed) return 0;
      if (in) rx_.push_back(0xFF);
      return needed;
    }
    if (available < 3) return 0;
    const size_t length = size_t{p[1]} + (size_t{p[2]} << 8) + 1;
    if (out) {
      transfer_op_ = op;
      transfer_left_ = length;
      return 3;
    }
    for (size_t i = 0; i < length; ++i) rx_.push_back(ClockByte(std::nullopt, op));
    return 3;
  }
  if (IsTmsCommand(op)) {
    if (available < 3) return 0;
    if (op & 0x20) rx_.push_back(0xFF);
    return 3;
  }
  switch (op) {
    case 0x80:
    case 0x82:
      if (available < 3) return 0;
      if (op == 0x80) {
        lines_.adbus_value = p[1];
        lines_.adbus_dir = p[2];
      } else {
        lines_.acbus_value = p[1];
        lines_.acbus_dir = p[2];
      }
      LinesChanged();
      if (op == 0x82 && board_) board_->HighByteWritten();
      return 3;
    case 0x81:
      rx_.push_back(lines_.AdbusLevels());
      return 1;
    case 0x83:
      rx_.push_back(lines_.AcbusLevels());
      return 1;
    case 0x84:
    case 0x85:
      lines_.loopback = op == 0x84;
      return 1;
    case 0x86:
      if (available < 3) return 0;
      lines_.divisor = static_cast<uint16_t>(p[1] | (p[2] << 8));
      LinesChanged();
      return 3;
    case 0x87:  // send immediate: every answer is available at once anyway
      return 1;
    default:
      ++counters_.bad_commands;
      rx_.push_back(kBadCommand);
      rx_.push_back(op);
      return 1;
  }
}

}  // namespace rizozu::virt
