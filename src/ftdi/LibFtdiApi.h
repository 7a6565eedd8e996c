#pragma once
// The real dongle on Linux through libftdi1, seen the way the D2XX library shows it: each channel
// of a multi-channel chip is a device of its own ("Dual RS232 A" / serial "MTLA" for channel A of
// a chip whose serial is "MTL").
#include <memory>
#include <string>
#include <vector>

#include "ftdi/FtdiChannelNames.h"

#include "link/FtdiApi.h"

namespace rizozu::ftdi {

// Which of several dongles: any (empty), one by chip serial, or one by where it is plugged in.
struct DongleChoice {
  std::string serial;
  int bus = -1;
  int address = -1;
  bool Any() const { return serial.empty() && bus < 0; }
};

// "SERIAL" or "usb=BUS:ADDR" (decimal, as lsusb shows them); empty for any dongle. Throws
// std::invalid_argument for a malformed choice.
DongleChoice ParseDongleChoice(const std::string& text);

// The FTDI chips attached that `choice` picks; strings left empty where there is no permission.
std::vector<Chip> AttachedChips(const DongleChoice& choice);

class LibFtdiApi : public FtdiApi {
 public:
  // Only the chosen dongle's channels are listed and opened. Opening one takes the lock of
  // that dongle (by bus and address) until it is closed, so two programs cannot interleave.
  explicit LibFtdiApi(DongleChoice choice = {});
  ~LibFtdiApi() override;
  LibFtdiApi(const LibFtdiApi&) = delete;
  LibFtdiApi& operator=(const LibFtdiApi&) = delete;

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
  std::string ErrorDetail() const override { return detail_; }

  // How long a read waits for the bytes it asked for.
  static constexpr int kReadTimeoutMs = 1000;

 private:
  struct State;
  DongleChoice choice_;
  std::unique_ptr<State> state_;
  std::string detail_;
};

}  // namespace rizozu::ftdi
