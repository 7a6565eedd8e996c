/*
 * Every call forwards to the FtdiApi backend, or fails with FT_OTHER_ERROR when none was given,
 * and hands its status to Report, which may show it in the error box. Listing calls fill
 * SerialBuffer or DescriptionBuffer and copy the text into DeviceText only on success, so after a
 * failure DeviceText still holds the earlier text. Reads and writes move bytes through RxBuffer
 * and TxBuffer, return the byte count and leave the status in LastIoStatus for the caller to
 * check.
 */
#include "link/D2XXUnit.h"

#include <algorithm>
#include <cstring>

namespace rizozu {

namespace {

// Without a backend every call fails as the library does when no driver answers.
FtStatus NoBackend() {
  return FT_OTHER_ERROR;
}

// Stops at the first NUL or after `size` characters, so a buffer filled to its end without a
// terminator is still read within bounds.
std::string TextUpToNul(const char* buffer, size_t size) {
  return std::string(buffer, strnlen(buffer, size));
}

}  // namespace

// The status passes through unchanged. The box shows only with ShowUsbErrors on and a box set; a
// status above FT_OTHER_ERROR still opens it, but with empty text.
FtStatus D2XXUnit::Report(const char* label, FtStatus status) {
  if (status != FT_OK && ShowUsbErrors && error_box_) {
    error_box_(status > FT_OTHER_ERROR ? std::string() : label + UsbStatusText(status));
  }
  return status;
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
  // Statuses 0 to 17 index the table directly, FT_OK giving its empty first entry.
  return status <= FT_OTHER_ERROR ? kTexts[status] : std::string();
}

FtStatus D2XXUnit::GetFTDeviceCount() {
  FtStatus status = api_ ? api_->ListDeviceCount(DeviceCount) : NoBackend();
  return Report("GetFTDeviceCount", status);
}

FtStatus D2XXUnit::GetFTDeviceSerialNo(uint32_t index) {
  FtStatus status = api_ ? api_->ListDeviceSerial(index, SerialBuffer) : NoBackend();
  if (status == FT_OK) DeviceText = TextUpToNul(SerialBuffer, sizeof SerialBuffer);
  return Report("GetFTDeviceSerialNo", status);
}

FtStatus D2XXUnit::GetFTDeviceDescription(uint32_t index) {
  FtStatus status = api_ ? api_->ListDeviceDescription(index, DescriptionBuffer) : NoBackend();
  if (status == FT_OK) DeviceText = TextUpToNul(DescriptionBuffer, sizeof DescriptionBuffer);
  return Report("GetFTDeviceDescription", status);
}

FtStatus D2XXUnit::Open_USB_Device_By_Serial_Number(const std::string& serial) {
  // At most 49 characters are copied so the NUL always fits the 50-byte buffer; a longer serial is
  // cut short.
  size_t n = std::min(serial.size(), sizeof OpenSerialBuffer - 1);
  std::memcpy(OpenSerialBuffer, serial.data(), n);
  OpenSerialBuffer[n] = '\0';
  FtStatus status = api_ ? api_->OpenBySerial(OpenSerialBuffer, DeviceHandle) : NoBackend();
  return Report("Open_USB_Device_By_Serial_Number", status);
}

FtStatus D2XXUnit::CloseFTDevice() {
  return Report("FT_Close", api_ ? api_->Close(DeviceHandle) : NoBackend());
}

uint32_t D2XXUnit::ReadFTDevice(uint32_t count) {
  // A failed one-byte read still reports one byte: the caller then sees the old buffer content.
  uint32_t received = count == 1 ? 1 : 0;
  // Clamping keeps the backend inside RxBuffer: a request for 70000 bytes reads at most 65536.
  count = std::min<uint32_t>(count, kTransferBufferSize);
  LastIoStatus = api_ ? api_->Read(DeviceHandle, RxBuffer, count, received) : NoBackend();
  Report("FT_Read", LastIoStatus);
  return received;
}

uint32_t D2XXUnit::WriteFTDevice(uint32_t count) {
  uint32_t written = 0;
  count = std::min<uint32_t>(count, kTransferBufferSize);
  LastIoStatus = api_ ? api_->Write(DeviceHandle, TxBuffer, count, written) : NoBackend();
  Report("FT_Write", LastIoStatus);
  return written;
}

FtStatus D2XXUnit::GetFTQueueStatus() {
  return Report("FT_GetQueueStatus",
                api_ ? api_->GetQueueStatus(DeviceHandle, RxQueueCount) : NoBackend());
}

FtStatus D2XXUnit::CycleFTPort() {
  return Report("FT_CyclePort", api_ ? api_->CyclePort(DeviceHandle) : NoBackend());
}

FtStatus D2XXUnit::SetFTLatencyTimer(uint8_t ms) {
  return Report("FT_SetLatencyTimer ",
                api_ ? api_->SetLatencyTimer(DeviceHandle, ms) : NoBackend());
}

FtStatus D2XXUnit::SetFTBitMode(uint8_t mask, uint8_t mode) {
  return Report("FT_SetBitMode ", api_ ? api_->SetBitMode(DeviceHandle, mask, mode) : NoBackend());
}

}  // namespace rizozu
