// The programmer firmware's one-byte command set, as the board runs it when its controller's
// reset is released.
#include <algorithm>

#include "platform/Clock.h"
#include "virtual/ProgrammerBoard.h"

namespace rizozu::virt {

namespace {

constexpr uint8_t kManufacturer = 0x1F;
constexpr uint8_t kCompareFailed = 0x40;  // DataFlash status: the page does not match its buffer
constexpr uint8_t kWriteFailed = 0x01;

struct FirmwareCommand {
  uint8_t code;
  uint8_t arguments;
};

// The commands the programmer firmware understands and how many argument bytes each takes.
constexpr FirmwareCommand kCommands[] = {
    {'D', 0}, {'V', 0}, {'S', 1}, {'B', 0}, {'n', 2}, {'N', 0},
    {'C', 0}, {'E', 4}, {'R', 5}, {'W', 5}, {'x', 2},
};

const FirmwareCommand* FindCommand(uint8_t code) {
  for (const auto& command : kCommands) {
    if (command.code == code) return &command;
  }
  return nullptr;
}

uint32_t Address(const std::vector<uint8_t>& args) {
  return args[0] | (uint32_t{args[1]} << 8) | (uint32_t{args[2]} << 16);
}

void PutLe32(std::vector<uint8_t>& block, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void ProgrammerBoard::Answer(std::initializer_list<uint8_t> bytes) {
  answer_.assign(bytes.begin(), bytes.end());
  busy_bytes_ = options_.busy;
}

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
        phase_ = Phase::kCommand;
        Execute();
      }
      return;
    case Phase::kWriteData:
      write_data_.push_back(byte);
      if (write_data_.size() == write_needed_) {
        phase_ = Phase::kCommand;
        FinishWrite();
      }
      return;
  }
}

void ProgrammerBoard::Execute() {
  const Faults& faults = options_.faults;
  const bool firmware_valid = ProgrammedFirmware() == Firmware::kRunning;
  uint64_t now = platform::NowMs();
  if (command_ == 'V') {
    bool refused = faults.no_version_from && version_requests_ >= *faults.no_version_from;
    ++version_requests_;
    if (refused) {
      answer_.clear();
    } else {
      Answer({kOk, Version(), kAck});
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
      ++identifications_;
      Answer({kOk, kManufacturer, dataflash_.DeviceId(), 0x00});
      return;
    case 'S':
      Answer({dataflash_.Status(), kAck});
      return;
    case 'B':
      if (faults.binary_refused || options_.kind == ProgrammerKind::kSingle) {
        Answer({kRefused});
        return;
      }
      dataflash_.SetBinary();
      dirty_ = true;
      Answer({kAck});
      return;
    case 'n':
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
      if (args_[3] != 'P') return;  // not an erase after all
      VirtualDataflash::Location at = dataflash_.Locate(Address(args_));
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
      VirtualDataflash::Location at = dataflash_.Locate(Address(args_));
      uint32_t count = args_[3] | (uint32_t{args_[4]} << 8);
      answer_.clear();
      dataflash_.Read(at, count, answer_);
      if (!faults.read_pages.count(at.page)) answer_.push_back(kAck);
      ++page_reads_;
      read_ready_at_ = now + kReadLeadMs;
      return;
    }
    case 'W': {
      uint32_t count = args_[3] | (uint32_t{args_[4]} << 8);
      // The 8-way's count is half its page; the whole page follows.
      write_needed_ = options_.kind == ProgrammerKind::kEightWay ? 2 * count : count;
      write_data_.clear();
      answer_.clear();
      if (write_needed_ == 0) {
        FinishWrite();
      } else {
        phase_ = Phase::kWriteData;
      }
      return;
    }
    case 'x': {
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
  VirtualDataflash::Location at = dataflash_.Locate(Address(args_));
  bool failed = options_.faults.write_pages.count(at.page) > 0;
  if (!failed) dataflash_.WritePage(at.page, at.offset, write_data_);
  ++page_writes_;
  dirty_ = true;
  busy_until_ = platform::NowMs() + kPageWriteMs;
  // The 8-way reports the DataFlash compare bit; the others a status of 1.
  uint8_t status = dataflash_.Status();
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
  block[4] = Version();
  block[5] = static_cast<uint8_t>(options_.kind);
  block[6] = static_cast<uint8_t>(tag_ >> 8);
  block[7] = static_cast<uint8_t>(tag_);
  block[8] = kManufacturer;
  block[9] = dataflash_.DeviceId();
  block[10] = dataflash_.Status();
  block[11] = static_cast<uint8_t>((dataflash_.Binary() ? 1 : 0) |
                                   (ProgrammedFirmware() == Firmware::kRunning ? 2 : 0));
  PutLe32(block, 12, starts_);
  PutLe32(block, 16, page_reads_);
  PutLe32(block, 20, page_writes_);
  PutLe32(block, 24, erases_);
  PutLe32(block, 28, identifications_);
  return block;
}

}  // namespace rizozu::virt
