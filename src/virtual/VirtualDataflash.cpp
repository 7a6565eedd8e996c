// The DataFlash of one programmer type.
#include "virtual/VirtualDataflash.h"

#include <algorithm>

namespace rizozu::virt {

namespace {

// Gives the density code that Status packs into bits 2 to 5; the portable type falls out of the
// switch and gets the 64 Mbit code below.
uint8_t DensityOf(ProgrammerKind kind) {
  switch (kind) {
    case ProgrammerKind::kSingle:
      return 0x07;  // 4 Mbit
    case ProgrammerKind::kEightWay:
      return 0x0D;  // 32 Mbit
    case ProgrammerKind::kPortable:
      break;
  }
  return 0x0F;  // 64 Mbit
}

}  // namespace

// Each geometry is page size, page count and address shift. For the 8-way, address 0xA05 is page
// 0xA05 >> 9 = 5 at offset 0xA05 & 0x1FF = 5. The single's 264-byte page still takes 9 offset
// bits, so part of its offset range lies past the page.
DataFlashGeometry GeometryOf(ProgrammerKind kind) {
  switch (kind) {
    case ProgrammerKind::kSingle:
      return {264, 2048, 9};
    case ProgrammerKind::kEightWay:
      return {512, 8192, 9};
    case ProgrammerKind::kPortable:
      break;
  }
  return {1024, 8192, 10};
}

// Every byte starts as 0xFF, the erased state.
VirtualDataflash::VirtualDataflash(ProgrammerKind kind, uint8_t device_id, bool binary)
    : geometry_(GeometryOf(kind)),
      density_(DensityOf(kind)),
      device_id_(device_id),
      // The single programmer's chip keeps its 264-byte pages; it has no binary page size.
      binary_(kind != ProgrammerKind::kSingle && binary),
      bytes_(geometry_.Size(), 0xFF) {}

// Both parts are reduced with a modulo, so any address yields a valid location. On the single,
// offset bits of 300 give offset 300 % 264 = 36.
VirtualDataflash::Location VirtualDataflash::Locate(uint32_t address) const {
  address &= 0xFFFFFF;
  return {(address >> geometry_.address_shift) % geometry_.page_count,
          (address & ((1u << geometry_.address_shift) - 1)) % geometry_.page_size};
}

// Bit 7 is always set and bit 0 reflects the binary flag.
uint8_t VirtualDataflash::Status() const {
  return static_cast<uint8_t>(0x80 | (density_ << 2) | (binary_ ? 1 : 0));
}

// A count of zero appends nothing.
void VirtualDataflash::Read(Location at, uint32_t count, std::deque<uint8_t>& out) const {
  size_t position = size_t{at.page} * geometry_.page_size + at.offset;
  for (uint32_t i = 0; i < count; ++i) {
    out.push_back(bytes_[position]);
    if (++position == bytes_.size()) position = 0;
  }
}

// A page past page_count is not checked here; Locate keeps pages in range. Data longer than the
// page wraps and overwrites its own first bytes.
void VirtualDataflash::WritePage(uint32_t page, uint32_t offset, const std::vector<uint8_t>& data) {
  // The page buffer's address wraps within the page.
  uint8_t* base = bytes_.data() + size_t{page} * geometry_.page_size;
  for (size_t i = 0; i < data.size(); ++i) base[(offset + i) % geometry_.page_size] = data[i];
}

// The page number wraps, so an erase starting near the chip's end continues at page 0.
void VirtualDataflash::ErasePages(uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t page = (first + i) % geometry_.page_count;
    std::fill_n(bytes_.begin() + size_t{page} * geometry_.page_size, geometry_.page_size, 0xFF);
  }
}

}  // namespace rizozu::virt
