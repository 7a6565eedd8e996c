#include "firmware/DemoFirmware.h"

#include <algorithm>

#include "image/FileLoader.h"
#include "image/Hexlist2.h"

namespace rizozu {

std::vector<std::string> DemoFirmwareHexLines(uint8_t version) {
  // Whole 16-byte lines, as the Intel HEX writer takes them.
  THexList image((kDemoFirmwareRecordAddress + kDemoFirmwareRecordSize + 15) / 16 * 16);
  image.SetValues(0, kDemoFirmwareResetVector);
  std::array<uint8_t, kDemoFirmwareRecordSize> record{};
  std::copy(kDemoFirmwareMagic.begin(), kDemoFirmwareMagic.end(), record.begin());
  record[kDemoFirmwareMagic.size()] = version;
  record[kDemoFirmwareMagic.size() + 1] = static_cast<uint8_t>(0xFF - version);
  image.SetValues(kDemoFirmwareRecordAddress, record);
  const std::string text = TFileLoader::BuildText(image, 1);
  std::vector<std::string> lines;
  for (std::string_view line : TFileLoader::SplitLines(text)) {
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace rizozu
