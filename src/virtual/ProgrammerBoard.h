#pragma once
// The virtual programmer board behind the dongle's first channel: its lines, the programmer
// firmware's one-byte command set (ProgrammerBoardFirmware.cpp), the DataFlash and the AVR
// controller (AvrController.h).
//
// The controller runs what is programmed in its flash: the demo firmware's identity record gives
// the version 'V' answers. With its program there (a programmed reset vector) the whole command
// set runs; with only the record (fault=no-firmware) its boot section answers 'D' with '?' and
// 'V' with the version; without the record (blank, after a chip erase) nothing runs and every
// byte reads 0xFF.
//
// Held in reset, the controller's serial programming interface is reached only once the link
// has driven ACBUS2 low with a high-byte write, as every ISP transfer begins, and stays reached
// until the reset is released. Clocked sooner than kResetSettleMs after the reset is taken, the
// interface slips out of step, sending back the byte before shifted by one bit, until one loose
// SCK pulse puts it back in step.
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
//   'E' a0 a1 a2 'P'            '!' after erasing 8 pages from the address (busy kEraseMs)
//   'R' a0 a1 a2 nL nH          n data bytes then '!' (data ready 30 ms after the count)
//   'W' a0 a1 a2 nL nH data     status '!' (busy kPageWriteMs); the 8-way's n is half the page it
//   takes 'x' nL nH                   n bytes of the diagnostic block, last byte first, then '!'
//
// Busy: while the board is busy (a page write, an erase, the busy=K bytes before an answer, or
// for ever with endless-busy), a clocked byte reads 0xFA in place of the byte the board would
// have sent, which stays owed: the first byte clocked once the board is free gets it, and the
// answer goes on from there. Nothing comes without a clock. Each busy byte stands for 1 ms of the
// board's work (asking again costs the link at least a USB round trip), or for one of the busy=K
// bytes.
//
// A page read ('R') needs kReadLeadMs after its count arrives before its data are clocked; a
// byte clocked sooner reads 0xFA and spoils the read: its data and its '!' are dropped and the
// board stays busy until the lead time is over.
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <vector>

#include "virtual/AvrController.h"
#include "virtual/BoardLines.h"
#include "virtual/PartTimings.h"
#include "virtual/VirtualDataflash.h"
#include "virtual/VirtualOptions.h"

namespace rizozu::virt {

constexpr uint8_t kBusy = 0xFA;
constexpr uint8_t kIdle = 0x00;
constexpr uint8_t kAck = '!';
constexpr uint8_t kOk = '*';
constexpr uint8_t kRefused = '?';

constexpr uint64_t kPageWriteMs = timings::WholeMs(timings::kDataFlashPageProgramUs);
constexpr uint64_t kEraseMs = timings::WholeMs(timings::kDataFlashBlockEraseUs);  // 8 pages
constexpr uint64_t kReadLeadMs = 30;  // the firmware's own time to fetch a page; the link waits 50
constexpr uint32_t kDiagnosticSize = 512;
constexpr uint64_t kResetSettleMs = 20;

// The programmer board behind the first channel.
class ProgrammerBoard {
 public:
  ProgrammerBoard(const VirtualOptions& options, UsbCounters& counters);

  // The dongle's pins changed (levels as driven or pulled), or the clock settings did.
  void SetLines(const LineState& lines);
  // The link wrote the high GPIO byte (after SetLines with the new levels).
  void HighByteWritten();
  // One byte clocked on the serial link; `mosi` is empty for in-only clocking.
  uint8_t Clock(std::optional<uint8_t> mosi);

  VirtualDataflash& Flash() { return dataflash_; }
  AvrController& Controller() { return controller_; }
  uint16_t Tag() const { return tag_; }
  void SetTag(uint16_t tag) {
    tag_ = tag;
    dirty_ = true;
  }
  // The version of the firmware programmed in the controller; 0xFF without one.
  uint8_t Version() const;
  // Programs the demo firmware of `version` into the controller, as an update would.
  void SetVersion(uint8_t version);
  // What the controller's flash lets run.
  enum class Firmware { kNone, kBootOnly, kRunning };
  Firmware ProgrammedFirmware() const;
  bool InReset() const { return in_reset_; }
  bool FirmwareRunning() const;
  bool Dirty() const { return dirty_; }
  void MarkSaved() { dirty_ = false; }
  void MarkDirty() { dirty_ = true; }
  ProgrammerKind Kind() const { return options_.kind; }

 private:
  enum class Phase { kCommand, kArguments, kWriteData };
  bool Connected() const;
  uint8_t ClockController(uint8_t in);
  void StartFirmware();
  uint8_t NextOut();
  uint8_t PopAnswer();
  bool Busy(uint64_t now) const;
  void TickBusy();
  void Parse(uint8_t byte);
  void Execute();
  // Queues a command's answer, behind busy=K busy bytes.
  void Answer(std::initializer_list<uint8_t> bytes);
  void FinishWrite();
  std::vector<uint8_t> DiagnosticBlock() const;
  void Swap();

  VirtualOptions options_;
  UsbCounters& counters_;
  VirtualDataflash dataflash_;
  AvrController controller_;
  LineState lines_;
  uint16_t tag_ = 0;
  bool in_reset_ = false;
  // The controller's serial programming interface while held in reset.
  bool isp_reached_ = false;
  bool isp_in_step_ = true;
  uint64_t reset_since_ = 0;
  uint8_t isp_last_in_ = 0xFF;
  bool dirty_ = false;

  // Firmware.
  std::deque<uint8_t> answer_;
  Phase phase_ = Phase::kCommand;
  uint8_t command_ = 0;
  std::vector<uint8_t> args_;
  size_t args_needed_ = 0;
  std::vector<uint8_t> write_data_;
  size_t write_needed_ = 0;
  std::optional<uint8_t> owed_;  // the byte a busy answer stood in for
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

}  // namespace rizozu::virt
