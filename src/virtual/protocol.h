#pragma once
// The inside of the virtual programmer: the dongle's MPSSE engine, the programmer board (its AVR
// controller and the programmer firmware's one-byte command protocol) and the DataFlash.
//
// Firmware byte exchange: every byte clocked while the firmware runs swaps one byte each way. The
// board sends the next byte of its answer queue, or 0x00 when it owes nothing; the incoming byte
// (0x31 and 0x11 transfers only; 0x20 sends nothing meaningful) goes to the command parser. A
// command's answer is queued after its last argument, so the byte exchanged with the command
// itself is never its answer. Bytes that are no command (the 0xFF of a receive) are ignored.
//
//   command, arguments          answer
//   'D'                         '*' 1F device 00; '?' without valid firmware
//   'V'                         '*' version '!' (also without valid firmware)
//   'S' 00                      DataFlash status (bit 0: binary page size) '!'
//   'B'                         '!' once the binary page size is set; '?' on the single
//   'n' high low                '!' (stores the tag)
//   'N'                         '*' high low '!'
//   'C'                         '*' 00 00 on the 8-way; '?' otherwise
//   'E' a0 a1 a2 'P'            '!' after erasing 8 pages from the address (busy 80 ms)
//   'R' a0 a1 a2 nL nH          n data bytes then '!' (data ready 30 ms after the count)
//   'W' a0 a1 a2 nL nH data     status '!' (busy 20 ms); the 8-way's n is half the page it takes
//   'x' nL nH                   n bytes of the diagnostic block, last byte first, then '!'
//
// Busy: while the board is busy (a page write, an erase, the busy=K bytes before an answer, or
// for ever with endless-busy), a clocked byte reads 0xFA and the byte it would have sent becomes a
// late byte, still owed. A Read that finds nothing received but a late byte owed gets it without
// any clocking: 0xFA while still busy, the owed byte once not. Such a read costs no clock time,
// so each one counts as 1 ms of the board's own work (or one of the busy=K bytes). A byte clocked
// while not busy cancels whatever was still owed.
//
// A page read ('R') needs kReadLeadMs after its count arrives before its data are clocked; a
// byte clocked sooner reads 0xFA and spoils the read: its data and its '!' are dropped and the
// board stays busy until the lead time is over.
#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "virtual/VirtualDongle.h"

namespace rizozu::virt {

constexpr uint8_t kBusy = 0xFA;
constexpr uint8_t kIdle = 0x00;
constexpr uint8_t kAck = '!';
constexpr uint8_t kOk = '*';
constexpr uint8_t kRefused = '?';

constexpr uint64_t kPageWriteMs = 20;  // the link waits 40 ms
constexpr uint64_t kEraseMs = 80;      // 8 pages; the link waits 100 ms
constexpr uint64_t kReadLeadMs = 30;   // the link waits 50 ms
constexpr uint64_t kResetSettleMs = 20;
constexpr uint32_t kDiagnosticSize = 512;

// The DataFlash of one programmer type: real geometry, erased = 0xFF, status register with the
// binary page size bit.
class DataFlash {
 public:
  DataFlash(ProgrammerKind kind, uint8_t device_id, bool binary);

  struct Location {
    uint32_t page;
    uint32_t offset;
  };
  // High address bits beyond the chip are ignored, as the chip does; an offset past the page
  // wraps within the page.
  Location Locate(uint32_t address) const;
  uint8_t Status() const;
  void SetBinary() { binary_ = true; }
  bool Binary() const { return binary_; }
  uint8_t DeviceId() const { return device_id_; }
  const DataFlashGeometry& Geometry() const { return geometry_; }
  // Reads continue into the next page (continuous array read) and wrap at the chip's end.
  void Read(Location at, uint32_t count, std::deque<uint8_t>& out) const;
  void WritePage(uint32_t page, uint32_t offset, const std::vector<uint8_t>& data);
  void ErasePages(uint32_t first, uint32_t count);
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  DataFlashGeometry geometry_;
  uint8_t density_;
  uint8_t device_id_;
  bool binary_;
  std::vector<uint8_t> bytes_;
};

// An ATmega128-class controller seen through its serial programming interface while held in
// reset. Instructions are four bytes; the instruction table in protocol.cpp is the place to add
// more.
class AvrController {
 public:
  static constexpr uint32_t kFlashSize = 0x20000;
  static constexpr uint32_t kPageSize = 256;
  static constexpr uint64_t kPageWriteMs = 5;
  static constexpr uint64_t kChipEraseMs = 9;

  AvrController();
  void EnterReset(uint64_t now);
  void ClockPulse();  // a loose SCK pulse: back in step, frame restarts
  uint8_t Exchange(uint8_t in, uint64_t now);
  bool HasFirmware() const;  // the reset vector is programmed

  std::vector<uint8_t>& Flash() { return flash_; }
  AvrFuses& Fuses() { return fuses_; }
  void SetNeverInStep(bool never) { never_in_step_ = never; }
  void SetVerifyFault(bool fault) { verify_fault_ = fault; }
  // True once after flash, fuses or lock changed.
  bool TakeChanged() {
    bool changed = changed_;
    changed_ = false;
    return changed;
  }

  using Frame = std::array<uint8_t, 4>;
  struct Instruction {
    uint8_t op, arg, arg_mask;
    uint8_t (AvrController::*answer)(const Frame&) const;  // the fourth byte out
    void (AvrController::*action)(const Frame&);           // after the fourth byte in
    bool needs_enable;
  };

 private:
  const Instruction* Find(const Frame& frame) const;
  uint8_t AnswerSignature(const Frame& f) const;
  uint8_t AnswerLowFuse(const Frame&) const { return fuses_.low; }
  uint8_t AnswerHighFuse(const Frame&) const { return fuses_.high; }
  uint8_t AnswerExtendedFuse(const Frame&) const { return fuses_.extended; }
  uint8_t AnswerLock(const Frame&) const { return fuses_.lock; }
  uint8_t AnswerProgramLow(const Frame& f) const;
  uint8_t AnswerProgramHigh(const Frame& f) const;
  uint8_t AnswerPoll(const Frame&) const;
  void ProgrammingEnable(const Frame&) { enabled_ = true; }
  void ChipErase(const Frame&);
  void WriteLowFuse(const Frame& f) {
    fuses_.low = f[3];
    changed_ = true;
  }
  void WriteHighFuse(const Frame& f) {
    fuses_.high = f[3];
    changed_ = true;
  }
  void WriteExtendedFuse(const Frame& f) {
    fuses_.extended = f[3];
    changed_ = true;
  }
  void WriteLock(const Frame& f) {
    fuses_.lock = f[3];
    changed_ = true;
  }
  void LoadLow(const Frame& f);
  void LoadHigh(const Frame& f);
  void WritePage(const Frame& f);

  static const Instruction kInstructions[];

  std::vector<uint8_t> flash_;
  std::vector<uint8_t> page_buffer_;
  AvrFuses fuses_;
  Frame frame_{};
  int position_ = 0;
  uint8_t last_in_ = 0;
  bool in_step_ = true;
  bool enabled_ = false;
  bool never_in_step_ = false;
  bool verify_fault_ = false;
  bool changed_ = false;
  uint64_t reset_since_ = 0;
  uint64_t now_ = 0;
  uint64_t busy_until_ = 0;
};

// The programmer board behind the first channel.
class ProgrammerBoard {
 public:
  ProgrammerBoard(const VirtualOptions& options, UsbCounters& counters);

  // The dongle's pins changed (levels as driven or pulled), or the clock settings did.
  void SetLines(const LineState& lines);
  // One byte clocked on the serial link; `mosi` is empty for in-only clocking.
  uint8_t Clock(std::optional<uint8_t> mosi);
  // A read that found nothing received: the next late byte, if one is owed.
  std::optional<uint8_t> LateByte();

  DataFlash& Flash() { return dataflash_; }
  AvrController& Controller() { return controller_; }
  uint16_t Tag() const { return tag_; }
  void SetTag(uint16_t tag) {
    tag_ = tag;
    dirty_ = true;
  }
  uint8_t Version() const { return version_; }
  void SetVersion(uint8_t version) {
    version_ = version;
    dirty_ = true;
  }
  bool InReset() const { return in_reset_; }
  bool FirmwareRunning() const;
  bool Dirty() const { return dirty_; }
  void MarkSaved() { dirty_ = false; }
  void MarkDirty() { dirty_ = true; }
  ProgrammerKind Kind() const { return options_.kind; }

 private:
  enum class Phase { kCommand, kArguments, kWriteData };
  bool Connected() const;
  void StartFirmware();
  uint8_t NextOut();
  uint8_t PopAnswer();
  bool Busy(uint64_t now) const;
  void TickBusy(bool late);
  void Parse(uint8_t byte);
  void Execute();
  // Queues a command's answer, behind busy=K busy bytes.
  void Answer(std::initializer_list<uint8_t> bytes);
  void FinishWrite();
  std::vector<uint8_t> DiagnosticBlock() const;
  void Swap();

  VirtualOptions options_;
  UsbCounters& counters_;
  DataFlash dataflash_;
  AvrController controller_;
  LineState lines_;
  uint8_t version_;
  uint16_t tag_ = 0;
  bool in_reset_ = false;
  bool dirty_ = false;

  // Firmware.
  std::deque<uint8_t> answer_;
  Phase phase_ = Phase::kCommand;
  uint8_t command_ = 0;
  std::vector<uint8_t> args_;
  size_t args_needed_ = 0;
  std::vector<uint8_t> write_data_;
  size_t write_needed_ = 0;
  std::deque<uint8_t> late_;  // bytes owed to reads that clock nothing
  uint32_t busy_bytes_ = 0;
  uint64_t busy_until_ = 0;
  std::optional<uint64_t> read_ready_at_;

  // History that faults and the diagnostic block use.
  uint32_t version_requests_ = 0;
  uint32_t identifications_ = 0;
  uint32_t starts_ = 0;
  uint32_t page_reads_ = 0;
  uint32_t page_writes_ = 0;
  uint32_t erases_ = 0;
  bool swapped_ = false;
};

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

// State folder and image file.
bool SaveBoardState(const std::string& dir, ProgrammerBoard& board);
void LoadBoardState(const std::string& dir, ProgrammerBoard& board);  // throws on a bad file
void LoadImageFile(const std::string& file, ProgrammerBoard& board);  // throws on failure

}  // namespace rizozu::virt
