// The demo firmware: what a controller's flash tells about it, and the files the build ships.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareFile.h"
#include "image/FileLoader.h"
#include "image/Hexlist2.h"
#include "platform/Files.h"
#include "platform/IniFile.h"

namespace rizozu {
namespace {

// Loads the lines in format 1 into a blank image of `size` bytes; on failure the loader's reason
// is reported.
THexList Flash(uint32_t size, const std::vector<std::string>& lines) {
  THexList flash(size);
  std::string reason;
  EXPECT_EQ(TFileLoader::LoadLines(flash, lines, 1, &reason), 0) << reason;
  return flash;
}

TEST(DemoFirmware, TheFlashTellsTheVersionItWasProgrammedWith) {
  // Versions from 0x00 to 0xFF, both ends included, must read back unchanged, with the reset
  // vector at the start of flash each time.
  for (const uint8_t version : std::vector<uint8_t>{0x00, 0x80, 0x82, 0xC0, 0xC1, 0xFF}) {
    const THexList flash = Flash(8192, DemoFirmwareHexLines(version));
    EXPECT_EQ(DemoFirmwareVersion(flash.Values()), version);
    EXPECT_EQ(flash.GetValue(0), kDemoFirmwareResetVector[0]);
    EXPECT_EQ(flash.GetValue(1), kDemoFirmwareResetVector[1]);
  }
}

TEST(DemoFirmware, BlankDamagedOrShortFlashHoldsNoDemoFirmware) {
  EXPECT_EQ(DemoFirmwareVersion(THexList(8192).Values()), std::nullopt);
  THexList flash = Flash(8192, DemoFirmwareHexLines(0xC1));
  std::vector<uint8_t> damaged_version = flash.Values();
  // One bit flipped in the byte 4 after the record's start, or a changed first record byte, must
  // leave the flash holding no demo firmware.
  damaged_version[kDemoFirmwareRecordAddress + 4] ^= 0x01;
  EXPECT_EQ(DemoFirmwareVersion(damaged_version), std::nullopt);
  std::vector<uint8_t> damaged_magic = flash.Values();
  damaged_magic[kDemoFirmwareRecordAddress] = 'r';
  EXPECT_EQ(DemoFirmwareVersion(damaged_magic), std::nullopt);
  const std::span<const uint8_t> all(flash.Values());
  // A flash cut off just after those bytes is too short to hold the record.
  EXPECT_EQ(DemoFirmwareVersion(all.first(kDemoFirmwareRecordAddress + 5)), std::nullopt);
}

// The files beside the executables decode with the versions progsetting.ini names and fit the
// flash of the controller each is for.
TEST(DemoFirmware, TheShippedFilesMatchProgsettingIni) {
  const std::string bin = std::string(RIZOZU_BIN_DIR) + "/";
  platform::IniFile settings;
  ASSERT_TRUE(settings.Load(bin + "progsetting.ini"));
  const struct {
    const char* file_key;
    const char* version_key;
    uint32_t flash_size;
  } cases[] = {{"FirmwareMTL", "SVERMTL", 8192}, {"FirmwareMTLMerro", "SVERMTLMERRO", 0x20000}};
  for (const auto& c : cases) {
    const std::string file =
        platform::JoinPath(bin, settings.ReadString("AppSetting", c.file_key, ""));
    // The default of -1 makes a missing version key fail the check below before it reaches the
    // cast.
    const int64_t version = settings.ReadInteger("AppSetting", c.version_key, -1);
    ASSERT_GE(version, 0) << c.version_key;
    // Each shipped file is decoded with its version and loaded into its controller's flash size,
    // and reading the version back checks both.
    const auto lines = DecodeFirmwareFile(file, static_cast<uint8_t>(version));
    EXPECT_EQ(DemoFirmwareVersion(Flash(c.flash_size, lines).Values()), version) << file;
  }
}

}  // namespace
}  // namespace rizozu
