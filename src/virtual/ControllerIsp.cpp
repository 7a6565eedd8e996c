// The programmer's AVR controller while held in reset: the AVR serial programming instructions.
#include "virtual/ControllerIsp.h"

#include <algorithm>

namespace rizozu::virt {
namespace {

// The three bytes AnswerSignature returns, picked by the low two bits of the frame's third byte;
// index 3 reads 0xFF.
constexpr uint8_t kSignature[3] = {0x1E, 0x97, 0x02};
// The number of leading flash bytes the constructor fills with a pattern; every byte after them
// stays at the erased value 0xFF.
constexpr uint32_t kStandInFirmwareSize = 8192;

}  // namespace

// Matched in order on the first byte and the masked second byte.
const AvrController::Instruction AvrController::kInstructions[] = {
    {0xAC, 0x53, 0xFF, nullptr, &AvrController::ProgrammingEnable, false},
    {0xAC, 0x80, 0xFF, nullptr, &AvrController::ChipErase, true},
    {0xAC, 0xA0, 0xFF, nullptr, &AvrController::WriteLowFuse, true},
    {0xAC, 0xA8, 0xFF, nullptr, &AvrController::WriteHighFuse, true},
    {0xAC, 0xA4, 0xFF, nullptr, &AvrController::WriteExtendedFuse, true},
    {0xAC, 0xE0, 0xE0, nullptr, &AvrController::WriteLock, true},
    {0x30, 0x00, 0x00, &AvrController::AnswerSignature, nullptr, true},
    {0x50, 0x00, 0xFF, &AvrController::AnswerLowFuse, nullptr, true},
    {0x50, 0x08, 0xFF, &AvrController::AnswerExtendedFuse, nullptr, true},
    {0x58, 0x08, 0xFF, &AvrController::AnswerHighFuse, nullptr, true},
    {0x58, 0x00, 0xFF, &AvrController::AnswerLock, nullptr, true},
    {0x40, 0x00, 0x00, nullptr, &AvrController::LoadLow, true},
    {0x48, 0x00, 0x00, nullptr, &AvrController::LoadHigh, true},
    {0x4C, 0x00, 0x00, nullptr, &AvrController::WritePage, true},
    {0x20, 0x00, 0x00, &AvrController::AnswerProgramLow, nullptr, true},
    {0x28, 0x00, 0x00, &AvrController::AnswerProgramHigh, nullptr, true},
    {0xF0, 0x00, 0x00, &AvrController::AnswerPoll, nullptr, true},
};

// The page buffer starts as all ones, so because WritePage ANDs it into flash, a page written with
// nothing loaded leaves flash unchanged.
AvrController::AvrController() : flash_(kFlashSize, 0xFF), page_buffer_(kPageSize, 0xFF) {
  // A stand-in for the programmer firmware: a programmed reset vector and some code.
  for (uint32_t i = 0; i < kStandInFirmwareSize; ++i) {
    // Byte i gets the low eight bits of i*37+11: i=2 gives 85, and i=7 gives 270, stored as 14.
    flash_[i] = static_cast<uint8_t>(i * 37 + 11);
  }
  // These two bytes overwrite the pattern so that HasFirmware sees a programmed reset vector.
  flash_[0] = 0x0C;
  flash_[1] = 0x94;
}

// This looks only at the first two bytes, so it turns false after ChipErase.
bool AvrController::HasFirmware() const {
  return flash_[0] != 0xFF || flash_[1] != 0xFF;
}

// Taking reset records the time for the settle check in Exchange, drops programming enable so
// ProgrammingEnable must come again, and restarts the frame with an empty page buffer.
void AvrController::EnterReset(uint64_t now) {
  reset_since_ = now;
  in_step_ = true;
  enabled_ = false;
  position_ = 0;
  std::fill(page_buffer_.begin(), page_buffer_.end(), 0xFF);
}

// This restores step and frame position but keeps enabled_ and the loaded page buffer.
void AvrController::ClockPulse() {
  in_step_ = true;
  position_ = 0;
}

// The first match wins. 0xAC with a second byte of 0xE5 reaches WriteLock through its 0xE0 mask,
// and 0x30 matches with any second byte.
const AvrController::Instruction* AvrController::Find(const Frame& frame) const {
  for (const Instruction& instruction : kInstructions) {
    if (instruction.op == frame[0] && (frame[1] & instruction.arg_mask) == instruction.arg) {
      return &instruction;
    }
  }
  return nullptr;
}

uint8_t AvrController::Exchange(uint8_t in, uint64_t now) {
  now_ = now;
  // The frame never advances here, so no instruction ever runs.
  if (never_in_step_) return 0xFF;
  // Clocked before the controller settled in reset: it slips a bit and stays out of step until
  // a loose clock pulse.
  if (now >= reset_since_ && now - reset_since_ < kResetSettleMs) in_step_ = false;
  // While out of step, the frame does not advance, so nothing is answered or executed.
  if (!in_step_) {
    uint8_t out = static_cast<uint8_t>(last_in_ >> 1);
    last_in_ = in;
    return out;
  }
  // The shift register sends back the byte before; the fourth byte carries the answer.
  uint8_t out = last_in_;
  // The answer is computed before the fourth byte is stored, so it depends only on the first three
  // bytes.
  if (position_ == 3) {
    const Instruction* instruction = Find(frame_);
    // During a write or an erase, every answer except the poll reads 0xFF.
    bool busy = now < busy_until_ && frame_[0] != 0xF0;
    if (instruction && instruction->answer && (enabled_ || !instruction->needs_enable)) {
      out = busy ? 0xFF : (this->*instruction->answer)(frame_);
    }
  }
  frame_[position_] = in;
  last_in_ = in;
  // Actions that arrive while busy are dropped: a LoadLow during a page write is lost.
  // ProgrammingEnable is the only action that runs before enable.
  if (++position_ == 4) {
    position_ = 0;
    const Instruction* instruction = Find(frame_);
    bool busy = now < busy_until_;
    if (instruction && instruction->action && (enabled_ || !instruction->needs_enable) && !busy) {
      (this->*instruction->action)(frame_);
    }
  }
  return out;
}

uint8_t AvrController::AnswerSignature(const Frame& f) const {
  uint8_t index = f[2] & 0x03;
  return index < 3 ? kSignature[index] : 0xFF;
}

uint8_t AvrController::AnswerProgramLow(const Frame& f) const {
  // Bytes 0x01 and 0x23 give word 0x0123, whose low byte sits at offset 0x246.
  uint32_t word = (uint32_t{f[1]} << 8) | f[2];
  return flash_[(word * 2) % kFlashSize];
}

uint8_t AvrController::AnswerProgramHigh(const Frame& f) const {
  uint32_t word = (uint32_t{f[1]} << 8) | f[2];
  return flash_[(word * 2 + 1) % kFlashSize];
}

uint8_t AvrController::AnswerPoll(const Frame&) const {
  return now_ < busy_until_ ? 1 : 0;
}

// The erase clears flash and the lock byte but leaves the other fuses as they are.
void AvrController::ChipErase(const Frame&) {
  std::fill(flash_.begin(), flash_.end(), 0xFF);
  fuses_.lock = 0xFF;
  busy_until_ = now_ + kChipEraseMs;
  changed_ = true;
}

void AvrController::LoadLow(const Frame& f) {
  // The index comes from the third byte only, wrapped to 128 words: 0x05 puts the low byte at 10
  // and the high byte at 11.
  page_buffer_[(f[2] % (kPageSize / 2)) * 2] = f[3];
}

void AvrController::LoadHigh(const Frame& f) {
  page_buffer_[(f[2] % (kPageSize / 2)) * 2 + 1] = f[3];
}

void AvrController::WritePage(const Frame& f) {
  uint32_t word = (uint32_t{f[1]} << 8) | f[2];
  // This rounds down to a 256-byte page: word 0x0185 is byte 0x30A, which gives a page start of
  // 0x300.
  uint32_t start = (word * 2) % kFlashSize / kPageSize * kPageSize;
  // Programming only clears bits; an unerased page keeps the ones it had cleared.
  for (uint32_t i = 0; i < kPageSize; ++i) flash_[start + i] &= page_buffer_[i];
  if (verify_fault_) flash_[start] ^= 0x01;
  // The buffer is emptied after each write so that the next page starts from all ones.
  std::fill(page_buffer_.begin(), page_buffer_.end(), 0xFF);
  busy_until_ = now_ + kPageWriteMs;
  changed_ = true;
}

}  // namespace rizozu::virt
