#pragma once
// A dongle that records every write and answers clocked bytes from a script: the way to check the
// exact bytes the link puts on the wire, independent of any programmer model.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "link/FtdiApi.h"

namespace rizozu::testing {

class WireRecorder : public FtdiApi {
 public:
  using Bytes = std::vector<uint8_t>;

  std::vector<std::string> descriptions{"Dual RS232 A", "Dual RS232 B"};
  std::vector<std::string> serials{"MTLA", "MTLB"};
  std::vector<Bytes> writes;       // every Write, in order
  std::deque<uint8_t> programmer;  // answers to clocked-in bytes; 0xFF when empty
  uint8_t low = 0, high = 0;       // GPIO values as last set
  FtStatus open_status = FT_OK;
  std::string last_open_serial;
  int cycles = 0, closes = 0;
  bool fail_reads = false;

  FtStatus ListDeviceCount(uint32_t& count) override {
    count = static_cast<uint32_t>(descriptions.size());
    return FT_OK;
  }
  FtStatus ListDeviceSerial(uint32_t index, char* buffer) override {
    if (index >= serials.size()) return FT_DEVICE_NOT_FOUND;
    std::strncpy(buffer, serials[index].c_str(), kSerialBufferSize);
    return FT_OK;
  }
  FtStatus ListDeviceDescription(uint32_t index, char* buffer) override {
    if (index >= descriptions.size()) return FT_DEVICE_NOT_FOUND;
    std::strncpy(buffer, descriptions[index].c_str(), kDescriptionBufferSize);
    return FT_OK;
  }
  FtStatus OpenBySerial(const char* serial, FtHandle& handle) override {
    last_open_serial = serial;
    if (open_status == FT_OK) handle = 7;
    return open_status;
  }
  FtStatus Close(FtHandle) override {
    ++closes;
    return FT_OK;
  }
  FtStatus Read(FtHandle, uint8_t* buffer, uint32_t count, uint32_t& received) override {
    if (fail_reads) return FT_IO_ERROR;  // as a driver that fails without setting the count
    received = 0;
    // Only clocked bytes come back, as from the chip: a read clocks nothing.
    while (received < count && !rx_.empty()) {
      buffer[received++] = rx_.front();
      rx_.pop_front();
    }
    return FT_OK;
  }
  FtStatus Write(FtHandle, const uint8_t* buffer, uint32_t count, uint32_t& written) override {
    writes.emplace_back(buffer, buffer + count);
    Interpret(writes.back());
    written = count;
    return FT_OK;
  }
  FtStatus GetQueueStatus(FtHandle, uint32_t& rx) override {
    rx = static_cast<uint32_t>(rx_.size());
    return FT_OK;
  }
  FtStatus CyclePort(FtHandle) override {
    ++cycles;
    return FT_OK;
  }
  FtStatus SetLatencyTimer(FtHandle, uint8_t ms) override {
    latency.push_back(ms);
    return FT_OK;
  }
  FtStatus SetBitMode(FtHandle, uint8_t mask, uint8_t mode) override {
    bit_modes.push_back({mask, mode});
    return FT_OK;
  }

  std::vector<uint8_t> latency;
  std::vector<Bytes> bit_modes;

  void Answer(std::initializer_list<uint8_t> bytes) { programmer.insert(programmer.end(), bytes); }
  // Writes from the n-th on, for checking one operation's sequence.
  std::vector<Bytes> WritesFrom(size_t n) const {
    return {writes.begin() + static_cast<long>(n), writes.end()};
  }

 private:
  uint8_t Clock() {
    if (programmer.empty()) return 0xFF;
    uint8_t b = programmer.front();
    programmer.pop_front();
    return b;
  }
  void Interpret(const Bytes& w) {
    for (size_t i = 0; i < w.size();) {
      const uint8_t op = w[i];
      auto length = [&] { return static_cast<size_t>(w[i + 1] | w[i + 2] << 8) + 1; };
      switch (op) {
        case 0x31: {
          const size_t n = length();
          for (size_t k = 0; k < n; ++k) rx_.push_back(Clock());
          i += 3 + n;
          break;
        }
        case 0x11:
          i += 3 + length();
          break;
        case 0x20: {
          const size_t n = length();
          for (size_t k = 0; k < n; ++k) rx_.push_back(Clock());
          i += 3;
          break;
        }
        case 0x80:
          low = w[i + 1];
          i += 3;
          break;
        case 0x82:
          high = w[i + 1];
          i += 3;
          break;
        case 0x81:
          rx_.push_back(low);
          i += 1;
          break;
        case 0x83:
          rx_.push_back(high);
          i += 1;
          break;
        case 0x86:
          i += 3;
          break;
        default:
          i += 1;
      }
    }
  }
  std::deque<uint8_t> rx_;
};

}  // namespace rizozu::testing
