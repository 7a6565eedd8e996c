#pragma once
// The only code that talks to the dongle. A module with state, not a class: one open device at a
// time, and two fixed transfer buffers that every byte to and from the programmer passes through.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "link/FtdiApi.h"

namespace rizozu {

constexpr size_t kTransferBufferSize = 65536;

extern uint8_t TxBuffer[kTransferBufferSize];
extern uint8_t RxBuffer[kTransferBufferSize];

extern FtHandle DeviceHandle;
extern uint32_t DeviceCount;
extern std::string DeviceText;
extern char DescriptionBuffer[kDescriptionBufferSize];
extern char SerialBuffer[kSerialBufferSize];
extern char OpenSerialBuffer[50];
extern uint32_t RxQueueCount;
extern FtStatus LastIoStatus;
// Starts true; the first programmer detection turns it off for good.
extern bool ShowUsbErrors;

// The backend every call goes to (the real dongle, the virtual programmer, or a trace around
// either). Not owned.
void SetFtdiApi(FtdiApi* api);
FtdiApi* GetFtdiApi();

// Where the error box of a failed call goes (an error box with one OK button in the window
// application). Unset: nothing is shown.
void SetUsbErrorBox(std::function<void(const std::string&)> box);

// The text appended to a call's label for a D2XX status; empty above 17.
std::string UsbStatusText(FtStatus status);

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

}  // namespace rizozu
