// The wire layer of TReadProg: MPSSE sequences composed in TxBuffer and sent in one write, the
// one-byte command exchange with its busy answer, and the dongle's control lines.
#include <cstring>

#include "link/D2XXUnit.h"
#include "link/Mpsse.h"
#include "link/ProgrammerLines.h"
#include "link/ReadProgrammer.h"
#include "platform/Clock.h"

namespace rizozu {

namespace {

using lines::Bit;

}  // namespace

TReadProg::TReadProg(ILinkView& view, TData& data, FtdiApi* api)
    : Usb(api), view_(view), data_(data) {}
TReadProg::~TReadProg() = default;

uint32_t TReadProg::PageAddress(int32_t page) const {
  const uint32_t p = static_cast<uint32_t>(page);
  switch (Geometry.ProgrammerType) {
    case kProgrammerSingle:
    case kProgrammer8Way:
      return (p << 9) & 0xFFFFFF;
    case kProgrammerPortable:
      return (p << 10) & 0xFFFFFF;
    default:
      return p & 0xFFFFFF;
  }
}

void TReadProg::WriteSequence(std::initializer_list<uint8_t> bytes) {
  std::memcpy(Usb.TxBuffer, bytes.begin(), bytes.size());
  Usb.WriteFTDevice(static_cast<uint32_t>(bytes.size()));
}

uint8_t TReadProg::ExchangeByte(uint8_t b) {
  WriteSequence({kClockBytesInOut, 0x00, 0x00, b});
  Usb.ReadFTDevice(1);
  uint8_t answer = Usb.RxBuffer[0];
  if (answer != kAnswerBusy) return answer;
  // The programmer is busy: ask again, but not for ever. A read alone clocks nothing, so the
  // dongle would have nothing to give; each further byte is clocked in with nothing clocked out,
  // so the programmer sees no command.
  const uint64_t start = platform::NowMs();
  for (uint32_t reads = 0; answer == kAnswerBusy; ++reads) {
    if (reads >= kBusyLimitReads || platform::NowMs() - start > kBusyLimitMs) {
      throw EISPException1("Programmer busy: no answer within 2 seconds");
    }
    answer = ReadRawByte();
  }
  return answer;
}

uint8_t TReadProg::ReadRawByte() {
  WriteSequence({kClockBytesIn, 0x00, 0x00});
  Usb.ReadFTDevice(1);
  return Usb.RxBuffer[0];
}

// Read-modify-write of the high GPIO byte; every change also raises ACBUS1.
void TReadProg::SetHighLines(bool set, uint8_t bit) {
  WriteSequence({kReadHighByte});
  Usb.ReadFTDevice(1);
  uint8_t value = Usb.RxBuffer[0];
  value = set ? static_cast<uint8_t>(value | Bit(bit)) : static_cast<uint8_t>(value & ~Bit(bit));
  value = static_cast<uint8_t>(value | Bit(Acbus1Bit));
  WriteSequence({kSetHighByte, value, lines::kHighDirection});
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
  Usb.ReadFTDevice(1);
  LowByteImage = Usb.RxBuffer[0];
  uint8_t value = static_cast<uint8_t>(LowByteImage & ~Bit(LowLineBit));
  value = set ? static_cast<uint8_t>(value | Bit(bit)) : static_cast<uint8_t>(value & ~Bit(bit));
  WriteSequence(
      {kSetLowByte, value, lines::kLowDirection, kSetDivisor, Lo(ClockDivisor), Hi(ClockDivisor)});
  if (set) WriteSequence({kSetLowByte, value, lines::kLowDirection});
}

void TReadProg::SetLowLine(uint8_t bit) {
  ChangeLowLine(true, bit);
}
void TReadProg::ClearLowLine(uint8_t bit) {
  ChangeLowLine(false, bit);
}

void TReadProg::ReleaseControllerReset() {
  WriteSequence({kSetLowByte, lines::kControllerRunning, lines::kControllerDirection});
}
void TReadProg::HoldControllerReset() {
  WriteSequence({kSetLowByte, lines::kControllerHeld, lines::kControllerDirection});
}

void TReadProg::SetClockSpeed(int32_t index) {
  static constexpr uint32_t kDivisors[] = {2, 23, 64, 128, 288, 352, 512, 544};
  ClockDivisor = (index >= 0 && index < 8) ? kDivisors[index] : 0x3000;
  // Prepared, not sent: the next low-byte change or OpenDongle carries it to the chip.
  Usb.TxBuffer[0] = kSetDivisor;
  Usb.TxBuffer[1] = Lo(ClockDivisor);
  Usb.TxBuffer[2] = Hi(ClockDivisor);
}

void TReadProg::IspTransfer(const uint8_t* data, uint32_t n) {
  ClearAcbus2();
  Usb.TxBuffer[0] = kClockBytesInOut;
  Usb.TxBuffer[1] = Lo(n - 1);
  Usb.TxBuffer[2] = Hi(n - 1);
  std::memcpy(Usb.TxBuffer + 3, data, n);
  Usb.WriteFTDevice(n + 3);
  Usb.ReadFTDevice(n);
  Usb.GetFTQueueStatus();
  SetAcbus2();
}

}  // namespace rizozu
