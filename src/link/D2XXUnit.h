#pragma once
// The only code that talks to the dongle: one open device at a time, and two fixed transfer
// buffers that every byte to and from the programmer passes through. One object per programmer
// connection; the programmer object owns it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "link/FtdiApi.h"

namespace rizozu {

constexpr size_t kTransferBufferSize = 65536;

// The text appended to a call's label for a D2XX status; empty above 17.
std::string UsbStatusText(FtStatus status);

class D2XXUnit {
 public:
  // `api` is the backend every call goes to (the real dongle, the virtual programmer, or a trace
  // around either); not owned. Without one every call fails as the library does when no driver
  // answers.
  explicit D2XXUnit(FtdiApi* api) : api_(api) {}
  D2XXUnit(const D2XXUnit&) = delete;
  D2XXUnit& operator=(const D2XXUnit&) = delete;

  FtdiApi* Api() const { return api_; }

  // Where the error box of a failed call goes (an error box with one OK button in the window
  // application). Unset: nothing is shown.
  void SetUsbErrorBox(std::function<void(const std::string&)> box) { error_box_ = std::move(box); }

  FtStatus GetFTDeviceCount();
  FtStatus GetFTDeviceSerialNo(uint32_t index);
  FtStatus GetFTDeviceDescription(uint32_t index);
  FtStatus Open_USB_Device_By_Serial_Number(const std::string& serial);
  FtStatus CloseFTDevice();
  uint32_t ReadFTDevice(uint32_t count);   // bytes land in RxBuffer from its first byte
  uint32_t WriteFTDevice(uint32_t count);  // bytes are taken from TxBuffer from its first byte
  FtStatus GetFTQueueStatus();
  FtStatus CycleFTPort();
  FtStatus SetFTLatencyTimer(uint8_t ms);
  FtStatus SetFTBitMode(uint8_t mask, uint8_t mode);

  uint8_t TxBuffer[kTransferBufferSize] = {};
  uint8_t RxBuffer[kTransferBufferSize] = {};
  FtHandle DeviceHandle = 0;
  uint32_t DeviceCount = 0;
  std::string DeviceText;
  char DescriptionBuffer[kDescriptionBufferSize] = {};
  char SerialBuffer[kSerialBufferSize] = {};
  char OpenSerialBuffer[50] = {};
  uint32_t RxQueueCount = 0;
  FtStatus LastIoStatus = FT_OK;
  // Starts true; the first programmer detection turns it off for good.
  bool ShowUsbErrors = true;

 private:
  FtStatus Report(const char* label, FtStatus status);

  FtdiApi* api_;
  std::function<void(const std::string&)> error_box_;
};

}  // namespace rizozu
