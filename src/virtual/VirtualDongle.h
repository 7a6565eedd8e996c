#pragma once
// The virtual programmer: an FT2232 dongle emulated in software with a programmer board behind
// its first channel. Chosen with "virtual:TYPE[,key=value...]"; TYPE is single, 8way or portable.
//
// Keys (values in hexadecimal where they are bytes, "0x" or "$" optional):
//   version=NN   firmware version byte (default C1 for single and 8-way, 82 for portable, as the
//                shipped progsetting.ini expects)
//   id=NN        DataFlash device byte (default 24 single, 27 8-way, 28 portable)
//   binary=0|1   DataFlash starts in binary page mode (default 1; matters for the 8-way; the
//                single programmer's 264-byte pages have no binary mode)
//   busy=K       every answer the link takes with ReceiveByte starts with K busy bytes (not the
//                data of 'R' and 'x', which the link takes raw)
//   state=DIR    keep the programmer's state in DIR between runs (loaded at creation, saved when
//                the first channel is closed and at destruction, whenever something changed)
//   image=FILE   fill the DataFlash from a whole-unit hex file at start (after state=)
//   clock=virtual  the whole process's waits become virtual while the dongle exists
//   fault=NAME   a failure on request; repeat the key or join names with '+', e.g.
//                "fault=read@3+no-c". Names: see Faults.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/FtdiApi.h"
#include "platform/Clock.h"

namespace rizozu::virt {

enum class ProgrammerKind { kSingle, kEightWay, kPortable };

struct Faults {
  bool no_usb = false;          // no-usb: no USB device at all
  bool no_dongle = false;       // no-dongle: one "FT232R USB UART", no "Dual RS232 A"
  bool wrong_serial = false;    // wrong-serial: "Dual RS232 A" with serial "FTX7QA", no "MTLA"
  bool no_handshake = false;    // no-handshake: programming enable never echoed
  bool flat_battery = false;    // flat-battery: handshake works, the running board reads 0xFF
  bool no_firmware = false;     // no-firmware: 'D' answers '?' ('V' still answers)
  bool binary_refused = false;  // binary-refused: 'B' answered '?'
  bool no_c = false;            // no-c: 'C' answered '?'
  // swap: from the first controller restart after a 'D' was answered, another programmer of
  // the same type is attached: its tag differs and its DataFlash is erased.
  bool swap = false;
  bool verify = false;        // verify: each controller flash page written keeps a wrong byte
  bool endless_busy = false;  // endless-busy: the running board answers 0xFA for ever
  // no-version (N = 0) / no-version@N: the N-th 'V' (from 0, since creation) and every later
  // one gets no answer at all (reads 0x00).
  std::optional<uint32_t> no_version_from;
  std::set<uint32_t> read_pages;  // read@N: a read starting in page N ends without '!'
  // write@N: a write to page N leaves the page as it was and answers status bit 6 set (8-way)
  // or status 0x01 (single, portable).
  std::set<uint32_t> write_pages;
  std::set<uint32_t> erase_steps;  // erase@N: the erase of pages 8N..8N+7 answered '?'
};

struct VirtualOptions {
  ProgrammerKind kind = ProgrammerKind::kSingle;
  std::optional<uint8_t> version;
  std::optional<uint8_t> dataflash_device;
  bool binary = true;
  uint32_t busy = 0;
  std::string state_dir;
  std::string image_file;
  // Protocol waits cost no real time while this dongle exists (scripts, demonstrations).
  bool virtual_clock = false;
  Faults faults;
};

// Parses "TYPE[,key=value...]" (a leading "virtual:" is accepted). Throws std::invalid_argument
// naming the part that is wrong.
VirtualOptions ParseVirtualOptions(const std::string& choice);

struct DataFlashGeometry {
  uint32_t page_size;
  uint32_t page_count;
  uint32_t address_shift;  // page number = wire address >> shift
  uint32_t Size() const { return page_size * page_count; }
};
DataFlashGeometry GeometryOf(ProgrammerKind kind);

// Dongle pins and MPSSE settings of the first channel, as the board sees them.
struct LineState {
  uint8_t mode = 0;  // bit mode: 0 reset, 2 MPSSE
  uint8_t adbus_value = 0, adbus_dir = 0, acbus_value = 0, acbus_dir = 0;
  uint16_t divisor = 0;
  bool loopback = false;
  uint8_t AdbusLevels() const;  // actual pin levels, inputs as the board pulls them
  uint8_t AcbusLevels() const;
};

struct UsbCounters {
  uint64_t writes = 0, reads = 0, bytes_written = 0, bytes_read = 0;
  uint64_t late_reads = 0;  // reads served by a byte the board owed
  uint64_t bad_commands = 0;
};

struct AvrFuses {
  uint8_t low = 0x2F, high = 0x99, extended = 0xFF, lock = 0xFF;
};

class ProgrammerBoard;
class MpsseChannel;

class VirtualFtdiApi : public FtdiApi {
 public:
  explicit VirtualFtdiApi(const VirtualOptions& options);
  ~VirtualFtdiApi() override;
  VirtualFtdiApi(const VirtualFtdiApi&) = delete;
  VirtualFtdiApi& operator=(const VirtualFtdiApi&) = delete;

  FtStatus ListDeviceCount(uint32_t& count) override;
  FtStatus ListDeviceSerial(uint32_t index, char* buffer) override;
  FtStatus ListDeviceDescription(uint32_t index, char* buffer) override;
  FtStatus OpenBySerial(const char* serial, FtHandle& handle) override;
  FtStatus Close(FtHandle handle) override;
  FtStatus Read(FtHandle handle, uint8_t* buffer, uint32_t count, uint32_t& received) override;
  FtStatus Write(FtHandle handle, const uint8_t* buffer, uint32_t count,
                 uint32_t& written) override;
  FtStatus GetQueueStatus(FtHandle handle, uint32_t& rx_bytes) override;
  FtStatus CyclePort(FtHandle handle) override;
  FtStatus SetLatencyTimer(FtHandle handle, uint8_t ms) override;
  FtStatus SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) override;

  // The device for tests and demonstrations. Changes made through these references are kept
  // by the next SaveState.
  const VirtualOptions& Options() const { return options_; }
  DataFlashGeometry Geometry() const;
  std::vector<uint8_t>& DataFlash();  // page p byte j at p * page_size + j
  uint16_t Tag() const;
  void SetTag(uint16_t tag);
  uint8_t FirmwareVersion() const;
  void SetFirmwareVersion(uint8_t version);
  bool BinaryMode() const;
  uint8_t DataFlashStatus() const;
  bool ControllerInReset() const;
  bool FirmwareRunning() const;
  std::vector<uint8_t>& ControllerFlash();
  AvrFuses& Fuses();
  LineState Lines() const;  // first channel
  const UsbCounters& Counters() const { return counters_; }
  uint8_t LatencyTimer() const { return latency_ms_; }
  // Plugs the dongle in or out: unplugged, no USB device is listed (as fault=no-usb starts).
  void SetPluggedIn(bool plugged_in);
  // Writes state=DIR now; false when it could not be written (or no folder was given).
  bool SaveState();

 private:
  struct Device {
    std::string description;
    std::string serial;
    int channel;  // 0 = A (the programmer board), 1 = B (nothing attached)
  };
  MpsseChannel* ChannelOf(FtHandle handle);

  VirtualOptions options_;
  UsbCounters counters_;
  std::vector<Device> devices_;
  std::unique_ptr<ProgrammerBoard> board_;
  std::unique_ptr<MpsseChannel> channels_[2];
  FtHandle handles_[2] = {0, 0};
  FtHandle next_handle_ = 0x1000;
  uint8_t latency_ms_ = 16;
  std::unique_ptr<platform::ScopedVirtualClock> clock_;
};

std::unique_ptr<VirtualFtdiApi> MakeVirtualFtdiApi(const std::string& choice);
std::unique_ptr<FtdiApi> MakeVirtualDongle(const std::string& choice);

}  // namespace rizozu::virt
