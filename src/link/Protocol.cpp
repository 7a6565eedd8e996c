// The wire layer of TReadProg: MPSSE sequences composed in TxBuffer and sent in one write, the
// one-byte command exchange with its busy answer, and the dongle's control lines.
#include <cstring>

#include "link/D2XXUnit.h"
#include "link/Mpsse.h"
#include "link/ReadProgrammer.h"
#include "platform/Clock.h"

namespace rizozu {

uint8_t ProgrammerType = kProgrammerUnknown;
int32_t DataflashSize = 0x800000;
int32_t SlotSize = 0x4000;
int32_t PageSize = 1024;
int32_t SlotCount = 0;
uint8_t ExpectedFirmwareVersion = 0x80;

namespace {

constexpr uint8_t kHighDirection = 0x0F;  // ACBUS0 to ACBUS3 outputs
constexpr uint8_t kLowDirection = 0x7B;   // ADBUS0, 1, 3, 4, 5, 6 outputs

constexpr uint8_t Bit(uint8_t n) {
  return static_cast<uint8_t>(1u << n);
}

}  // namespace

TReadProg::TReadProg(ILinkView& view, TData& data) : view_(view), data_(data) {}
TReadProg::~TReadProg() = default;

uint32_t PageAddress(int32_t page) {
  const uint32_t p = static_cast<uint32_t>(page);
  switch (ProgrammerType) {
    case 0:
    case 1:
      return (p << 9) & 0xFFFFFF;
    case 2:
      return (p << 10) & 0xFFFFFF;
    default:
      return p & 0xFFFFFF;
  }
}

void TReadProg::WriteSequence(std::initializer_list<uint8_t> bytes) {
  std::memcpy(TxBuffer, bytes.begin(), bytes.size());
  WriteFTDevice(static_cast<uint32_t>(bytes.size()));
}

uint8_t TReadProg::ExchangeByte(uint8_t b) {
  WriteSequence({kClockBytesInOut, 0x00, 0x00, b});
  ReadFTDevice(1);
  uint8_t answer = RxBuffer[0];
  if (answer != kAnswerBusy) return answer;
  // The programmer is busy: take its late answer without clocking, but not for ever.
  const uint64_t start = platform::NowMs();
  for (uint32_t reads = 0; answer == kAnswerBusy; ++reads) {
    if (reads >= kBusyLimitReads || platform::NowMs() - start > kBusyLimitMs) {
      throw EISPException1("Programmer busy: no answer within 2 seconds");
    }
    ReadFTDevice(1);
    answer = RxBuffer[0];
  }
  return answer;
}

uint8_t TReadProg::ReadRawByte() {
  WriteSequence({kClockBytesIn, 0x00, 0x00});
  ReadFTDevice(1);
  return RxBuffer[0];
}

// Read-modify-write of the high GPIO byte; every change also raises ACBUS1.
void TReadProg::SetHighLines(bool set, uint8_t bit) {
  WriteSequence({kReadHighByte});
  ReadFTDevice(1);
  uint8_t value = RxBuffer[0];
  value = set ? static_cast<uint8_t>(value | Bit(bit)) : static_cast<uint8_t>(value & ~Bit(bit));
  value = static_cast<uint8_t>(value | Bit(Acbus1Bit));
  WriteSequence({kSetHighByte, value, kHighDirection});
}

void TReadProg::ClearAcbus2() {
  SetHighLines(false, Acbus2Bit);
}
void TReadProg::SetAcbus2() {
  SetHighLines(true, Acbus2Bit);
}
void TReadProg::ClearAcbus3() {
  SetHighLines(false, Acbus3Bit);
}
void TReadProg::SetAcbus3() {
  SetHighLines(true, Acbus3Bit);
}

void TReadProg::ChangeLowLine(bool set, uint8_t bit) {
  // Divisor 1 for the read-back, then the lines, then the working divisor again.
  WriteSequence({kSetDivisor, 0x01, 0x00, kReadLowByte});
  ReadFTDevice(1);
  LowByteImage = RxBuffer[0];
  uint8_t value = static_cast<uint8_t>(LowByteImage & ~Bit(LowLineBit));
  value = set ? static_cast<uint8_t>(value | Bit(bit)) : static_cast<uint8_t>(value & ~Bit(bit));
  WriteSequence(
      {kSetLowByte, value, kLowDirection, kSetDivisor, Lo(ClockDivisor), Hi(ClockDivisor)});
  if (set) WriteSequence({kSetLowByte, value, kLowDirection});
}

void TReadProg::SetLowLine(uint8_t bit) {
  ChangeLowLine(true, bit);
}
void TReadProg::ClearLowLine(uint8_t bit) {
  ChangeLowLine(false, bit);
}

void TReadProg::ReleaseControllerReset() {
  WriteSequence({kSetLowByte, 0x32, 0x33});
}
void TReadProg::HoldControllerReset() {
  WriteSequence({kSetLowByte, 0x02, 0x33});
}

void TReadProg::SetClockSpeed(int32_t index) {
  static constexpr uint32_t kDivisors[] = {2, 23, 64, 128, 288, 352, 512, 544};
  ClockDivisor = (index >= 0 && index < 8) ? kDivisors[index] : 0x3000;
  // Prepared, not sent: the next low-byte change or OpenDongle carries it to the chip.
  TxBuffer[0] = kSetDivisor;
  TxBuffer[1] = Lo(ClockDivisor);
  TxBuffer[2] = Hi(ClockDivisor);
}

void TReadProg::IspTransfer(const uint8_t* data, uint32_t n) {
  ClearAcbus2();
  TxBuffer[0] = kClockBytesInOut;
  TxBuffer[1] = Lo(n - 1);
  TxBuffer[2] = Hi(n - 1);
  std::memcpy(TxBuffer + 3, data, n);
  WriteFTDevice(n + 3);
  ReadFTDevice(n);
  GetFTQueueStatus();
  SetAcbus2();
}

}  // namespace rizozu
