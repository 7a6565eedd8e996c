// Walking the chain of slot headers from page 0 into the main window's program list.
#include "link/PageImageScope.h"
#include "link/ReadProgrammer.h"

namespace rizozu {

bool TReadProg::ParseProgramHeader(int32_t page, int32_t count, TProgramEntryList& list,
                                   int32_t& next_page) {
  const THexList& h = *PageImage;
  SlotHeaderBytes header;
  // The header is the first 160 bytes of the page just read.
  for (uint32_t i = 0; i < kSlotHeaderSize; ++i) header[i] = h.GetValue(i);
  next_page = header[0] + 256 * header[1];
  // next_page is set before the test, so the caller's page moves on even when this header ends the
  // chain. The chain ends on a non-zero byte 2 or when count passes SlotCount.
  if (header[2] != 0x00 || count > Geometry.SlotCount) return false;
  list.Add(std::make_unique<TProgramEntry>(ProgramEntryFromHeader(page, header, LookUpDevice)));
  return true;
}

int32_t TReadProg::ReadProgramList(TProgramEntryList& list) {
  list.Clear();
  WholeReadMode = false;
  // The image is one slot in size and is released however the walk ends, thrown errors included.
  const PageImageScope page_image(PageImage, static_cast<uint32_t>(Geometry.SlotSize));

  int32_t page = 0;
  int32_t count = 0;
  bool valid = true;
  bool read_ok = true;
  while (valid && read_ok) {
    read_ok = ReadPage(page, static_cast<int32_t>(kSlotHeaderSize), 1);
    if (!read_ok) break;
    // The page number is kept because ParseProgramHeader overwrites page with the next link.
    const int32_t this_page = page;
    valid = ParseProgramHeader(this_page, count, list, page);
    ++count;
    // An 8-way programmer has eight slots, so the walk stops after eight headers whatever they
    // say.
    if (Geometry.ProgrammerType == kProgrammer8Way && count >= 8) break;
  }
  if (!read_ok) throw EISPException1("Error reading Programmer Page" + std::to_string(count));
  list.SelectedIndex = 0;
  if (Geometry.ProgrammerType == kProgrammer8Way) {
    SendByte('C');
    if (ReceiveByte() != kAnswerOk) throw EISPException1("Communication Failure");
    ReceiveByte();
    ReceiveByte();
  }
  return 1;
}

}  // namespace rizozu
