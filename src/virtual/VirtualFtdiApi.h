#pragma once
// VirtualFtdiApi: the virtual programmer, an FT2232 dongle emulated in software with a
// programmer board behind its first channel, chosen with "virtual:TYPE[,key=value...]" (see
// VirtualOptions.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/FtdiApi.h"
#include "platform/Clock.h"
#include "platform/FileLock.h"
#include "virtual/AvrController.h"
#include "virtual/BoardLines.h"
#include "virtual/VirtualDataflash.h"
#include "virtual/VirtualOptions.h"

namespace rizozu::virt {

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
  std::string ErrorDetail() const override;

  // The device for tests and demonstrations. Changes made through these references are kept
  // by the next SaveState.
  const VirtualOptions& Options() const { return options_; }
  DataFlashGeometry Geometry() const;
  std::vector<uint8_t>& DataFlash();  // page p byte j at p * page_size + j
  uint16_t Tag() const;
  void SetTag(uint16_t tag);
  // The version of the firmware programmed in the controller (0xFF: none); setting it programs
  // that version of the demo firmware.
  uint8_t FirmwareVersion() const;
  void SetFirmwareVersion(uint8_t version);
  bool BinaryMode() const;
  uint8_t DataFlashStatus() const;
  bool ControllerInReset() const;
  bool FirmwareRunning() const;
  std::vector<uint8_t>& ControllerFlash();
  AvrFuseBytes& Fuses();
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
  // With state=DIR: held from loading the state to saving it, so two programs on one state
  // folder cannot interleave.
  std::unique_ptr<platform::FileLock> lock_;
  std::string save_error_;  // why the last close failed
};

std::unique_ptr<VirtualFtdiApi> MakeVirtualFtdiApi(const std::string& choice);
std::unique_ptr<FtdiApi> MakeVirtualDongle(const std::string& choice);

}  // namespace rizozu::virt
