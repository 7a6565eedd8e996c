/*
 * Simulates the controller's serial programming interface one byte at a time. Exchange collects
 * four-byte frames and asks Answer for a read result as the fourth byte goes out. It hands each
 * completed frame to Execute, which erases the chip, writes flash through the page buffer, or
 * writes fuses and lock bits. Each of these writes starts a busy window that blocks further
 * Execute calls. SetReset clears the framing state on every change of the reset line.
 */
#include "virtual/AvrController.h"

#include <algorithm>

#include "firmware/DemoFirmware.h"
#include "platform/Clock.h"

namespace rizozu::virt {

namespace {

constexpr uint8_t kBlankSignature[3] = {0xFF, 0xFF, 0xFF};

}  // namespace

AvrController::AvrController(const AvrPart& part, AvrFaults faults)
    : part_(part),
      faults_(faults),
      flash_(part.flash_size, 0xFF),
      page_buffer_(part.page_size, 0xFF),
      fuses_(part.factory_fuses) {}

void AvrController::SetReset(bool held) {
  // Only a change of the line resets the interface; setting the same value again keeps the current
  // frame.
  if (held == reset_held_) return;
  reset_held_ = held;
  enabled_ = false;
  out_of_frame_ = false;
  position_ = 0;
  extended_address_ = 0;
  std::fill(page_buffer_.begin(), page_buffer_.end(), 0xFF);
}

bool AvrController::Busy() const {
  return platform::NowMs() < busy_until_;
}

void AvrController::StartBusy(uint64_t ms) {
  ++changes_;
  busy_until_ = platform::NowMs() + ms;
}

uint8_t AvrController::Exchange(uint8_t in) {
  if (!reset_held_) return 0xFF;
  // By default each byte sent out is the previous byte received, as in a shift register. An answer
  // replaces it only on the fourth byte of an enabled, in-frame instruction, when frame_ holds
  // that instruction's first three bytes.
  uint8_t out = last_in_;
  if (position_ == 3 && enabled_ && !out_of_frame_) {
    if (const std::optional<uint8_t> answer = Answer(frame_)) out = *answer;
  }
  frame_[position_] = in;
  last_in_ = in;
  if (++position_ < 4) return out;
  position_ = 0;
  // While out of frame, completed frames are never decoded until SetReset clears the flag.
  if (out_of_frame_) return out;
  // The programming enable is recognised even while busy, and it never reaches Execute.
  if (frame_[0] == 0xAC && frame_[1] == 0x53) {
    enabled_ = true;
    if (faults_.echo_once) {
      faults_.echo_once = false;
      out_of_frame_ = true;
    }
  } else if (enabled_ && !Busy()) {
    Execute(frame_);
  }
  return out;
}

std::optional<uint8_t> AvrController::Answer(const Frame& f) const {
  // The busy poll is the only read answered while busy; any other read gives 0xFF during that
  // time.
  if (f[0] == 0xF0) return Busy() ? 0x01 : 0x00;
  std::optional<uint8_t> answer;
  switch (f[0]) {
    case 0x30: {
      const uint8_t index = f[2] & 0x03;
      const uint8_t* signature = faults_.wrong_signature ? kBlankSignature : part_.signature.data();
      // f[2] & 0x03 can be 3, which reads as 0xFF.
      answer = index < 3 ? signature[index] : 0xFF;
      break;
    }
    case 0x50:
      if (f[1] == 0x00) answer = fuses_.low;
      if (f[1] == 0x08 && part_.has_extended_fuse) answer = fuses_.extended;
      break;
    case 0x58:
      if (f[1] == 0x08) answer = fuses_.high;
      if (f[1] == 0x00) answer = fuses_.lock;
      break;
    case 0x20:
      answer = flash_[ByteAddress(f[1], f[2])];
      break;
    case 0x28:
      answer = flash_[ByteAddress(f[1], f[2]) + 1];
      break;
    default:
      break;
  }
  if (answer && Busy()) return 0xFF;
  return answer;
}

void AvrController::Execute(const Frame& f) {
  const uint32_t page_words = part_.page_size / 2;
  switch (f[0]) {
    case 0xAC:
      if ((f[1] & 0xE0) == 0x80) {
        std::fill(flash_.begin(), flash_.end(), 0xFF);
        fuses_.lock = 0xFF;
        StartBusy(kChipEraseMs);
      } else if (f[1] == 0xA0) {
        fuses_.low = f[3];
        StartBusy(kFuseWriteMs);
      } else if (f[1] == 0xA8) {
        fuses_.high = f[3];
        StartBusy(kFuseWriteMs);
      } else if (f[1] == 0xA4 && part_.has_extended_fuse) {
        fuses_.extended = f[3];
        StartBusy(kFuseWriteMs);
      } else if ((f[1] & 0xE0) == 0xE0) {
        // The AND can only clear bits, and the top two bits always stay set. For example, a lock
        // value of 0xFF written with d = 0x00 becomes 0xC0.
        fuses_.lock &= static_cast<uint8_t>(f[3] | 0xC0);
        StartBusy(kFuseWriteMs);
      }
      break;
    case 0x40:
      // The word index wraps within the page. With 64-byte pages (32 words), w = 33 stores at byte
      // 2.
      page_buffer_[(f[2] % page_words) * 2] = f[3];
      break;
    case 0x48:
      page_buffer_[(f[2] % page_words) * 2 + 1] = f[3];
      break;
    case 0x4C:
      WritePage(f);
      break;
    case 0x4D:
      if (part_.has_extended_address) extended_address_ = f[2];
      break;
    default:
      break;
  }
}

uint32_t AvrController::ByteAddress(uint8_t high, uint8_t low) const {
  const uint32_t word = uint32_t{extended_address_} << 16 | uint32_t{high} << 8 | low;
  // Addresses wrap beyond the flash. On an 8 KiB part, word 0x1000 gives byte 0x2000 % 0x2000 = 0.
  return word * 2 % part_.flash_size;
}

void AvrController::WritePage(const Frame& f) {
  // The address is rounded down to the start of its page, so any word address inside the page
  // selects that page.
  const uint32_t start = ByteAddress(f[1], f[2]) / part_.page_size * part_.page_size;
  for (uint32_t i = 0; i < part_.page_size; ++i) flash_[start + i] &= page_buffer_[i];
  if (const auto weak = faults_.weak_flash_byte;
      weak && *weak >= start && *weak - start < part_.page_size) {
    flash_[*weak] ^= 0x01;
  }
  // After this reset, bytes that are not loaded stay 0xFF and so leave the flash unchanged on the
  // next page write.
  std::fill(page_buffer_.begin(), page_buffer_.end(), 0xFF);
  StartBusy(kPageWriteMs);
}

bool AvrController::HasFirmware() const {
  return std::any_of(flash_.begin(), flash_.end(), [](uint8_t b) { return b != 0xFF; });
}

std::optional<uint8_t> AvrController::FirmwareVersion() const {
  return DemoFirmwareVersion(flash_);
}

}  // namespace rizozu::virt
