#pragma once
// The eleven dongle calls the link needs, mirroring the chip maker's D2XX library call for call,
// with its status codes. D2XXUnit is the only caller; backends are the real dongle (libftdi1),
// the virtual programmer, and the trace recorder that wraps either.
#include <cstdint>
#include <string>

namespace rizozu {

using FtStatus = uint32_t;
using FtHandle = uintptr_t;

enum FtStatusCode : FtStatus {
  FT_OK = 0,
  FT_INVALID_HANDLE = 1,
  FT_DEVICE_NOT_FOUND = 2,
  FT_DEVICE_NOT_OPENED = 3,
  FT_IO_ERROR = 4,
  FT_INSUFFICIENT_RESOURCES = 5,
  FT_INVALID_PARAMETER = 6,
  FT_INVALID_BAUD_RATE = 7,
  FT_DEVICE_NOT_OPENED_FOR_ERASE = 8,
  FT_DEVICE_NOT_OPENED_FOR_WRITE = 9,
  FT_FAILED_TO_WRITE_DEVICE = 10,
  FT_EEPROM_READ_FAILED = 11,
  FT_EEPROM_WRITE_FAILED = 12,
  FT_EEPROM_ERASE_FAILED = 13,
  FT_EEPROM_NOT_PRESENT = 14,
  FT_EEPROM_NOT_PROGRAMMED = 15,
  FT_INVALID_ARGS = 16,
  FT_OTHER_ERROR = 17,
};

// FT_ListDevices flags.
constexpr uint32_t FT_LIST_NUMBER_ONLY = 0x80000000;
constexpr uint32_t FT_LIST_BY_INDEX = 0x40000000;
constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr uint32_t FT_OPEN_BY_DESCRIPTION = 2;

constexpr uint32_t kSerialBufferSize = 16;
constexpr uint32_t kDescriptionBufferSize = 64;

// What ErrorDetail says when the system refuses the user the dongle ("\r" between lines): the
// udev rule that hands it to the user at the seat is not installed.
constexpr char kUsbPermissionHint[] =
    "No permission to use the USB dongle. Install the udev rule 70-rizozu-dongle.rules (the "
    "Debian package puts it in /usr/lib/udev/rules.d; from the sources, data/) and plug the "
    "dongle in again:\r"
    "  sudo cp 70-rizozu-dongle.rules /etc/udev/rules.d/\r"
    "  sudo udevadm control --reload-rules";

class FtdiApi {
 public:
  virtual ~FtdiApi() = default;

  // FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY)
  virtual FtStatus ListDeviceCount(uint32_t& count) = 0;
  // FT_ListDevices(index, buffer, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER); buffer of 16 bytes
  virtual FtStatus ListDeviceSerial(uint32_t index, char* buffer) = 0;
  // FT_ListDevices(index, buffer, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION); buffer of 64 bytes
  virtual FtStatus ListDeviceDescription(uint32_t index, char* buffer) = 0;
  // FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle)
  virtual FtStatus OpenBySerial(const char* serial, FtHandle& handle) = 0;
  virtual FtStatus Close(FtHandle handle) = 0;
  // Blocks until `count` bytes arrived or the backend's timeout ended the call.
  virtual FtStatus Read(FtHandle handle, uint8_t* buffer, uint32_t count, uint32_t& received) = 0;
  virtual FtStatus Write(FtHandle handle, const uint8_t* buffer, uint32_t count,
                         uint32_t& written) = 0;
  virtual FtStatus GetQueueStatus(FtHandle handle, uint32_t& rx_bytes) = 0;
  virtual FtStatus CyclePort(FtHandle handle) = 0;
  virtual FtStatus SetLatencyTimer(FtHandle handle, uint8_t ms) = 0;
  virtual FtStatus SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) = 0;

  // Why the last failing call failed, in words a user can act on (e.g. a missing udev rule);
  // empty when the status says it all.
  virtual std::string ErrorDetail() const { return {}; }
};

}  // namespace rizozu
