// The programmer board: its lines, the controller's reset, and the busy bytes of the serial link.
#include "virtual/ProgrammerBoard.h"

#include <algorithm>

#include "firmware/DemoFirmware.h"
#include "platform/Clock.h"

namespace rizozu::virt {

namespace {

// This supplies the DataFlash device byte when the options give none; any kind other than single
// or eight-way falls through to 0x28.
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

// The portable programmer carries the large controller, the others the small one.
const AvrPart& ControllerPart(ProgrammerKind kind) {
  return kind == ProgrammerKind::kPortable ? kAvrPart128K : kAvrPart8K;
}

// The flags are passed by position, so their order must match the order of AvrFaults' fields.
AvrFaults ControllerFaults(const Faults& faults) {
  return {faults.echo_once, faults.wrong_signature, faults.weak_flash_byte};
}

}  // namespace

ProgrammerBoard::ProgrammerBoard(const VirtualOptions& options, UsbCounters& counters)
    : options_(options),
      counters_(counters),
      dataflash_(options.kind, options.dataflash_device.value_or(DefaultDeviceId(options.kind)),
                 options.binary),
      controller_(ControllerPart(options.kind), ControllerFaults(options.faults)) {
  // Delivered with the demo firmware the installation expects, or only its boot section.
  std::vector<uint8_t>& flash = controller_.Flash();
  // With no_firmware, blanking the reset vector leaves the identity record, which gives
  // Firmware::kBootOnly.
  PlaceDemoFirmware(flash, options.version.value_or(DefaultVersion(options.kind)));
  if (options.faults.no_firmware) {
    std::fill_n(flash.begin(), kDemoFirmwareResetVector.size(), uint8_t{0xFF});
  }
}

// With no record the result is kNone whatever the vector holds. With the record, any non-0xFF byte
// in the vector gives kRunning, and a blank vector gives kBootOnly.
ProgrammerBoard::Firmware ProgrammerBoard::ProgrammedFirmware() const {
  const std::vector<uint8_t>& flash = controller_.Flash();
  if (!DemoFirmwareVersion(flash)) return Firmware::kNone;
  const bool program = std::any_of(flash.begin(), flash.begin() + kDemoFirmwareResetVector.size(),
                                   [](uint8_t b) { return b != 0xFF; });
  return program ? Firmware::kRunning : Firmware::kBootOnly;
}

uint8_t ProgrammerBoard::Version() const {
  return controller_.FirmwareVersion().value_or(0xFF);
}

void ProgrammerBoard::SetVersion(uint8_t version) {
  // The state is read before rewriting, because PlaceDemoFirmware restores the vector and would
  // otherwise turn a boot-only board into a running one.
  const bool boot_only = ProgrammedFirmware() == Firmware::kBootOnly;
  std::vector<uint8_t>& flash = controller_.Flash();
  PlaceDemoFirmware(flash, version);
  if (boot_only) std::fill_n(flash.begin(), kDemoFirmwareResetVector.size(), uint8_t{0xFF});
  dirty_ = true;
}

bool ProgrammerBoard::FirmwareRunning() const {
  return !in_reset_ && !options_.faults.flat_battery && ProgrammedFirmware() != Firmware::kNone;
}

bool ProgrammerBoard::Connected() const {
  uint8_t dir = lines_.acbus_dir;
  uint8_t value = lines_.acbus_value;
  // Both ACBUS lines must be outputs, with LinkEnable driven high and Release driven low.
  return lines_.mode == 2 && lines_.divisor >= lines::kFastestUsableDivisor &&
         (dir & lines::kLinkEnable) && (value & lines::kLinkEnable) && (dir & lines::kRelease) &&
         !(value & lines::kRelease);
}

void ProgrammerBoard::SetLines(const LineState& lines) {
  // AdbusLevels reads undriven pins as high, so reset counts as held only while the link drives
  // the reset line low.
  uint8_t before = lines_.AdbusLevels();
  uint8_t after = lines.AdbusLevels();
  lines_ = lines;
  bool reset_held = !(after & lines::kReset);
  uint64_t now = platform::NowMs();
  // The ISP stays unreached until HighByteWritten, and reset_since_ starts the settle window that
  // ClockController checks.
  if (reset_held && !in_reset_) {
    in_reset_ = true;
    reset_since_ = now;
    isp_in_step_ = true;
    isp_reached_ = false;
    controller_.SetReset(true);
  } else if (!reset_held && in_reset_) {
    in_reset_ = false;
    isp_reached_ = false;
    controller_.SetReset(false);
    // Releasing reset restarts the firmware, which empties its answer queue and busy state.
    StartFirmware();
  } else if (in_reset_ && !(before & lines::kSck) && (after & lines::kSck)) {
    isp_in_step_ = true;  // a loose clock pulse
  }
}

// This is called after SetLines, so lines_ already holds the new ACBUS levels.
void ProgrammerBoard::HighByteWritten() {
  if (in_reset_ && (lines_.acbus_dir & lines::kBlock) && !(lines_.acbus_value & lines::kBlock)) {
    isp_reached_ = true;
  }
}

uint8_t ProgrammerBoard::ClockController(uint8_t in) {
  if (options_.faults.no_handshake || !isp_reached_) return 0xFF;
  const uint64_t now = platform::NowMs();
  // With reset at 1000 ms, a byte at 1015 ms falls out of step; after that each byte returns the
  // one before shifted right, so 0xAC comes back as 0x56.
  if (now >= reset_since_ && now - reset_since_ < kResetSettleMs) isp_in_step_ = false;
  if (!isp_in_step_) {
    const uint8_t out = static_cast<uint8_t>(isp_last_in_ >> 1);
    isp_last_in_ = in;
    return out;
  }
  // When the controller's change count moves, the board is marked dirty so that the state gets
  // saved.
  const uint32_t changes = controller_.Changes();
  const uint8_t out = controller_.Exchange(in);
  if (controller_.Changes() != changes) dirty_ = true;
  return out;
}

void ProgrammerBoard::StartFirmware() {
  ++starts_;
  answer_.clear();
  owed_.reset();
  phase_ = Phase::kCommand;
  busy_bytes_ = 0;
  busy_until_ = 0;
  read_ready_at_.reset();
  // The swap fault fires at most once, and only after at least one identification.
  if (options_.faults.swap && identifications_ > 0 && !swapped_) Swap();
}

void ProgrammerBoard::Swap() {
  // Another programmer of the same type: its own tag, nothing in its DataFlash.
  swapped_ = true;
  // Tag 0xA000 becomes 0xFA5A, and its 0xFA high byte then turns it into 0xFB5A.
  tag_ ^= 0x5A5A;
  // A tag byte the link would take for the busy answer is one no programmer is given.
  if ((tag_ >> 8) == 0xFA) tag_ ^= 0x0100;
  if ((tag_ & 0xFF) == 0xFA) tag_ ^= 0x0001;
  dataflash_.ErasePages(0, dataflash_.Geometry().page_count);
  dirty_ = true;
}

uint8_t ProgrammerBoard::Clock(std::optional<uint8_t> mosi) {
  if (!Connected()) return 0xFF;
  if (in_reset_) {
    // In-only clocking sends the level the link holds on MOSI.
    uint8_t idle = (lines_.adbus_value & lines::kMosi) ? 0xFF : 0x00;
    return ClockController(mosi.value_or(idle));
  }
  if (options_.faults.flat_battery || ProgrammedFirmware() == Firmware::kNone) return 0xFF;
  // The outgoing byte is taken before the incoming one is parsed, so a command's own byte never
  // carries its answer.
  uint8_t out = NextOut();
  if (mosi) Parse(*mosi);
  return out;
}

bool ProgrammerBoard::Busy(uint64_t now) const {
  return options_.faults.endless_busy || now < busy_until_ || busy_bytes_ > 0;
}

// With busy_until_ two ms ahead, one busy byte and no time passing, three clocks read 0xFA and the
// fourth is free.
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
  // This is checked only on the first clock after a read's count. Too early, it drops the answer
  // and extends busy, and either way it is then cleared.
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
    // One answer byte is held in owed_ during busy so that it comes out first on the first free
    // clock.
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
  // An empty queue reads kIdle, 0x00.
  if (answer_.empty()) return kIdle;
  uint8_t byte = answer_.front();
  answer_.pop_front();
  return byte;
}

}  // namespace rizozu::virt
