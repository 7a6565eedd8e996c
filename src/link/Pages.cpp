// DataFlash pages: 'R' reads, 'W' writes (one transfer, or two halves on the 8-way programmer)
// and 'x' reads the diagnostic block.
#include <cstring>

#include "image/FileLoader.h"
#include "link/D2XXUnit.h"
#include "link/Mpsse.h"
#include "link/PageImageScope.h"
#include "link/ReadProgrammer.h"
#include "platform/Clock.h"
#include "platform/Folders.h"

namespace rizozu {
namespace {

constexpr uint8_t kStatusWriteFailed = 0x40;  // 8-way page status
// Status a single or portable programmer gives for a page it could not write.
constexpr uint8_t kStatusPageFailed = 0x01;
// A page read clocks each byte with its own 3-byte command; the buffer bounds the count.
constexpr int32_t kMaxReadBytes = static_cast<int32_t>(kTransferBufferSize / 3);

}  // namespace

void TReadProg::SaveDataflashError() {
  TFileLoader::SaveFile(platform::DataFolder() + "dferror.hex", *PageImage, 1);
}

bool TReadProg::ReadPage(int32_t page, int32_t n, int32_t mode) {
  if (n < 0 || n > kMaxReadBytes) throw EISPException1("Page read too long");
  SetAcbus2();
  uint32_t address = PageAddress(page);
  if (mode == 2) address += static_cast<uint32_t>(Geometry.PageSize / 2);
  SendByte('R');
  WriteSequence({kClockBytesOut, 0x04, 0x00, Lo(address), Hi(address),
                 static_cast<uint8_t>(address >> 16), Lo(static_cast<uint32_t>(n)),
                 Hi(static_cast<uint32_t>(n))});
  platform::SleepMs(50);
  for (int32_t i = 0; i < n; ++i) {
    Usb.TxBuffer[3 * i] = kClockBytesIn;
    Usb.TxBuffer[3 * i + 1] = 0x00;
    Usb.TxBuffer[3 * i + 2] = 0x00;
  }
  Usb.WriteFTDevice(static_cast<uint32_t>(3 * n));
  platform::SleepMs(WholeReadMode ? 10 : 5);
  Usb.ReadFTDevice(static_cast<uint32_t>(n));

  uint32_t base = 0;
  if (WholeReadMode) {
    const uint32_t page_start =
        static_cast<uint32_t>(page) * static_cast<uint32_t>(Geometry.PageSize);
    base = mode == 1   ? page_start
           : mode == 2 ? page_start + static_cast<uint32_t>(Geometry.PageSize / 2)
                       : page_start + static_cast<uint32_t>(mode);
  }
  for (int32_t i = 0; i < n; ++i)
    PageImage->SetValue(base + static_cast<uint32_t>(i), Usb.RxBuffer[i]);

  if (ReadRawByte() == kAnswerDone) {
    ClearAcbus2();
    return true;
  }
  for (int i = 0; i < 3; ++i) ReadRawByte();
  SaveDataflashError();
  return false;
}

bool TReadProg::BlankPageSkipped(int32_t page, int32_t offset, uint32_t limit) const {
  if (EraseWholeSlot || CurrentEntry == nullptr) return false;
  // Measured from the first page written: a whole unit counts from page 0, so its later slots'
  // blank pages keep what the programmer held, as the programmer's users have always had it.
  const int64_t into_slot = int64_t{page - CurrentEntry->StartPage} * Geometry.PageSize;
  return into_slot > int64_t{limit} &&
         IsBlankPage(*SlotImage, static_cast<uint32_t>(offset), Geometry.PageSize);
}

bool IsBlankPage(const THexList& image, uint32_t offset, int32_t size) {
  for (int32_t i = 0; i < size; ++i) {
    const uint8_t b = image.GetValue(offset + static_cast<uint32_t>(i));
    if (b != 0xFF && b != 0x3F) return false;
  }
  return true;
}

// One 'W' transfer: header with the count field n, then n bytes of the slot image.
void TReadProg::SendPageWrite(uint32_t address, int32_t n, int32_t offset) {
  const uint32_t len = static_cast<uint32_t>(n) + 5;
  uint8_t* p = Usb.TxBuffer;
  *p++ = kClockBytesInOut;
  *p++ = Lo(len);
  *p++ = Hi(len);
  *p++ = 'W';
  *p++ = Lo(address);
  *p++ = Hi(address);
  *p++ = static_cast<uint8_t>(address >> 16);
  *p++ = Lo(static_cast<uint32_t>(n));
  *p++ = Hi(static_cast<uint32_t>(n));
  for (int32_t i = 0; i < n; ++i) *p++ = SlotImage->GetValue(static_cast<uint32_t>(offset + i));
  Usb.WriteFTDevice(static_cast<uint32_t>(n) + 9);
  Usb.ReadFTDevice(static_cast<uint32_t>(n) + 6);
  Usb.GetFTQueueStatus();
}

bool TReadProg::WritePage(int32_t page, int32_t n, int32_t offset) {
  SetAcbus2();
  const uint32_t address = PageAddress(page);
  if (BlankPageSkipped(
          page, offset,
          DeviceFlashSize + DeviceRowSize + static_cast<uint32_t>(Geometry.PageSize))) {
    return true;
  }
  SendPageWrite(address, n, offset);
  platform::SleepMs(PostWriteWait);
  view_.ProcessMessages();
  const uint8_t status = ReceiveByte();
  ReceiveByte();
  ReadRawByte();
  ClearAcbus2();
  return status != kStatusPageFailed;
}

bool TReadProg::WritePageInHalves(int32_t page, int32_t n, int32_t offset) {
  SetAcbus2();
  const uint32_t address = PageAddress(page);
  if (BlankPageSkipped(page, offset,
                       DeviceFlashSize + 256 + static_cast<uint32_t>(Geometry.PageSize))) {
    return true;
  }
  SendPageWrite(address, n, offset);
  platform::SleepMs(HalfPageWait);

  uint8_t* p = Usb.TxBuffer;
  *p++ = kClockBytesInOut;
  *p++ = Lo(static_cast<uint32_t>(n - 1));
  *p++ = Hi(static_cast<uint32_t>(n - 1));
  for (int32_t i = 0; i < n; ++i) *p++ = SlotImage->GetValue(static_cast<uint32_t>(offset + n + i));
  Usb.WriteFTDevice(static_cast<uint32_t>(n) + 3);
  Usb.ReadFTDevice(static_cast<uint32_t>(n));
  Usb.GetFTQueueStatus();
  platform::SleepMs(PostWriteWait);
  view_.ProcessMessages();

  const uint8_t status = ReceiveByte();
  ReceiveByte();
  ClearAcbus2();
  return (status & kStatusWriteFailed) == 0;
}

bool TReadProg::ReadDiagnosticBlock(int32_t n) {
  SendByte('x');
  SendByte(Lo(static_cast<uint32_t>(n)));
  SendByte(Hi(static_cast<uint32_t>(n)));
  // The programmer sends the block last byte first.
  for (int32_t i = n - 1; i >= 0; --i) PageImage->SetValue(static_cast<uint32_t>(i), ReadRawByte());
  if (ReadRawByte() == kAnswerDone) return true;
  for (int i = 0; i < 3; ++i) ReadRawByte();
  SaveDataflashError();
  return false;
}

bool TReadProg::SaveDiagnosticBlock(const std::string& file_name) {
  const PageImageScope page_image(PageImage, 512);
  bool ok = ReadDiagnosticBlock(512);
  if (ok) ok = TFileLoader::SaveFile(file_name, *PageImage, 3) == 0;
  CloseDongle(false);
  return ok;
}

}  // namespace rizozu
