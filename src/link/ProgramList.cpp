// Walking the chain of slot headers from page 0 into the main window's program list.
#include <cstdio>

#include "link/PageImageScope.h"
#include "link/ReadProgrammer.h"

namespace rizozu {
namespace {

// Bytes the programmer's display can show; everything else reads as a space.
char DisplayFilter(uint8_t b) {
  const bool kept = b == 0x2D || b == 0x2E || (b >= 0x30 && b <= 0x39) ||
                    (b >= 0x40 && b <= 0x5D) || b == 0x5F || (b >= 0x61 && b <= 0x7D);
  return kept ? static_cast<char>(b) : ' ';
}

std::string FilteredText(const THexList& image, uint32_t first, uint32_t last) {
  std::string text;
  for (uint32_t i = first; i <= last; ++i) text += DisplayFilter(image.GetValue(i));
  return text;
}

}  // namespace

bool TReadProg::ParseProgramHeader(int32_t page, int32_t count, TProgramEntryList& list,
                                   int32_t& next_page) {
  const THexList& h = *PageImage;
  next_page = h.GetValue(0) + 256 * h.GetValue(1);
  if (h.GetValue(2) != 0x00 || count > Geometry.SlotCount) return false;
  const int32_t page_count = h.GetValue(3) + 256 * h.GetValue(4);
  std::string description = FilteredText(h, 6, 37);
  std::string filename = FilteredText(h, 63, 82);
  char id[9];
  std::snprintf(id, sizeof id, "%02X%02X%02X%02X", h.GetValue(47), h.GetValue(48), h.GetValue(49),
                h.GetValue(50));
  std::string device = LookUpDevice ? LookUpDevice(id) : std::string(id);
  SlotHeaderBytes header;
  for (uint32_t i = 0; i < kSlotHeaderSize; ++i) header[i] = h.GetValue(i);
  list.Add(std::make_unique<TProgramEntry>(page, next_page, page_count, std::move(description),
                                           std::move(filename), std::move(device), header));
  return true;
}

int32_t TReadProg::ReadProgramList(TProgramEntryList& list) {
  list.Clear();
  WholeReadMode = false;
  const PageImageScope page_image(PageImage, static_cast<uint32_t>(Geometry.SlotSize));

  int32_t page = 0;
  int32_t count = 0;
  bool valid = true;
  bool read_ok = true;
  while (valid && read_ok) {
    read_ok = ReadPage(page, static_cast<int32_t>(kSlotHeaderSize), 1);
    if (!read_ok) break;
    const int32_t this_page = page;
    valid = ParseProgramHeader(this_page, count, list, page);
    ++count;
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
