#pragma once
// The demo firmware the build ships for every programmer type, and how a controller's flash
// tells which demo version it holds. The image is a tiny AVR program: its reset vector jumps to
// itself (RJMP .-2, words little-endian), and at kDemoFirmwareRecordAddress it carries a
// six-byte identity record: the four characters "RZFW", the version byte, and the version's
// complement (0xFF - version) as a check. It fits the smallest controller's flash (8 KiB).
// This header needs no library: a controller model reads the record with the inline function.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rizozu {

constexpr uint32_t kDemoFirmwareRecordAddress = 0x0100;
constexpr std::array<uint8_t, 4> kDemoFirmwareMagic = {'R', 'Z', 'F', 'W'};
constexpr uint32_t kDemoFirmwareRecordSize = kDemoFirmwareMagic.size() + 2;
// RJMP .-2: the reset vector loops on itself.
constexpr std::array<uint8_t, 2> kDemoFirmwareResetVector = {0xFF, 0xCF};

// The version of the demo firmware in a controller's flash (from address 0); nullopt when the
// identity record is missing or damaged (blank or other firmware).
inline std::optional<uint8_t> DemoFirmwareVersion(std::span<const uint8_t> flash) {
  const uint32_t at = kDemoFirmwareRecordAddress;
  if (flash.size() < at + kDemoFirmwareRecordSize) return std::nullopt;
  for (size_t i = 0; i < kDemoFirmwareMagic.size(); ++i) {
    if (flash[at + i] != kDemoFirmwareMagic[i]) return std::nullopt;
  }
  const uint8_t version = flash[at + kDemoFirmwareMagic.size()];
  const uint8_t check = flash[at + kDemoFirmwareMagic.size() + 1];
  if (check != 0xFF - version) return std::nullopt;
  return version;
}

// Programs the demo firmware of `version` into a controller's flash (from address 0), as a
// flash that was erased first holds it afterwards. `flash` must hold the identity record.
inline void PlaceDemoFirmware(std::span<uint8_t> flash, uint8_t version) {
  std::copy(kDemoFirmwareResetVector.begin(), kDemoFirmwareResetVector.end(), flash.begin());
  const auto record = flash.subspan(kDemoFirmwareRecordAddress, kDemoFirmwareRecordSize);
  std::copy(kDemoFirmwareMagic.begin(), kDemoFirmwareMagic.end(), record.begin());
  record[kDemoFirmwareMagic.size()] = version;
  record[kDemoFirmwareMagic.size() + 1] = static_cast<uint8_t>(0xFF - version);
}

// The demo firmware of `version` as Intel HEX lines.
std::vector<std::string> DemoFirmwareHexLines(uint8_t version);

}  // namespace rizozu
