// The programmer board: the firmware's one-byte command protocol and the DataFlash behind it.
#include "virtual/protocol.h"

#include <algorithm>

#include "platform/Clock.h"
#include "virtual/lines.h"

namespace rizozu::virt {
namespace {

// Simulates the programmer board behind the dongle's first channel. SetLines follows the pins:
// driving RESET low hands each clocked byte to the AVR controller model, and releasing it restarts
// the firmware. While the firmware runs, Clock returns the next queued answer byte and feeds the
// byte sent in to Parse. Parse is a three-phase machine (command, arguments, write data) that
// calls Execute or FinishWrite once a command is complete; those queue answers and act on
// DataFlash, which stores the chip's bytes with per-type page geometry. Busy time, or a busy=
// count, turns clocked bytes into kBusy and moves the displaced answer bytes into a late queue
// that LateByte hands out.
constexpr uint8_t kManufacturer = 0x1F;
constexpr uint8_t kCompareFailed = 0x40;  // DataFlash status: the page does not match its buffer
// Status that a failed write answers on the single and portable programmers, replacing the whole
// DataFlash status.
constexpr uint8_t kWriteFailed = 0x01;
// Maximum number of owed bytes kept in late_. Beyond it, NextOut drops the byte a busy clock
// displaces, so an endless-busy board's queue stays bounded.
constexpr size_t kLateLimit = 4096;

struct FirmwareCommand {
  uint8_t code;
  uint8_t arguments;
};

// The commands the programmer firmware understands and how many argument bytes each takes.
constexpr FirmwareCommand kCommands[] = {
    {'D', 0}, {'V', 0}, {'S', 1}, {'B', 0}, {'n', 2}, {'N', 0},
    {'C', 0}, {'E', 4}, {'R', 5}, {'W', 5}, {'x', 2},
};

// Linear search of kCommands. A byte that names no command gives nullptr, which Parse ignores
// while waiting for a command.
const FirmwareCommand* FindCommand(uint8_t code) {
  for (const auto& command : kCommands) {
    if (command.code == code) return &command;
  }
  return nullptr;
}

// Density code that Status places in bits 2 to 5. Any value outside the switch falls through to
// the portable's code.
uint8_t DensityOf(ProgrammerKind kind) {
  switch (kind) {
    case ProgrammerKind::kSingle:
      return 0x07;  // 4 Mbit
    case ProgrammerKind::kEightWay:
      return 0x0D;  // 32 Mbit
    case ProgrammerKind::kPortable:
      break;
  }
  return 0x0F;  // 64 Mbit
}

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

// Reads the first three argument bytes as a little-endian 24-bit address: 00 02 01 gives 0x010200.
uint32_t Address(const std::vector<uint8_t>& args) {
  return args[0] | (uint32_t{args[1]} << 8) | (uint32_t{args[2]} << 16);
}

// Stores the value low byte first: 0x01020304 at offset 12 fills bytes 12 to 15 with 04 03 02 01.
// The block must have room for four bytes from at.
void PutLe32(std::vector<uint8_t>& block, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

DataFlashGeometry GeometryOf(ProgrammerKind kind) {
  switch (kind) {
    case ProgrammerKind::kSingle:
      return {264, 2048, 9};
    case ProgrammerKind::kEightWay:
      return {512, 8192, 9};
    case ProgrammerKind::kPortable:
      break;
  }
  return {1024, 8192, 10};
}

// ---------------------------------------------------------------------------------------------
// DataFlash

DataFlash::DataFlash(ProgrammerKind kind, uint8_t device_id, bool binary)
    : geometry_(GeometryOf(kind)),
      density_(DensityOf(kind)),
      device_id_(device_id),
      // The single programmer's chip keeps its 264-byte pages; it has no binary page size.
      binary_(kind != ProgrammerKind::kSingle && binary),
      bytes_(geometry_.Size(), 0xFF) {}

// Masks the address to 24 bits, takes the page from the bits above the address shift and the
// offset from those below, and folds each into range with %. With a shift of 9 and a 264-byte
// page, 0x00052C gives page 2 and low bits 300, so offset 36.
DataFlash::Location DataFlash::Locate(uint32_t address) const {
  address &= 0xFFFFFF;
  return {(address >> geometry_.address_shift) % geometry_.page_count,
          (address & ((1u << geometry_.address_shift) - 1)) % geometry_.page_size};
}

// Bit 7 is always set, density sits in bits 2 to 5, and bit 0 flags binary pages: density 0x0D
// with binary pages gives 0x80 | 0x34 | 1 = 0xB5.
uint8_t DataFlash::Status() const {
  return static_cast<uint8_t>(0x80 | (density_ << 2) | (binary_ ? 1 : 0));
}

// Appends count bytes starting at the page and offset. Unlike a page write, it runs on across page
// ends and wraps from the chip's last byte to its first.
void DataFlash::Read(Location at, uint32_t count, std::deque<uint8_t>& out) const {
  size_t position = size_t{at.page} * geometry_.page_size + at.offset;
  for (uint32_t i = 0; i < count; ++i) {
    out.push_back(bytes_[position]);
    if (++position == bytes_.size()) position = 0;
  }
}

// Example: on a 264-byte page, offset 260 with 8 bytes writes bytes 260 to 263 and then 0 to 3 of
// the same page. Data longer than the page overwrites its own earlier bytes.
void DataFlash::WritePage(uint32_t page, uint32_t offset, const std::vector<uint8_t>& data) {
  // The page buffer's address wraps within the page.
  uint8_t* base = bytes_.data() + size_t{page} * geometry_.page_size;
  for (size_t i = 0; i < data.size(); ++i) base[(offset + i) % geometry_.page_size] = data[i];
}

// Page numbers wrap past the last page, so erasing 8 pages from the last one also clears pages 0
// to 6.
void DataFlash::ErasePages(uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t page = (first + i) % geometry_.page_count;
    std::fill_n(bytes_.begin() + size_t{page} * geometry_.page_size, geometry_.page_size, 0xFF);
  }
}

// ---------------------------------------------------------------------------------------------
// Board

ProgrammerBoard::ProgrammerBoard(const VirtualOptions& options, UsbCounters& counters)
    : options_(options),
      counters_(counters),
      dataflash_(options.kind, options.dataflash_device.value_or(DefaultDeviceId(options.kind)),
                 options.binary),
      version_(options.version.value_or(DefaultVersion(options.kind))) {
  controller_.SetNeverInStep(options.faults.no_handshake);
  controller_.SetVerifyFault(options.faults.verify);
}

// The firmware counts as running only with reset released and a battery that is not flat.
bool ProgrammerBoard::FirmwareRunning() const {
  return !in_reset_ && !options_.faults.flat_battery;
}

// The board hears the link only in mode 2 with a divisor of at least 2, with ACBUS1 and ACBUS3
// both set as outputs, ACBUS1 high and ACBUS3 low.
bool ProgrammerBoard::Connected() const {
  uint8_t dir = lines_.acbus_dir;
  uint8_t value = lines_.acbus_value;
  return lines_.mode == 2 && lines_.divisor >= lines::kFastestUsableDivisor &&
         (dir & lines::kLinkEnable) && (value & lines::kLinkEnable) && (dir & lines::kRelease) &&
         !(value & lines::kRelease);
}

// Compares ADBUS levels before and after the change. Driving RESET low enters reset once, and
// releasing it restarts the firmware. Only while reset stays held does a rising SCK edge count as
// a loose clock pulse, so a change that moves RESET and SCK together gives no pulse.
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

// A restart drops every queued, owed and half-parsed byte and any busy time. Swap happens at most
// once, and only after at least one 'D' was answered.
void ProgrammerBoard::StartFirmware() {
  ++starts_;
  answer_.clear();
  late_.clear();
  phase_ = Phase::kCommand;
  busy_bytes_ = 0;
  busy_until_ = 0;
  read_ready_at_.reset();
  if (options_.faults.swap && identifications_ > 0 && !swapped_) Swap();
}

void ProgrammerBoard::Swap() {
  // Another programmer of the same type: its own tag, nothing in its DataFlash.
  swapped_ = true;
  // The XOR would undo itself if repeated, which swapped_ prevents: tag 0x1234 becomes 0x486E.
  tag_ ^= 0x5A5A;
  dataflash_.ErasePages(0, dataflash_.Geometry().page_count);
  dirty_ = true;
}

// Handles one byte per call. A disconnected board reads 0xFF. In reset the byte goes to the
// controller, and with nothing sent, MOSI's held level stands for 0xFF or 0x00. While the firmware
// runs, the output is taken before the sent byte is parsed, so a command's answer appears only on
// later clocks.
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

// Hands out a byte owed from a busy period without clocking, counting each try. While still busy
// it answers kBusy instead, and the try counts as work done.
std::optional<uint8_t> ProgrammerBoard::LateByte() {
  if (!Connected() || !FirmwareRunning() || late_.empty()) return std::nullopt;
  ++counters_.late_reads;
  if (Busy(platform::NowMs())) {
    TickBusy(true);
    return kBusy;
  }
  uint8_t owed = late_.front();
  late_.pop_front();
  return owed;
}

bool ProgrammerBoard::Busy(uint64_t now) const {
  return options_.faults.endless_busy || now < busy_until_ || busy_bytes_ > 0;
}

// Time-based busy is spent first: clocked bytes wait for the clock to pass busy_until_, while each
// late read takes 1 ms off it. Only once that time has passed do clocked or late bytes count down
// busy_bytes_.
void ProgrammerBoard::TickBusy(bool late) {
  if (options_.faults.endless_busy) return;
  if (platform::NowMs() < busy_until_) {
    // A late read costs no clock time, so it stands for 1 ms of the board's work.
    if (late) --busy_until_;
  } else if (busy_bytes_ > 0) {
    --busy_bytes_;
  }
}

// The first byte clocked after an 'R' checks the read lead time, once. While busy, each clocked
// byte returns kBusy and the answer byte it would have carried moves to late_, so LateByte can
// still deliver the answer in order.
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
    TickBusy(false);
    if (late_.size() < kLateLimit) late_.push_back(PopAnswer());
    return kBusy;
  }
  // A byte clocked normally means the link has moved on: nothing older is owed any more.
  late_.clear();
  return PopAnswer();
}

// An empty queue answers kIdle.
uint8_t ProgrammerBoard::PopAnswer() {
  if (answer_.empty()) return kIdle;
  uint8_t byte = answer_.front();
  answer_.pop_front();
  return byte;
}

// Replaces whatever was queued and arms the busy= count ahead of it. 'R' and 'x' fill answer_
// directly and so skip those busy bytes.
void ProgrammerBoard::Answer(std::initializer_list<uint8_t> bytes) {
  answer_.assign(bytes.begin(), bytes.end());
  busy_bytes_ = options_.busy;
}

// A command byte picks its argument count from kCommands, and commands without arguments run at
// once.
void ProgrammerBoard::Parse(uint8_t byte) {
  switch (phase_) {
    case Phase::kCommand: {
      const FirmwareCommand* command = FindCommand(byte);
      if (!command) return;  // e.g. the 0xFF of a plain receive
      command_ = byte;
      args_.clear();
      args_needed_ = command->arguments;
      if (args_needed_ == 0) {
        Execute();
      } else {
        phase_ = Phase::kArguments;
      }
      return;
    }
    case Phase::kArguments:
      args_.push_back(byte);
      if (args_.size() == args_needed_) {
        // The phase returns to kCommand before Execute, because Execute for 'W' sets kWriteData,
        // which must not then be overwritten.
        phase_ = Phase::kCommand;
        Execute();
      }
      return;
    case Phase::kWriteData:
      write_data_.push_back(byte);
      if (write_data_.size() == write_needed_) {
        // FinishWrite still reads the address from the 'W' arguments left in args_.
        phase_ = Phase::kCommand;
        FinishWrite();
      }
      return;
  }
}

// 'V' is served before the firmware check, so even a controller without valid firmware answers it.
void ProgrammerBoard::Execute() {
  const Faults& faults = options_.faults;
  // Valid firmware needs the no-firmware fault off and the controller to report firmware.
  bool firmware_valid = !faults.no_firmware && controller_.HasFirmware();
  uint64_t now = platform::NowMs();
  if (command_ == 'V') {
    // Requests count from 0 since creation: with N = 2 the first two are answered and none after.
    // A refused 'V' clears the queue, so its bytes read kIdle.
    bool refused = faults.no_version_from && version_requests_ >= *faults.no_version_from;
    ++version_requests_;
    if (refused) {
      answer_.clear();
    } else {
      Answer({kOk, version_, kAck});
    }
    return;
  }
  if (!firmware_valid) {
    // Only the boot section runs: it knows the version and nothing else.
    Answer({kRefused});
    return;
  }
  switch (command_) {
    case 'D':
      // Counted for Swap and for the diagnostic block.
      ++identifications_;
      Answer({kOk, kManufacturer, dataflash_.DeviceId(), 0x00});
      return;
    case 'S':
      Answer({dataflash_.Status(), kAck});
      return;
    case 'B':
      // The single programmer has no binary mode, so it refuses 'B' just as the binary-refused
      // fault does.
      if (faults.binary_refused || options_.kind == ProgrammerKind::kSingle) {
        Answer({kRefused});
        return;
      }
      dataflash_.SetBinary();
      dirty_ = true;
      Answer({kAck});
      return;
    case 'n':
      // The first argument is the high byte: 12 34 sets tag 0x1234.
      tag_ = static_cast<uint16_t>((args_[0] << 8) | args_[1]);
      dirty_ = true;
      Answer({kAck});
      return;
    case 'N':
      Answer({kOk, static_cast<uint8_t>(tag_ >> 8), static_cast<uint8_t>(tag_), kAck});
      return;
    case 'C':
      if (options_.kind == ProgrammerKind::kEightWay && !faults.no_c) {
        Answer({kOk, 0x00, 0x00});
      } else {
        Answer({kRefused});
      }
      return;
    case 'E': {
      // An 'E' whose fourth argument is not 'P' is dropped without any answer.
      if (args_[3] != 'P') return;  // not an erase after all
      DataFlash::Location at = dataflash_.Locate(Address(args_));
      // Erase steps are groups of 8 pages: page 17 is step 2, so erase@2 refuses it. The 8 pages
      // erased start at the addressed page itself, not at a multiple of 8.
      if (faults.erase_steps.count(at.page / 8)) {
        Answer({kRefused});
        return;
      }
      dataflash_.ErasePages(at.page, 8);
      ++erases_;
      dirty_ = true;
      busy_until_ = now + kEraseMs;
      Answer({kAck});
      return;
    }
    case 'R': {
      DataFlash::Location at = dataflash_.Locate(Address(args_));
      // Byte count, low byte first, taken from the fourth and fifth arguments.
      uint32_t count = args_[3] | (uint32_t{args_[4]} << 8);
      answer_.clear();
      dataflash_.Read(at, count, answer_);
      // A read@N page ends without the acknowledge byte.
      if (!faults.read_pages.count(at.page)) answer_.push_back(kAck);
      ++page_reads_;
      // Bytes clocked before this time lose the read; NextOut enforces this.
      read_ready_at_ = now + kReadLeadMs;
      return;
    }
    case 'W': {
      uint32_t count = args_[3] | (uint32_t{args_[4]} << 8);
      // The 8-way's count is half its page; the whole page follows.
      write_needed_ = options_.kind == ProgrammerKind::kEightWay ? 2 * count : count;
      write_data_.clear();
      answer_.clear();
      // A count of 0 writes nothing and finishes at once.
      if (write_needed_ == 0) {
        FinishWrite();
      } else {
        phase_ = Phase::kWriteData;
      }
      return;
    }
    case 'x': {
      // The count may exceed the block, and i % size repeats it. For example, count 3 sends
      // block[2], block[1], block[0], then kAck.
      uint32_t count = args_[0] | (uint32_t{args_[1]} << 8);
      std::vector<uint8_t> block = DiagnosticBlock();
      answer_.clear();
      // Last byte first: the link stores the block from its end down.
      for (uint32_t i = count; i-- > 0;) answer_.push_back(block[i % block.size()]);
      answer_.push_back(kAck);
      return;
    }
    default:
      return;
  }
}

void ProgrammerBoard::FinishWrite() {
  DataFlash::Location at = dataflash_.Locate(Address(args_));
  // A write@N page keeps its old bytes but still counts as written, marks the state changed and
  // costs the write time.
  bool failed = options_.faults.write_pages.count(at.page) > 0;
  if (!failed) dataflash_.WritePage(at.page, at.offset, write_data_);
  ++page_writes_;
  dirty_ = true;
  busy_until_ = platform::NowMs() + kPageWriteMs;
  // The 8-way reports the DataFlash compare bit; the others a status of 1.
  uint8_t status = dataflash_.Status();
  // On the 8-way, a failed write ORs kCompareFailed into the real status; the other types answer
  // kWriteFailed alone.
  if (failed) {
    status = options_.kind == ProgrammerKind::kEightWay
                 ? static_cast<uint8_t>(status | kCompareFailed)
                 : kWriteFailed;
  }
  Answer({status, kAck});
}

std::vector<uint8_t> ProgrammerBoard::DiagnosticBlock() const {
  // Layout: "RZDG", firmware version, type, tag (high, low), DataFlash id (2), DataFlash
  // status, flags (bit 0 binary pages, bit 1 firmware valid), then 32-bit counters (little
  // endian): firmware starts, page reads, page writes, erase steps, identifications. The rest
  // reads 0xFF.
  std::vector<uint8_t> block(kDiagnosticSize, 0xFF);
  block[0] = 'R';
  block[1] = 'Z';
  block[2] = 'D';
  block[3] = 'G';
  block[4] = version_;
  // The ProgrammerKind value: 0 single, 1 8-way, 2 portable. The flag bit 1 below reflects the
  // controller's firmware whatever the no-firmware fault says. kDiagnosticSize must cover at least
  // the 32 bytes written here.
  block[5] = static_cast<uint8_t>(options_.kind);
  block[6] = static_cast<uint8_t>(tag_ >> 8);
  block[7] = static_cast<uint8_t>(tag_);
  block[8] = kManufacturer;
  block[9] = dataflash_.DeviceId();
  block[10] = dataflash_.Status();
  block[11] =
      static_cast<uint8_t>((dataflash_.Binary() ? 1 : 0) | (controller_.HasFirmware() ? 2 : 0));
  PutLe32(block, 12, starts_);
  PutLe32(block, 16, page_reads_);
  PutLe32(block, 20, page_writes_);
  PutLe32(block, 24, erases_);
  PutLe32(block, 28, identifications_);
  return block;
}

}  // namespace rizozu::virt
