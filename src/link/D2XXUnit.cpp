#include "link/D2XXUnit.h"

#include <algorithm>
#include <cstring>

namespace rizozu {

uint8_t TxBuffer[kTransferBufferSize];
uint8_t RxBuffer[kTransferBufferSize];
FtHandle DeviceHandle = 0;
uint32_t DeviceCount = 0;
std::string DeviceText;
char DescriptionBuffer[kDescriptionBufferSize];
char SerialBuffer[kSerialBufferSize];
char OpenSerialBuffer[50];
uint32_t RxQueueCount = 0;
FtStatus LastIoStatus = FT_OK;
bool ShowUsbErrors = true;

namespace {

FtdiApi* api = nullptr;
std::function<void(const std::string&)> error_box;

// Without a backend every call fails as the library does when no driver answers.
FtStatus NoBackend() {
  return FT_OTHER_ERROR;
}

FtStatus Report(const char* label, FtStatus status) {
  if (status != FT_OK && ShowUsbErrors && error_box) {
    error_box(status > FT_OTHER_ERROR ? std::string() : label + UsbStatusText(status));
  }
  return status;
}

std::string TextUpToNul(const char* buffer, size_t size) {
  return std::string(buffer, strnlen(buffer, size));
}

}  // namespace

void SetFtdiApi(FtdiApi* backend) {
  api = backend;
}
FtdiApi* GetFtdiApi() {
  return api;
}
void SetUsbErrorBox(std::function<void(const std::string&)> box) {
  error_box = std::move(box);
}

std::string UsbStatusText(FtStatus status) {
  static const char* const kTexts[] = {
      "",
      " - Invalid handle...",
      " - Device not found...",
      " - Device not opened...",
      " - General IO error...",
      " - Insufficient resources...",
      " - Invalid parameter...",
      " - Invalid baud rate...",
      " Device not opened for erase...",
      " Device not opened for write...",
      " - Failed to write...",
      " - EEPROM read failed...",
      " - EEPROM write failed...",
      " - EEPROM erase failed...",
      " - EEPROM not present...",
      " - EEPROM not programmed...",
      " - Invalid arguments...",
      " - Other error ...",
  };
  return status <= FT_OTHER_ERROR ? kTexts[status] : std::string();
}

FtStatus GetFTDeviceCount() {
  FtStatus status = api ? api->ListDeviceCount(DeviceCount) : NoBackend();
  return Report("GetFTDeviceCount", status);
}

FtStatus GetFTDeviceSerialNo(uint32_t index) {
  FtStatus status = api ? api->ListDeviceSerial(index, SerialBuffer) : NoBackend();
  if (status == FT_OK) DeviceText = TextUpToNul(SerialBuffer, sizeof SerialBuffer);
  return Report("GetFTDeviceSerialNo", status);
}

FtStatus GetFTDeviceDescription(uint32_t index) {
  FtStatus status = api ? api->ListDeviceDescription(index, DescriptionBuffer) : NoBackend();
  if (status == FT_OK) DeviceText = TextUpToNul(DescriptionBuffer, sizeof DescriptionBuffer);
  return Report("GetFTDeviceDescription", status);
}

FtStatus Open_USB_Device_By_Serial_Number(const std::string& serial) {
  size_t n = std::min(serial.size(), sizeof OpenSerialBuffer - 1);
  std::memcpy(OpenSerialBuffer, serial.data(), n);
  OpenSerialBuffer[n] = '\0';
  FtStatus status = api ? api->OpenBySerial(OpenSerialBuffer, DeviceHandle) : NoBackend();
  return Report("Open_USB_Device_By_Serial_Number", status);
}

FtStatus CloseFTDevice() {
  return Report("FT_Close", api ? api->Close(DeviceHandle) : NoBackend());
}

uint32_t ReadFTDevice(uint32_t count) {
  // A failed one-byte read still reports one byte: the caller then sees the old buffer content.
  uint32_t received = count == 1 ? 1 : 0;
  count = std::min<uint32_t>(count, kTransferBufferSize);
  LastIoStatus = api ? api->Read(DeviceHandle, RxBuffer, count, received) : NoBackend();
  Report("FT_Read", LastIoStatus);
  return received;
}

uint32_t WriteFTDevice(uint32_t count) {
  uint32_t written = 0;
  count = std::min<uint32_t>(count, kTransferBufferSize);
  LastIoStatus = api ? api->Write(DeviceHandle, TxBuffer, count, written) : NoBackend();
  Report("FT_Write", LastIoStatus);
  return written;
}

FtStatus GetFTQueueStatus() {
  return Report("FT_GetQueueStatus",
                api ? api->GetQueueStatus(DeviceHandle, RxQueueCount) : NoBackend());
}

FtStatus CycleFTPort() {
  return Report("FT_CyclePort", api ? api->CyclePort(DeviceHandle) : NoBackend());
}

FtStatus SetFTLatencyTimer(uint8_t ms) {
  return Report("FT_SetLatencyTimer ", api ? api->SetLatencyTimer(DeviceHandle, ms) : NoBackend());
}

FtStatus SetFTBitMode(uint8_t mask, uint8_t mode) {
  return Report("FT_SetBitMode ", api ? api->SetBitMode(DeviceHandle, mask, mode) : NoBackend());
}

}  // namespace rizozu
