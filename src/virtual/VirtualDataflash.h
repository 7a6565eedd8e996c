#pragma once
// The DataFlash of the virtual programmer board.
#include <cstdint>
#include <deque>
#include <vector>

#include "virtual/VirtualOptions.h"

namespace rizozu::virt {

struct DataFlashGeometry {
  uint32_t page_size;
  uint32_t page_count;
  uint32_t address_shift;  // page number = wire address >> shift
  uint32_t Size() const { return page_size * page_count; }
};
DataFlashGeometry GeometryOf(ProgrammerKind kind);

// The DataFlash of one programmer type: real geometry, erased = 0xFF, status register with the
// binary page size bit.
class VirtualDataflash {
 public:
  VirtualDataflash(ProgrammerKind kind, uint8_t device_id, bool binary);

  struct Location {
    uint32_t page;
    uint32_t offset;
  };
  // High address bits beyond the chip are ignored, as the chip does; an offset past the page
  // wraps within the page.
  Location Locate(uint32_t address) const;
  uint8_t Status() const;
  void SetBinary() { binary_ = true; }
  bool Binary() const { return binary_; }
  uint8_t DeviceId() const { return device_id_; }
  const DataFlashGeometry& Geometry() const { return geometry_; }
  // Reads continue into the next page (continuous array read) and wrap at the chip's end.
  void Read(Location at, uint32_t count, std::deque<uint8_t>& out) const;
  void WritePage(uint32_t page, uint32_t offset, const std::vector<uint8_t>& data);
  void ErasePages(uint32_t first, uint32_t count);
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  DataFlashGeometry geometry_;
  uint8_t density_;
  uint8_t device_id_;
  bool binary_;
  std::vector<uint8_t> bytes_;
};

}  // namespace rizozu::virt
