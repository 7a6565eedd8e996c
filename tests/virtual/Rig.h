#pragma once
// A test rig: the virtual dongle on a virtual clock, driven with the byte sequences the link sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "virtual/VirtualFtdiApi.h"

namespace rizozu::virt::testing {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kDivisor = 23;

class Rig {
 public:
  explicit Rig(const std::string& choice) : api(MakeVirtualFtdiApi(choice)) {}

  platform::ScopedVirtualClock clock;
  std::unique_ptr<VirtualFtdiApi> api;
  FtHandle handle = 0;

  void Send(const Bytes& bytes) {
    uint32_t written = 0;
    ASSERT_EQ(api->Write(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), written),
              FT_OK);
  }
  Bytes Take(uint32_t count) {
    Bytes bytes(count);
    uint32_t received = 0;
    EXPECT_EQ(api->Read(handle, bytes.data(), count, received), FT_OK);
    bytes.resize(received);
    return bytes;
  }
  uint8_t TakeOne() {
    Bytes b = Take(1);
    return b.empty() ? 0xEE : b[0];  // 0xEE: nothing came
  }

  // OpenDongle: open "MTLA", MPSSE, divisor, high byte, release ACBUS3.
  void Open() {
    ASSERT_EQ(api->OpenBySerial("MTLA", handle), FT_OK);
    ASSERT_EQ(api->SetLatencyTimer(handle, 1), FT_OK);
    ASSERT_EQ(api->SetBitMode(handle, 0x3B, 0), FT_OK);
    ASSERT_EQ(api->SetBitMode(handle, 0x3B, 2), FT_OK);
    Send({0x86, kDivisor, 0x00, 0x85});
    Send({0x85, 0x82, 0x03, 0x0F});
    platform::SleepMs(100);
    ChangeHigh(0x08, false);
  }
  // Read-modify-write of the high byte; every change also sets ACBUS1.
  void ChangeHigh(uint8_t bit, bool set) {
    Send({0x83});
    uint8_t value = TakeOne();
    value = static_cast<uint8_t>(set ? (value | bit) : (value & ~bit));
    Send({0x82, static_cast<uint8_t>(value | 0x02), 0x0F});
  }
  void Close() {
    ChangeHigh(0x08, true);
    ChangeHigh(0x04, true);
    ASSERT_EQ(api->Close(handle), FT_OK);
  }
  void HoldReset() { Send({0x80, 0x02, 0x33}); }
  void ReleaseReset() { Send({0x80, 0x32, 0x33}); }
  // SetLowLine / ClearLowLine for ADBUS0: one loose clock pulse.
  void ClockPulse() {
    for (bool set : {true, false}) {
      Send({0x86, 0x01, 0x00, 0x81});
      uint8_t value = static_cast<uint8_t>(TakeOne() & ~0x20);
      value = static_cast<uint8_t>(set ? (value | 0x01) : (value & ~0x01));
      Send({0x80, value, 0x7B, 0x86, kDivisor, 0x00});
      if (set) Send({0x80, value, 0x7B});
      platform::SleepMs(20);
    }
  }
  // IspTransfer: ACBUS2 low, clock the bytes both ways, ACBUS2 high.
  Bytes Isp(const Bytes& data) {
    ChangeHigh(0x04, false);
    Bytes command = {0x31, static_cast<uint8_t>(data.size() - 1),
                     static_cast<uint8_t>((data.size() - 1) >> 8)};
    command.insert(command.end(), data.begin(), data.end());
    Send(command);
    Bytes in = Take(static_cast<uint32_t>(data.size()));
    uint32_t queued = 0;
    api->GetQueueStatus(handle, queued);
    ChangeHigh(0x04, true);
    return in;
  }
  bool ProgrammingEnable() { return Isp({0xAC, 0x53, 0xFF, 0xFF})[2] == 0x53; }
  void PowerUp() {
    ASSERT_EQ(api->SetLatencyTimer(handle, 5), FT_OK);
    Send({0x80, 0x16, 0x33});
    platform::SleepMs(750);
    Send({0x82, 0x02, 0x0F});
    platform::SleepMs(100);
    Send({0x80, 0x06, 0x2B});
    platform::SleepMs(100);
  }
  // Open, handshake, release the controller and power the programmer up. The controller runs its
  // firmware after the open, so the first handshake misses and the reset is pulsed, as the link
  // does.
  void Start() {
    Open();
    ASSERT_FALSE(ProgrammingEnable());
    EnterReset();
    ASSERT_TRUE(ProgrammingEnable());
    ReleaseReset();
    platform::SleepMs(500);
    PowerUp();
  }
  void EnterReset() {
    ReleaseReset();
    platform::SleepMs(50);
    HoldReset();
    platform::SleepMs(50);
  }

  // ExchangeByte: one byte each way; a busy answer is followed by one byte clocked in.
  uint8_t Exchange(uint8_t b, int busy_limit = 10000) {
    Send({0x31, 0x00, 0x00, b});
    uint8_t in = TakeOne();
    for (int i = 0; in == 0xFA && i < busy_limit; ++i) {
      ++busy_seen;
      in = ReadRaw();
    }
    return in;
  }
  uint8_t Receive() { return Exchange(0xFF); }
  Bytes Command(const Bytes& bytes, size_t answer_length) {
    for (uint8_t b : bytes) Exchange(b);
    Bytes answer;
    for (size_t i = 0; i < answer_length; ++i) answer.push_back(Receive());
    return answer;
  }
  uint8_t ReadRaw() {
    Send({0x20, 0x00, 0x00});
    return TakeOne();
  }

  static Bytes Address(uint32_t a) {
    return {static_cast<uint8_t>(a), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a >> 16)};
  }
  // ReadPage as the link does it; `ok` tells whether '!' closed the read.
  Bytes ReadBlock(uint32_t address, uint16_t n, bool& ok, uint32_t wait = 50) {
    ChangeHigh(0x04, true);
    Exchange('R');
    Bytes a = Address(address);
    Send({0x11, 0x04, 0x00, a[0], a[1], a[2], static_cast<uint8_t>(n),
          static_cast<uint8_t>(n >> 8)});
    platform::SleepMs(wait);
    Bytes clocks(3 * size_t{n}, 0x00);
    for (size_t i = 0; i < n; ++i) clocks[3 * i] = 0x20;  // one byte in per command
    Send(clocks);
    platform::SleepMs(5);
    Bytes data = Take(n);
    ok = ReadRaw() == '!';
    if (ok) {
      ChangeHigh(0x04, false);
    } else {
      for (int i = 0; i < 3; ++i) ReadRaw();
    }
    return data;
  }
  // WritePage (one transfer) or, with `halves`, WritePageInHalves; returns the status byte.
  uint8_t WriteBlock(uint32_t address, const Bytes& data, bool halves = false,
                     uint32_t post_wait = 40) {
    ChangeHigh(0x04, true);
    size_t n = halves ? data.size() / 2 : data.size();
    Bytes first = {0x31, static_cast<uint8_t>(n + 5), static_cast<uint8_t>((n + 5) >> 8), 'W'};
    for (uint8_t b : Address(address)) first.push_back(b);
    first.push_back(static_cast<uint8_t>(n));
    first.push_back(static_cast<uint8_t>(n >> 8));
    first.insert(first.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    Send(first);
    Take(static_cast<uint32_t>(n + 6));
    if (halves) {
      platform::SleepMs(15);
      Bytes second = {0x31, static_cast<uint8_t>(n - 1), static_cast<uint8_t>((n - 1) >> 8)};
      second.insert(second.end(), data.begin() + static_cast<std::ptrdiff_t>(n), data.end());
      Send(second);
      Take(static_cast<uint32_t>(n));
    }
    platform::SleepMs(post_wait);
    uint8_t status = Receive();
    Receive();
    if (!halves) ReadRaw();
    ChangeHigh(0x04, false);
    return status;
  }
  // One erase step: 'E', three address bytes, 'P', the wait, the answer.
  uint8_t Erase(uint32_t address, uint32_t wait = 100) {
    Exchange('E');
    for (uint8_t b : Address(address)) Exchange(b);
    Exchange('P');
    platform::SleepMs(wait);
    return Receive();
  }

  int busy_seen = 0;
};

}  // namespace rizozu::virt::testing
