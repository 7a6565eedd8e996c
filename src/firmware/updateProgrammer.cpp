// The in-system firmware update of the programmer's controller.
#include "firmware/updateProgrammer.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "firmware/FirmwareFile.h"
#include "image/FileLoader.h"
#include "image/HexText.h"
#include "link/Mpsse.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "platform/Priority.h"
#include "platform/ScopedFlag.h"

namespace rizozu {

namespace {

// The clock speed index for the controller's serial programming instructions; SpeedIndex is
// restored after the steps that switch to it.
constexpr int32_t kIspSpeedIndex = 7;
constexpr uint32_t kInstructionWaitMs = 45;
constexpr uint32_t kPageWriteWaitMs = 50;
// Fuse values the new firmware needs; which high fuse value is used depends on whether the
// controller has an extended fuse.
constexpr uint8_t kLowFuse = 0x2F;
constexpr uint8_t kHighFuseWithExtended = 0x99;
constexpr uint8_t kHighFuse = 0xD9;
// VerifyFlash reads the image back in this many equal blocks.
constexpr uint32_t kVerifyBlocks = 64;

}  // namespace

// Reads signature byte i with instruction 0x30 at the ISP speed; each answer is the fourth byte
// clocked back, RxBuffer[3]. Example: 0x1E, 0x97, 0x02 gives "1E9702".
std::string TUpdateProg::ReadSignature() {
  SetClockSpeed(kIspSpeedIndex);
  std::string signature;
  for (uint8_t i = 0; i < 3; ++i) {
    const uint8_t instruction[] = {0x30, 0xFF, i, 0xFF};
    IspTransfer(instruction, sizeof instruction);
    signature.append(&hex::kHexPairs[2 * size_t{Usb.RxBuffer[3]}], 2);
  }
  SetClockSpeed(SpeedIndex);
  return signature;
}

// The erase instruction is sent twice, each time followed by the wait, at whatever clock speed is
// current; SpeedIndex is restored afterwards.
void TUpdateProg::ChipErase() {
  static constexpr uint8_t kChipErase[] = {0xAC, 0x80, 0xFF, 0xFF};
  IspTransfer(kChipErase, sizeof kChipErase);
  platform::SleepMs(kInstructionWaitMs);
  IspTransfer(kChipErase, sizeof kChipErase);
  platform::SleepMs(kInstructionWaitMs);
  SetClockSpeed(SpeedIndex);
}

// Writes one MPSSE clock-bytes-in-out command straight into the transmit buffer instead of calling
// IspTransfer. The length field 0x0003 clocks four bytes (MPSSE counts length minus one): a, b and
// two 0xFF. The wait comes before the four bytes are read back, and the fourth byte is the answer.
uint8_t TUpdateProg::RawClockedRead(uint8_t a, uint8_t b) {
  const uint8_t sequence[] = {kClockBytesInOut, 0x03, 0x00, a, b, 0xFF, 0xFF};
  std::copy(std::begin(sequence), std::end(sequence), Usb.TxBuffer);
  Usb.WriteFTDevice(sizeof sequence);
  platform::SleepMs(kInstructionWaitMs);
  Usb.ReadFTDevice(4);
  return Usb.RxBuffer[3];
}

// The instruction pair 0x50 0x00 reads the low fuse and 0x58 0x08 the high fuse; the third and
// fourth bytes come from RawClockedRead.
uint8_t TUpdateProg::ReadLowFuse() {
  return RawClockedRead(0x50, 0x00);
}

uint8_t TUpdateProg::ReadHighFuse() {
  return RawClockedRead(0x58, 0x08);
}

bool TUpdateProg::ProgramFuses(bool hasExtendedFuse) {
  const uint8_t high = hasExtendedFuse ? kHighFuseWithExtended : kHighFuse;
  SetClockSpeed(kIspSpeedIndex);
  // The high fuse is read only when the low fuse already matches; when both match, nothing is
  // written.
  if (ReadLowFuse() == kLowFuse && ReadHighFuse() == high) return false;
  const uint8_t write_low[] = {0xAC, 0xA0, 0x00, kLowFuse};
  IspTransfer(write_low, sizeof write_low);
  platform::SleepMs(kInstructionWaitMs);
  const uint8_t write_high[] = {0xAC, 0xA8, 0x00, high};
  IspTransfer(write_high, sizeof write_high);
  platform::SleepMs(kInstructionWaitMs);
  // Only controllers with an extended fuse get it written, always as 0xFF.
  if (hasExtendedFuse) {
    static constexpr uint8_t kWriteExtended[] = {0xAC, 0xA4, 0x00, 0xFF};
    IspTransfer(kWriteExtended, sizeof kWriteExtended);
    platform::SleepMs(kInstructionWaitMs);
  }
  SetClockSpeed(SpeedIndex);
  return true;
}

// Each byte is loaded into the page buffer with 0x40 (low byte) or 0x48 (high byte) of word k/2,
// addressed within the page by word_mask. One 0x4C instruction then writes the page, and all of it
// goes out as a single transfer. Example: a 256-byte page gives word_mask 0x7F, with 256 load
// instructions plus the write, 1028 bytes in all.
void TUpdateProg::WriteFlashPage(const uint8_t* data, uint32_t address) {
  const uint32_t word_mask = (AvrPageSize - 1u) / 2;
  std::vector<uint8_t> instructions;
  instructions.reserve(4u * AvrPageSize + 4);
  for (uint32_t k = 0; k < AvrPageSize; ++k) {
    instructions.insert(instructions.end(), {static_cast<uint8_t>(k % 2 == 0 ? 0x40 : 0x48), 0xFF,
                                             static_cast<uint8_t>((k / 2) & word_mask), data[k]});
  }
  const uint32_t word = address / 2;
  instructions.insert(instructions.end(), {0x4C, static_cast<uint8_t>((word >> 8) & 0xFF),
                                           static_cast<uint8_t>(word & 0xFF & ~word_mask), 0xFF});
  IspTransfer(instructions.data(), static_cast<uint32_t>(instructions.size()));
  // Each page write is followed by the page write wait before the next page is loaded.
  platform::SleepMs(kPageWriteWaitMs);
}

// Writes every page of AvrFlashSize, not only those the image sets, so the image must cover the
// whole flash. Example: 0x20000 / 256 = 512 pages, or 0x2000 / 64 = 128 pages. The priority is
// held raised for the whole loop.
void TUpdateProg::WriteFlash(THexList& image) {
  const platform::ScopedTimeCriticalPriority priority;
  const int32_t pages = static_cast<int32_t>(AvrFlashSize / AvrPageSize);
  ReportProgress(0, pages);
  for (int32_t p = 0; p < pages; ++p) {
    const uint32_t address = static_cast<uint32_t>(p) * AvrPageSize;
    WriteFlashPage(image.ValuesAt(address), address);
    ReportProgress(p, pages);
  }
}

// One four-byte instruction goes out per flash byte: 0x20 reads the low byte and 0x28 the high
// byte of word a/2. All instructions go in one transfer, and the byte read by instruction k is
// RxBuffer[4k + 3].
void TUpdateProg::ReadFlashBlock(uint32_t start, THexList& image, uint32_t count) {
  std::vector<uint8_t> instructions;
  instructions.reserve(4u * count);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t a = start + k;
    const uint32_t word = a / 2;
    instructions.insert(instructions.end(), {static_cast<uint8_t>(a % 2 == 1 ? 0x28 : 0x20),
                                             static_cast<uint8_t>((word >> 8) & 0xFF),
                                             static_cast<uint8_t>(word & 0xFF), 0xFF});
  }
  IspTransfer(instructions.data(), static_cast<uint32_t>(instructions.size()));
  for (uint32_t k = 0; k < count; ++k) image.SetValue(start + k, Usb.RxBuffer[4 * k + 3]);
}

void TUpdateProg::VerifyFlash(const THexList& image) {
  uint32_t errors = 0;
  {
    // The raised priority covers only the reads and the comparison; the scope closes before any
    // exception is thrown.
    const platform::ScopedTimeCriticalPriority priority;
    THexList read_back(image.Size());
    // Example: a 0x20000-byte image gives blocks of 0x20000 / 64 = 2048 bytes, and a 0x2000-byte
    // image gives blocks of 128.
    const uint32_t block = image.Size() / kVerifyBlocks;
    ReportProgress(0, static_cast<int32_t>(AvrFlashSize / block));
    for (uint32_t b = 0; b * block < AvrFlashSize; ++b) {
      ReportProgress(static_cast<int32_t>(b * block), static_cast<int32_t>(AvrFlashSize));
      ReadFlashBlock(b * block, read_back, block);
    }
    // Every differing byte is counted, so the message gives the total rather than stopping at the
    // first mismatch.
    for (uint32_t a = 0; a < AvrFlashSize; ++a) {
      if (read_back.GetValue(a) != image.GetValue(a)) ++errors;
    }
  }
  if (errors != 0) {
    throw EISPException1("Flash Failed Verify - " + std::to_string(errors) +
                         " errors found : Check Setup button for options");
  }
}

// A missing progsetting.ini is allowed and gives the row's defaults. A file that exists but will
// not load, or a version entry that is not an integer, throws.
std::string TUpdateProg::SelectFirmware(const ControllerFirmware& row) {
  const std::string path = platform::ProgramFolder() + "progsetting.ini";
  platform::IniFile ini;
  std::error_code ec;
  if (std::filesystem::exists(path, ec) && !ini.Load(path)) {
    throw EISPException1("Error Opening Settings File\r" + path);
  }
  // JoinPath turns the file's '\' into '/'.
  const std::string file = ini.ReadString("AppSetting", row.file_key, row.default_file);
  uint8_t version = row.default_version;
  if (ini.HasKey("AppSetting", row.version_key)) {
    const auto value =
        platform::IniFile::ParseInteger(ini.ReadString("AppSetting", row.version_key, ""));
    if (!value) throw EISPException1("Error Opening Settings File\r" + path);
    // Only the low byte is kept, e.g. 0x1C0 becomes 0xC0.
    version = static_cast<uint8_t>(*value & 0xFF);
  }
  // Sets the version and geometry that the decode, WriteFlash and VerifyFlash steps in
  // UpdateFirmware use.
  Geometry.ExpectedFirmwareVersion = version;
  AvrPageSize = row.page_size;
  AvrFlashSize = row.flash_size;
  return platform::JoinPath(platform::ProgramFolder(), file);
}

// The window's path names the programmer identified last; the controller's signature decides.
int32_t TUpdateProg::UpdateFirmware(const std::string& /*firmwarePath*/) {
  const platform::ScopedFlag update_mode(UpdateMode);
  view_.SetStatusText("Programming... New Configuration File");
  // An open link is closed and reopened, so the update starts from a freshly opened dongle.
  if (LinkOpen) CloseDongle(false);
  OpenDongle();
  platform::SleepMs(1750);

  std::string signature;
  try {
    EnterIspMode();
    signature = ReadSignature();
  } catch (const std::exception&) {
    throw EISPException1("Unable to enter ISP Mode");
  }
  if (signature == "000102") {
    // The controller echoed the instructions: one more start, out of reset and back in.
    UpdateMode = false;
    EnterIspMode();
    UpdateMode = true;
    EnterIspMode();
    signature = ReadSignature();
  }
  // Every signature in kControllerFirmware starts with 0x1E, so anything else is rejected before
  // the table lookup.
  if (!signature.starts_with("1E")) {
    throw EISPException1("Unable to read correct device signature\rClosing...");
  }
  const auto row =
      std::find_if(std::begin(kControllerFirmware), std::end(kControllerFirmware),
                   [&](const ControllerFirmware& r) { return signature == r.signature; });
  if (row == std::end(kControllerFirmware)) {
    throw EISPException1("Unknown programmer controller signature " + signature + "\rClosing...");
  }
  const std::string file = SelectFirmware(*row);

  // The file is decoded and its image built before anything is erased: a file that cannot be
  // used leaves the controller with the firmware it has.
  const std::vector<std::string> lines = DecodeFirmwareFile(file, Geometry.ExpectedFirmwareVersion);
  THexList image(AvrFlashSize);
  // A nonzero result from LoadLines is treated as the lines not fitting an image of AvrFlashSize
  // bytes.
  if (TFileLoader::LoadLines(image, lines, 1) != 0) {
    throw EISPException1("Firmware file does not fit the programmer's controller\r" + file +
                         "\rClosing...");
  }

  view_.SetStatusText("Updating programmer... Opening Hardware\rNew Firmware version is 0x" +
                      FirmwareVersionText(Geometry.ExpectedFirmwareVersion));
  platform::SleepMs(1000);
  view_.SetStatusText("Updating programmer... Erasing Firmware File");
  // Erasing comes before fuses and flash; nothing above this point changes the controller.
  ChipErase();
  view_.SetStatusText("Updating programmer... Programming Fuses");
  // When the fuses were written, the controller is pulsed through reset and put back into ISP mode
  // before the flash is written.
  if (ProgramFuses(row->has_extended_fuse)) {
    HoldControllerReset();
    platform::SleepMs(500);
    ReleaseControllerReset();
    platform::SleepMs(500);
    EnterIspMode();
  }
  view_.SetStatusText("Updating programmer... Programming Firmware File");
  // Writes every page from the image that was built and checked before the erase.
  WriteFlash(image);
  view_.SetStatusText("Updating programmer... Verifying Firmware File");
  try {
    VerifyFlash(image);
  } catch (const std::exception&) {
    // Half-written firmware must not run: the controller is left erased, and the next
    // identification asks for the update again.
    try {
      // Failures in this cleanup are swallowed, so the update failure message is the one raised.
      CloseDongle(false);
      OpenDongle();
      EnterIspMode();
      ChipErase();
    } catch (const std::exception&) {
    }
    // The dongle is closed whether or not the cleanup erase succeeded.
    CloseDongle(false);
    throw EISPException1("Firmware Update failed - try again or contact Lorvi Support");
  }
  view_.SetStatusText("Updating programmer... Closing Hardware");
  CloseDongle(false);
  view_.SetStatusText("Programming... Completed!");
  platform::SleepMs(500);
  view_.SetStatusText("Now reading Programmer");
  platform::SleepMs(500);
  // Success always returns 0; every failure path throws instead.
  return 0;
}

}  // namespace rizozu
