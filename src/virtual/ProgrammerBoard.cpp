// The programmer board: its lines, the controller's reset, and the busy bytes of the serial link.
#include "virtual/ProgrammerBoard.h"

#include <algorithm>

#include "platform/Clock.h"

namespace rizozu::virt {

namespace {

uint8_t DefaultDeviceId(ProgrammerKind kind) {
  switch (kind) {
    case ProgrammerKind::kSingle:
      return 0x24;
    case ProgrammerKind::kEightWay:
      return 0x27;
    case ProgrammerKind::kPortable:
      break;
  }
  return 0x28;
}

uint8_t DefaultVersion(ProgrammerKind kind) {
  return kind == ProgrammerKind::kPortable ? 0x82 : 0xC1;
}

}  // namespace

ProgrammerBoard::ProgrammerBoard(const VirtualOptions& options, UsbCounters& counters)
    : options_(options),
      counters_(counters),
      dataflash_(options.kind, options.dataflash_device.value_or(DefaultDeviceId(options.kind)),
                 options.binary),
      version_(options.version.value_or(DefaultVersion(options.kind))) {
  controller_.SetNeverInStep(options.faults.no_handshake);
  controller_.SetVerifyFault(options.faults.verify);
}

bool ProgrammerBoard::FirmwareRunning() const {
  return !in_reset_ && !options_.faults.flat_battery;
}

bool ProgrammerBoard::Connected() const {
  uint8_t dir = lines_.acbus_dir;
  uint8_t value = lines_.acbus_value;
  return lines_.mode == 2 && lines_.divisor >= lines::kFastestUsableDivisor &&
         (dir & lines::kLinkEnable) && (value & lines::kLinkEnable) && (dir & lines::kRelease) &&
         !(value & lines::kRelease);
}

void ProgrammerBoard::SetLines(const LineState& lines) {
  uint8_t before = lines_.AdbusLevels();
  uint8_t after = lines.AdbusLevels();
  lines_ = lines;
  bool reset_held = !(after & lines::kReset);
  uint64_t now = platform::NowMs();
  if (reset_held && !in_reset_) {
    in_reset_ = true;
    controller_.EnterReset(now);
  } else if (!reset_held && in_reset_) {
    in_reset_ = false;
    StartFirmware();
  } else if (in_reset_ && !(before & lines::kSck) && (after & lines::kSck)) {
    controller_.ClockPulse();
  }
}

void ProgrammerBoard::StartFirmware() {
  ++starts_;
  answer_.clear();
  owed_.reset();
  phase_ = Phase::kCommand;
  busy_bytes_ = 0;
  busy_until_ = 0;
  read_ready_at_.reset();
  if (options_.faults.swap && identifications_ > 0 && !swapped_) Swap();
}

void ProgrammerBoard::Swap() {
  // Another programmer of the same type: its own tag, nothing in its DataFlash.
  swapped_ = true;
  tag_ ^= 0x5A5A;
  dataflash_.ErasePages(0, dataflash_.Geometry().page_count);
  dirty_ = true;
}

uint8_t ProgrammerBoard::Clock(std::optional<uint8_t> mosi) {
  if (!Connected()) return 0xFF;
  if (in_reset_) {
    uint8_t idle = (lines_.adbus_value & lines::kMosi) ? 0xFF : 0x00;
    uint8_t out = controller_.Exchange(mosi.value_or(idle), platform::NowMs());
    if (controller_.TakeChanged()) dirty_ = true;
    return out;
  }
  if (options_.faults.flat_battery) return 0xFF;
  uint8_t out = NextOut();
  if (mosi) Parse(*mosi);
  return out;
}

bool ProgrammerBoard::Busy(uint64_t now) const {
  return options_.faults.endless_busy || now < busy_until_ || busy_bytes_ > 0;
}

void ProgrammerBoard::TickBusy() {
  if (options_.faults.endless_busy) return;
  if (platform::NowMs() < busy_until_) {
    // Asking again costs the link at least a USB round trip: 1 ms of the board's work.
    --busy_until_;
  } else if (busy_bytes_ > 0) {
    --busy_bytes_;
  }
}

uint8_t ProgrammerBoard::NextOut() {
  uint64_t now = platform::NowMs();
  if (read_ready_at_) {
    if (now < *read_ready_at_) {
      // Data clocked before the page was fetched: the read is lost, and the board is busy
      // fetching it all the same.
      answer_.clear();
      busy_until_ = std::max(busy_until_, *read_ready_at_);
    }
    read_ready_at_.reset();
  }
  if (Busy(now)) {
    TickBusy();
    if (!owed_) owed_ = PopAnswer();
    return kBusy;
  }
  if (owed_) {
    const uint8_t byte = *owed_;
    owed_.reset();
    return byte;
  }
  return PopAnswer();
}

uint8_t ProgrammerBoard::PopAnswer() {
  if (answer_.empty()) return kIdle;
  uint8_t byte = answer_.front();
  answer_.pop_front();
  return byte;
}

}  // namespace rizozu::virt
