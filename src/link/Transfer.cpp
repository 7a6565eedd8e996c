// Many pages at once: writing a slot or the whole unit, and erasing the whole DataFlash.
#include "link/D2XXUnit.h"
#include "link/ReadProgrammer.h"
#include "platform/Clock.h"

namespace rizozu {

// Sends 'V' and reads three answer bytes, the second compared with the expected firmware version.
// Page i of the entry goes to page StartPage + i from image offset i * PageSize; e.g. StartPage
// 100, i = 3, PageSize 512 writes page 103 from offset 1536. Any exception closes the dongle and
// is rethrown as EISPException1 with the same message.
bool TReadProg::WriteImagePages() {
  try {
    SendByte('V');
    ReceiveByte();
    const uint8_t version = ReceiveByte();
    const uint8_t third = ReceiveByte();
    if (version != Geometry.ExpectedFirmwareVersion && third != kAnswerDone) {
      throw EISPException1("Programmer not detected");
    }
    const int32_t first = CurrentEntry->StartPage;
    const int32_t count = CurrentEntry->PageCount;
    ReportProgress(0, count);
    view_.SetStatusText("Loading Programmer");
    for (int32_t i = 0; i < count; ++i) {
      const bool written =
          Geometry.ProgrammerType == kProgrammerSingle || Geometry.IsPortable()
              ? WritePage(first + i, Geometry.PageSize, i * Geometry.PageSize)
              : WritePageInHalves(first + i, Geometry.PageSize / 2, i * Geometry.PageSize);
      if (!written) throw EISPException1("Dataflash verify fail");
      ReportProgress(i, count);
    }
    ReadRawByte();
    CloseDongle(false);
    return true;
  } catch (const std::exception& e) {
    CloseDongle(false);
    throw EISPException1(e.what());
  }
}

bool TReadProg::EraseDataflash() {
  const int32_t pages = Geometry.DataflashSize / Geometry.PageSize;
  ReportProgress(0, pages);
  for (int32_t block = 0; block < pages;) {
    // Each command erases eight pages. The address steps by 1024 per block on a portable unit,
    // else 512, and goes out low byte first: block 8 on a non-portable unit gives 4096, sent as
    // 0x00, 0x10, 0x00.
    const uint32_t address = static_cast<uint32_t>(block) * (Geometry.IsPortable() ? 1024u : 512u);
    SendByte('E');
    SendByte(static_cast<uint8_t>(address));
    SendByte(static_cast<uint8_t>(address >> 8));
    SendByte(static_cast<uint8_t>(address >> 16));
    SendByte('P');
    platform::SleepMs(100);
    if (ReceiveByte() != kAnswerDone) throw EFirmwareUpdate("Erase Failed");
    block += 8;
    ReportProgress(block, pages);
  }
  return true;
}

}  // namespace rizozu
