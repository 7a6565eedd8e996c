// Finding the dongle, waking the programmer's controller and learning what is attached.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "link/D2XXUnit.h"
#include "link/Mpsse.h"
#include "link/ProgrammerLines.h"
#include "link/ReadProgrammer.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"

namespace rizozu {
namespace {

constexpr char kDongleDescription[] = "Dual RS232 A";
constexpr char kDongleSerial[] = "MTLA";
constexpr uint8_t kProgrammingEnable[] = {0xAC, 0x53, 0xFF, 0xFF};
constexpr int kHandshakeAttempts = 34;
constexpr char kSupportAddress[] = "support@lorvi.example";

// A programmer-side answer that is not a number, raised outside the link's own failures.
class ENotANumber : public std::runtime_error {
 public:
  explicit ENotANumber(const std::string& text)
      : std::runtime_error("'" + text + "' is not a valid integer value") {}
};

// Keeps only the low byte of the parsed value, so 449 gives 0xC1 (449 & 0xFF = 193); text that
// does not parse throws ENotANumber.
uint8_t VersionByte(const std::string& text) {
  auto value = platform::IniFile::ParseInteger(text);
  if (!value) throw ENotANumber(text);
  return static_cast<uint8_t>(*value & 0xFF);
}

// Settings values may use backslashes, as the defaults do; each one becomes a forward slash.
std::string WithForwardSlashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace

bool TReadProg::OpenDongle() {
  // Line bits, clock speed and state flags are reset first, so every open, including the retry in
  // IdentifyAfterHandshake, starts from the same defaults.
  LinkOpen = false;
  DongleIndex = 0;
  LowLineBit = lines::kClearedLowBit;
  Acbus2Bit = lines::kBlockBit;
  Acbus3Bit = lines::kReleaseBit;
  Acbus1Bit = lines::kLinkEnableBit;
  SpeedIndex = 1;
  SetClockSpeed(SpeedIndex);
  ControllerAlive = false;
  // Error boxes stay off from here on: probing indices where no device answers can fail, and each
  // failure would otherwise open a box.
  Usb.ShowUsbErrors = false;

  Usb.GetFTDeviceCount();
  if (Usb.DeviceCount == 0) throw EISPException1("No USB devices found!");

  int dongles = 0;
  // Only devices with the dongle description count; each serial is kept by index, and the scan
  // stops at the first serial equal to kDongleSerial. A dongle with another serial still counts,
  // so the open below can fail with FT_DEVICE_NOT_FOUND.
  for (uint32_t index = 0; index < 127; ++index) {
    if (Usb.GetFTDeviceDescription(index) != FT_OK || Usb.DeviceText != kDongleDescription)
      continue;
    Usb.GetFTDeviceSerialNo(index);
    DongleSerials[index] = Usb.DeviceText;
    if (!Usb.DeviceText.empty()) ++dongles;
    if (Usb.DeviceText == kDongleSerial) {
      ControllerAlive = true;
      DongleIndex = static_cast<int32_t>(index);
      break;
    }
  }
  if (dongles == 0) {
    // A dongle the user may not open reads as none; the backend says why and what to install.
    const std::string detail = Usb.Api() ? Usb.Api()->ErrorDetail() : std::string();
    throw EISPException1("No USB Dongle available" + (detail.empty() ? "" : "\r" + detail));
  }

  // A handle from an earlier session is closed before opening by the fixed serial; a failure here
  // shows nothing, as boxes are off.
  Usb.CloseFTDevice();
  const FtStatus status = Usb.Open_USB_Device_By_Serial_Number(kDongleSerial);
  if (status == FT_DEVICE_NOT_FOUND) {
    SetAcbus3();
    ClearAcbus2();
    throw EISPException1("USB device was not found");
  }
  if (status != FT_OK) {
    // Not an answer the programmer gives: the dongle is there but could not be opened.
    std::string detail = Usb.Api() ? Usb.Api()->ErrorDetail() : std::string();
    throw EISPException1("USB dongle could not be opened" + UsbStatusText(status) +
                         (detail.empty() ? "" : "\r" + detail));
  }

  // Bit mode 0 resets the chip before mode 2 selects MPSSE; only then are the divisor and line
  // commands understood.
  Usb.SetFTLatencyTimer(1);
  Usb.SetFTBitMode(0x3B, 0);  // reset
  Usb.SetFTBitMode(0x3B, 2);  // MPSSE
  WriteSequence({kSetDivisor, Lo(ClockDivisor), Hi(ClockDivisor), kLoopbackOff});
  LinkOpen = true;
  // Loopback off; ACBUS0 and ACBUS1 high, ACBUS0 to ACBUS3 as outputs.
  WriteSequence({kLoopbackOff, kSetHighByte, 0x03, lines::kHighDirection});
  platform::SleepMs(100);
  ClearAcbus3();
  LinkOpen = true;
  return true;
}

void TReadProg::EnterIspMode() {
  IspTransfer(kProgrammingEnable, sizeof kProgrammingEnable);
  // A third received byte equal to the second byte sent (0x53) means the controller already
  // answers, so the reset pulse and retries below are skipped.
  if (Usb.RxBuffer[2] == 0x53) {
    ControllerAlive = true;
    if (!UpdateMode) ReleaseControllerReset();
    platform::SleepMs(50);
    return;
  }
  ReleaseControllerReset();
  platform::SleepMs(50);
  HoldControllerReset();
  platform::SleepMs(50);
  bool echoed = false;
  for (int attempt = 1; attempt <= kHandshakeAttempts && !echoed; ++attempt) {
    IspTransfer(kProgrammingEnable, sizeof kProgrammingEnable);
    echoed = Usb.RxBuffer[2] == 0x53;
    if (!echoed) {
      // One clock pulse brings the controller's serial programming back in step.
      SetLowLine(lines::kSckBit);
      platform::SleepMs(20);
      ClearLowLine(lines::kSckBit);
      platform::SleepMs(20);
    }
  }
  ControllerAlive = echoed;
  // After 34 failed tries ACBUS3 is set and ACBUS2 cleared before throwing, as in OpenDongle when
  // the device is missing.
  if (!echoed) {
    SetAcbus3();
    ClearAcbus2();
    throw EISPException1(
        "Programmer not Detected\rConnect Programmer or unplug and replug USB dongle");
  }
  if (!UpdateMode) ReleaseControllerReset();
  platform::SleepMs(500);
  SetClockSpeed(SpeedIndex);
}

void TReadProg::PowerUpProgrammer() {
  // The three line writes must run in this order with their pauses: the power-up low byte, then
  // ACBUS1 alone high, then the powered low byte.
  Usb.SetFTLatencyTimer(5);
  WriteSequence({kSetLowByte, lines::kPowerUpLines, lines::kPowerUpDirection});
  platform::SleepMs(750);
  WriteSequence({kSetHighByte, lines::kLinkEnable, lines::kHighDirection});  // only ACBUS1 high
  platform::SleepMs(100);
  WriteSequence({kSetLowByte, lines::kPoweredLines, lines::kPoweredDirection});
  platform::SleepMs(100);
}

void TReadProg::CloseDongle(bool cycle_port) {
  SetAcbus3();
  SetAcbus2();
  Usb.GetFTDeviceCount();
  // With no device listed nothing is cycled or closed, but LinkOpen still ends false.
  if (Usb.DeviceCount > 0) {
    if (cycle_port) Usb.CycleFTPort();
    const FtStatus status = Usb.CloseFTDevice();
    // Only the first unexpected close failure is kept in FailedClose; FT_INVALID_HANDLE is
    // ignored, so closing a handle the backend does not know stays silent.
    if (status != FT_OK && status != FT_INVALID_HANDLE && FailedClose.empty()) {
      const std::string detail = Usb.Api() ? Usb.Api()->ErrorDetail() : std::string();
      FailedClose = "USB dongle could not be closed" + UsbStatusText(status) +
                    (detail.empty() ? "" : "\r" + detail);
    }
  }
  LinkOpen = false;
}

void TReadProg::IdentifyProgrammer() {
  // An open link is closed first so identification always starts with a fresh open.
  if (LinkOpen) CloseDongle(false);
  // A forced update is switched off before it is raised, so the next identification runs normally.
  if (view_.ForceUpdate()) {
    view_.SwitchOffForceUpdate();
    throw EFirmwareUpdate("Programmer Firmware update Requested");
  }
  OpenDongle();
  try {
    EnterIspMode();
  } catch (const std::exception&) {
    throw EISPException1("Programmer not Detected");
  }
  PowerUpProgrammer();
  Geometry.ProgrammerType = kProgrammerUnknown;
  try {
    IdentifyAfterHandshake();
  } catch (const EISPException1& e) {
    throw EISPException1(e.what());
  } catch (const EFirmwareUpdate& e) {
    throw EFirmwareUpdate(e.what());
  } catch (const std::exception& e) {
    // Anything else means identification did not complete: never carry on as if it had.
    throw EISPException1(std::string("Unhandled Error ") + e.what());
  }
}

void TReadProg::IdentifyAfterHandshake() {
  bool answered = false;
  // 'D' gets kAnswerOk from working firmware or '?' from a controller without it; any other reply
  // leads to one more try after reopening and powering up the dongle.
  for (int attempt = 0; attempt < 2 && !answered; ++attempt) {
    if (attempt == 1) {
      if (LinkOpen) CloseDongle(false);
      OpenDongle();
      PowerUpProgrammer();
      platform::SleepMs(500);
    }
    SendByte('D');
    const uint8_t reply = ReceiveByte();
    if (reply == kAnswerOk) {
      answered = true;
    } else if (reply == '?') {
      // The controller runs without valid firmware.
      SendByte('V');
      if (ReceiveByte() != kAnswerOk) throw EFirmwareUpdate("Programmer Needs Firmware update");
      const uint8_t version = ReceiveByte();
      ReceiveByte();
      // Marking a version of 0x80 or more as the single type lets LoadProgrammerSettings set its
      // title before the update is offered.
      if (version >= 0x80) Geometry.ProgrammerType = kProgrammerSingle;
      LoadProgrammerSettings();
      throw EFirmwareUpdate("Programmer Needs Firmware update");
    }
  }
  // The first two bytes after the answer identify the dataflash and pick the geometry below.
  const uint8_t manufacturer = ReceiveByte();
  const uint8_t device = ReceiveByte();
  ReceiveByte();
  if (!answered) throw EISPException1("Programmer not Communicating\rCheck Battery");

  // Each known ID pair fixes flash size, slot size, page size and programmer type.
  if (manufacturer == 0x1F && (device == 0x28 || device == 0x38)) {
    Geometry.DataflashSize = 0x800000;
    Geometry.SlotSize = 0x40800;
    Geometry.PageSize = 1024;
    SendByte('S');
    SendByte(0x00);
    ReceiveByte();
    ReceiveByte();
    Geometry.ProgrammerType = kProgrammerPortable;
    view_.ShowCountLimitControls(false);
  } else if (manufacturer == 0x1F && device == 0x24) {
    Geometry.DataflashSize = 0x84000;
    Geometry.SlotSize = 0x84000;
    Geometry.PageSize = 264;
    Geometry.ProgrammerType = kProgrammerSingle;
    view_.ShowCountLimitControls(true);
  } else if (manufacturer == 0x1F && device == 0x27) {
    Geometry.DataflashSize = 0x400000;
    Geometry.SlotSize = Geometry.DataflashSize / 8;
    Geometry.PageSize = 512;
    SendByte('S');
    SendByte(0x00);
    const uint8_t status = ReceiveByte();
    ReceiveByte();
    // Status bit 0 clear asks for binary mode: 'B' must get kAnswerDone, then the user is told to
    // cycle power, and identification goes on.
    if ((status & 0x01) == 0) {
      SendByte('B');
      if (ReceiveByte() != kAnswerDone) throw EISPException1("Unable to change to Binary Mode");
      view_.ShowBox(LinkBox::Information, "Cycle Programmer power to Set Binary Mode");
    }
    Geometry.ProgrammerType = kProgrammer8Way;
  } else {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", device);
    throw EISPException1(
        "Programmer Not Recognised. Please unplug USB dongle, power down programmer and try "
        "again \rDataflash ID = 0x1F" +
        std::string(hex));
  }
  // Integer division: the portable gives 0x800000 / 0x40800 = 31, the single 1 and the 8-way 8.
  Geometry.SlotCount = Geometry.DataflashSize / Geometry.SlotSize;

  // Comes after the type is set because the settings pick the firmware file, expected version and
  // title by type.
  if (!LoadProgrammerSettings()) throw EISPException1("Programmer Type Not Known. ");

  SendByte('V');
  if (ReceiveByte() != kAnswerOk) throw EISPException1("Cannot read software version");
  const uint8_t version = ReceiveByte();
  ReceiveByte();
  // A version of 0xFF fails as no response; any other mismatch asks for a firmware update.
  if (version != Geometry.ExpectedFirmwareVersion) {
    if (version == 0xFF) throw EISPException1("Programmer Not Responding. ");
    throw EFirmwareUpdate("Programmer Needs Firmware update\rPress OK to Update");
  }
}

bool TReadProg::LoadProgrammerSettings() {
  const std::string folder = platform::ProgramFolder();
  const std::string path = folder + "progsetting.ini";
  platform::IniFile ini;
  std::error_code ec;
  // A missing file shows only an information box and does not throw; a file that exists but will
  // not load does.
  if (!std::filesystem::exists(path, ec)) {
    view_.ShowBox(LinkBox::Information,
                  "Cannot find settings files in\r" + folder + "\r" +
                      "Installer gives location of setting files folder on first page" + "\r" +
                      "Move files to location above or contact " + kSupportAddress);
  } else if (!ini.Load(path)) {
    throw EISPException1("Error Opening Settings File\r" + path);
  }
  constexpr char kSection[] = "AppSetting";
  data_.FirmwareFile =
      WithForwardSlashes(ini.ReadString(kSection, "FirmwareMTL", "FirmWare\\rivizizid.upd"));
  const std::string portable_firmware =
      WithForwardSlashes(ini.ReadString(kSection, "FirmwareMTLMerro", "FirmWare\\zaridari.upd"));
  ini.ReadString(kSection, "FirmwareTL", "FirmWare\\tlusb.upd");
  const std::string portable_version = ini.ReadString(kSection, "SVERMTLMERRO", "$82");
  ini.ReadString(kSection, "SVERTL", "$13");
  data_.FirmwareVersionText = ini.ReadString(kSection, "SVERMTL", "$C1");
  data_.HardwareVersion = ini.ReadString(kSection, "HVERMTL", "02");
  const std::string portable_title = ini.ReadString(kSection, "PCMERRO", "5.0.0");
  const std::string handheld_title = ini.ReadString(kSection, "PCMTL", "5.0.0");
  ini.ReadString(kSection, "PCTAGLET", "3.0.0");
  try {
    Geometry.ExpectedFirmwareVersion = VersionByte(data_.FirmwareVersionText);
  } catch (const ENotANumber&) {
    throw EISPException1("Error Opening Settings File\r" + path);
  }

  // The portable type swaps in its own version text, expected version and firmware file; the
  // single and 8-way types keep the values read above and differ only in title.
  switch (Geometry.ProgrammerType) {
    case kProgrammerPortable:
      data_.FirmwareVersionText = portable_version;
      Geometry.ExpectedFirmwareVersion = VersionByte(portable_version);
      data_.FirmwareFile = portable_firmware;
      view_.SetWindowTitle("Lorvi USB Portable Darovirera Rizozu v" + portable_title);
      return true;
    case kProgrammerSingle:
    case kProgrammer8Way:
      view_.SetWindowTitle(
          "Lorvi USB Handheld Programmer v" + handheld_title +
          (Geometry.ProgrammerType == kProgrammerSingle ? " - SAMD" : " - 8-way SAMD"));
      return true;
    default:
      return false;
  }
}

void TReadProg::AssignProgrammerTag() {
  std::mt19937 generator(
      static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // 0 means "no tag", and a byte of 0xFA would come back as the busy answer, which 'N' skips:
  // either would make the check take the same programmer for another one, or miss a swap.
  std::uniform_int_distribution<int> draw(1, 65534);
  do {
    ProgrammerTag = static_cast<uint16_t>(draw(generator));
  } while (Hi(ProgrammerTag) == kAnswerBusy || Lo(ProgrammerTag) == kAnswerBusy);
  // 'n' sends the tag high byte first; one reply byte is read and dropped.
  SendByte('n');
  SendByte(Hi(ProgrammerTag));
  SendByte(Lo(ProgrammerTag));
  ReceiveByte();
}

bool TReadProg::CheckProgrammerTag() {
  // No tag yet, as on the first check: one is assigned and the programmer counts as the same.
  if (ProgrammerTag == 0) {
    AssignProgrammerTag();
    return true;
  }
  // 'N' brings four bytes: the middle two are the stored tag, high byte first, and the outer two
  // are dropped.
  SendByte('N');
  ReceiveByte();
  const uint8_t high = ReceiveByte();
  const uint8_t low = ReceiveByte();
  ReceiveByte();
  if (static_cast<uint16_t>(high << 8 | low) == ProgrammerTag) return true;
  // A mismatch means a different programmer, or one that lost its tag; it gets a new tag and false
  // is returned.
  AssignProgrammerTag();
  return false;
}

}  // namespace rizozu
