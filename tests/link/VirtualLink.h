#pragma once
// The link against the virtual programmer: every operation runs end to end, on a virtual clock.
#include <cstring>

#include "LinkFixture.h"
#include "virtual/VirtualFtdiApi.h"

namespace rizozu::testing {

class VirtualLinkTest : public LinkFixture {
 protected:
  virt::VirtualFtdiApi& Attach(const std::string& spec) {
    auto device = virt::MakeVirtualFtdiApi(spec);
    device_ = device.get();
    Plug(std::move(device));
    return *device_;
  }

  // A slot header as the slot builder writes it, enough for listing.
  struct Header {
    uint16_t next_page;
    uint16_t page_count;
    std::string description;
    std::string filename;
    uint32_t device_id = 0x10010305;
  };
  static void PutHeader(std::vector<uint8_t>& flash, size_t at, const Header& h) {
    uint8_t* p = flash.data() + at;
    std::memset(p, 0xFF, kSlotHeaderSize);
    p[0] = static_cast<uint8_t>(h.next_page);
    p[1] = static_cast<uint8_t>(h.next_page >> 8);
    p[2] = 0x00;
    p[3] = static_cast<uint8_t>(h.page_count);
    p[4] = static_cast<uint8_t>(h.page_count >> 8);
    p[5] = 0x00;
    std::string description = h.description;
    description.resize(32, ' ');
    std::memcpy(p + 6, description.data(), 32);
    std::string filename = h.filename;
    filename.resize(20, ' ');
    std::memcpy(p + 63, filename.data(), 20);
    for (int i = 0; i < 4; ++i) p[47 + i] = static_cast<uint8_t>(h.device_id >> (24 - 8 * i));
  }

  virt::VirtualFtdiApi* device_ = nullptr;  // owned by the session
};

}  // namespace rizozu::testing
