/*
 * Builds the demo firmware as Intel HEX lines. It lays the program out in a scratch flash filled
 * with 0xFF using PlaceDemoFirmware. It then copies only the reset vector and the identity record
 * into a THexList, has TFileLoader write the text, and splits that text back into lines.
 */
#include "firmware/DemoFirmware.h"

#include <algorithm>

#include "image/FileLoader.h"
#include "image/Hexlist2.h"

namespace rizozu {

std::vector<std::string> DemoFirmwareHexLines(uint8_t version) {
  // Whole 16-byte lines, as the Intel HEX writer takes them.
  THexList image((kDemoFirmwareRecordAddress + kDemoFirmwareRecordSize + 15) / 16 * 16);
  std::vector<uint8_t> flash(image.Size(), 0xFF);
  PlaceDemoFirmware(flash, version);
  // Only these two ranges get values in the image; the 0xFF bytes between them are never set here.
  image.SetValues(0, std::span<const uint8_t>(flash.data(), kDemoFirmwareResetVector.size()));
  image.SetValues(
      kDemoFirmwareRecordAddress,
      std::span<const uint8_t>(flash.data() + kDemoFirmwareRecordAddress, kDemoFirmwareRecordSize));
  const std::string text = TFileLoader::BuildText(image, 1);
  std::vector<std::string> lines;
  for (std::string_view line : TFileLoader::SplitLines(text)) {
    lines.emplace_back(line);
  }
  return lines;
}

}  // namespace rizozu
