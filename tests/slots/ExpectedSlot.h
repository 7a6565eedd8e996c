/*
 * Builds by hand the whole slot image that the slot builder should produce for an ExpectedJob, so
 * the builder's output can be compared byte for byte. ExpectedJob holds the job's inputs with the
 * usual defaults. ExpectedSlotImage lays down a 160-byte header, then the flash padded with 0xFF
 * to flash_size, then, when user_row is set, a 256-byte user row on a page boundary after the
 * code. Two checksum bytes make the byte sum of the code, and of the header's first 158 bytes,
 * zero modulo 256.
 */
#pragma once
// The slot a job should give, worked out from the slot layout itself (field by field, offset by
// offset) without the slot builder, so the builder's output can be checked against it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rizozu::test {

struct ExpectedJob {
  uint8_t type = 0;  // 0 single, 1 8-way, 2 portable
  uint32_t page_size = 264;
  uint32_t slot_size = 540672;
  uint32_t start_page = 0;
  std::vector<uint8_t> flash;  // the flash file's bytes from address 0
  uint32_t flash_size = 262144;
  std::array<uint8_t, 4> device_id{};  // most significant first
  std::string device_name;
  std::string flash_name;
  std::string user_row_name;                             // empty without a user page file
  std::array<uint8_t, 4> fuse0{0xD8, 0xE0, 0xC7, 0xFF};  // text order
  std::array<uint8_t, 4> fuse1{0xFF, 0xFF, 0xFC, 0x5D};
  bool user_row = false;
  std::vector<uint8_t> user_row_bytes;  // from a user page file; empty: from the fuse words
  bool lock_device = false;
  bool match_id = false;
  bool limit = false;
  bool lock_programmer = false;
  bool led = false;
  uint16_t count = 0;
  uint8_t speed = 13;
  uint8_t voltage = 185;
  uint8_t repeat = 5;
  std::string description;  // the 32 characters
  bool truncate = false;    // the code was cut to the device's flash
};

inline std::vector<uint8_t> ExpectedSlotImage(const ExpectedJob& j) {
  std::vector<uint8_t> h(160, 0xFF);
  size_t last = j.flash.size();
  while (last > 0 && j.flash[last - 1] == 0xFF) --last;
  // Trailing 0xFF bytes are dropped and the rest is rounded up to a multiple of 64: 100 used bytes
  // give code 128, and an empty or all-0xFF flash gives 0.
  uint32_t code = static_cast<uint32_t>((last + 63) / 64 * 64);
  // When the code was cut to the device, code is the full flash_size instead of the rounded
  // length.
  if (j.truncate) code = j.flash_size;
  const uint32_t v = code + 160;
  // u is the byte offset of the user row, the next page boundary strictly after header and code:
  // with code 128, v is 288 and u is 528, and a v of exactly 528 would still move on to 792.
  const uint32_t u = (v / j.page_size + 1) * j.page_size;
  // With the defaults, 540672 / 264 gives 2048 pages.
  const uint32_t pages = j.slot_size / j.page_size;
  // A single programmer has no next slot and stores 0xFFFF; the other types point at the page just
  // after this slot.
  const uint32_t next = j.type == 0 ? 0xFFFF : j.start_page + pages;

  h[0] = next & 0xFF;
  h[1] = (next >> 8) & 0xFF;
  h[2] = 0;
  h[3] = pages & 0xFF;
  h[4] = (pages >> 8) & 0xFF;
  h[5] = 0;
  // description.at throws std::out_of_range when the description is shorter than 32 characters;
  // anything past 32 is ignored.
  for (size_t i = 0; i < 32; ++i) h[6 + i] = static_cast<uint8_t>(j.description.at(i));
  h[38] = code & 0xFF;
  h[39] = (code >> 8) & 0xFF;
  h[40] = (code >> 16) & 0xFF;
  h[41] = 0x10;
  h[42] = (code / 64) & 0xFF;
  h[43] = ((code / 64) >> 8) & 0xFF;
  if (j.user_row) {
    // The single type stores u as a 24-bit byte offset, the others as a page number, so 528
    // becomes 2.
    if (j.type == 0) {
      h[44] = u & 0xFF;
      h[45] = (u >> 8) & 0xFF;
      h[46] = (u >> 16) & 0xFF;
    } else {
      h[44] = (u / j.page_size) & 0xFF;
      h[45] = ((u / j.page_size) >> 8) & 0xFF;
      h[46] = 0;
    }
  }
  for (size_t i = 0; i < 4; ++i) h[47 + i] = j.device_id[i];
  // 0x80 and 0x02 are always set, and the LED bit counts only for type 2.
  h[51] =
      static_cast<uint8_t>(0x80 | (j.type == 2 && j.led ? 0x40 : 0) | (j.lock_device ? 0x20 : 0) |
                           (j.match_id ? 0x10 : 0) | (j.user_row ? 0x08 : 0) |
                           (j.lock_programmer ? 0x04 : 0) | 0x02 | (j.limit ? 0x01 : 0));
  h[52] = 0;
  h[53] = 0;
  h[54] = (j.flash_size / 64) & 0xFF;
  h[55] = ((j.flash_size / 64) >> 8) & 0xFF;
  h[56] = (j.flash_size / 4096) & 0xFF;
  h[57] = j.speed;
  h[58] = j.voltage;
  h[59] = j.repeat;
  h[60] = j.flash_size & 0xFF;
  h[61] = (j.flash_size >> 8) & 0xFF;
  h[62] = (j.flash_size >> 16) & 0xFF;
  // Each text field is space-padded or cut to its width by resize; bytes 95 to 97, between the
  // device name and the code checksum, keep 0xFF.
  auto text = [&h](size_t at, std::string s, size_t width) {
    s.resize(width, ' ');
    for (size_t i = 0; i < width; ++i) h[at + i] = static_cast<uint8_t>(s[i]);
  };
  text(63, j.flash_name, 20);
  text(83, j.device_name, 12);
  text(99, j.user_row_name, 20);
  unsigned sum = 0;
  for (uint32_t i = 0; i < code; ++i) sum += i < j.flash.size() ? j.flash[i] : 0xFF;
  // This is the two's complement of the byte sum over the code length, counting 0xFF past the end
  // of the flash data. A sum of 0x1234 gives 0xCC, and a sum already 0 modulo 256 gives 0.
  h[98] = static_cast<uint8_t>((256 - sum % 256) % 256);
  for (size_t i = 0; i < 4; ++i) h[119 + i] = j.fuse0[i];
  for (size_t i = 0; i < 4; ++i) h[123 + i] = j.fuse1[i];
  sum = 0;
  // The sum covers bytes 0 to 156 after the code checksum and the fuses are in place, so both are
  // included; the count bytes 158 and 159 are written afterwards and stay outside it.
  for (size_t i = 0; i < 157; ++i) sum += h[i];
  h[157] = static_cast<uint8_t>((256 - sum % 256) % 256);
  h[158] = j.limit ? static_cast<uint8_t>(j.count >> 8) : 0xFF;
  h[159] = j.limit ? static_cast<uint8_t>(j.count & 0xFF) : 0xFF;

  std::vector<uint8_t> slot(j.slot_size, 0xFF);
  for (size_t i = 0; i < 160; ++i) slot[i] = h[i];
  // The flash fills all flash_size bytes after the header, not only the code length, with 0xFF
  // past the file's data.
  for (uint32_t i = 0; i < j.flash_size; ++i)
    slot[160 + i] = i < j.flash.size() ? j.flash[i] : 0xFF;
  if (j.user_row) {
    std::vector<uint8_t> row = j.user_row_bytes;
    if (row.empty()) {
      row.assign(256, 0xFF);
      for (size_t i = 0; i < 4; ++i) {
        // The default row stores each fuse word reversed, so text-order D8 E0 C7 FF becomes FF C7
        // E0 D8.
        row[i] = j.fuse0[3 - i];
        row[4 + i] = j.fuse1[3 - i];
      }
    }
    // The row is written last, so it replaces the 0xFF fill at offset u; a user_row_bytes shorter
    // than 256 makes at() throw.
    for (size_t i = 0; i < 256; ++i) slot[u + i] = row.at(i);
  }
  return slot;
}

}  // namespace rizozu::test
