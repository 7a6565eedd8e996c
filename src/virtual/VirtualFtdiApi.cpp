// The virtual dongle's D2XX calls: enumeration, open and close, and the byte plumbing.
#include "virtual/VirtualFtdiApi.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "virtual/BoardState.h"
#include "virtual/MpsseChannel.h"
#include "virtual/ProgrammerBoard.h"

namespace rizozu::virt {

// counters_ is declared before board_, so it exists when the board takes it. The lock is held
// before LoadBoardState reads the folder. The image is loaded after the state, so its contents
// win. Channel 1 gets no board.
VirtualFtdiApi::VirtualFtdiApi(const VirtualOptions& options)
    : options_(options), board_(std::make_unique<ProgrammerBoard>(options, counters_)) {
  SetPluggedIn(!options.faults.no_usb);
  if (options.virtual_clock) clock_ = std::make_unique<platform::ScopedVirtualClock>();
  if (!options.state_dir.empty()) {
    std::error_code ec;
    const std::string folder = std::filesystem::weakly_canonical(options.state_dir, ec).string();
    // The canonical path makes two spellings of one folder share a lock; if it cannot be formed,
    // the folder string as given is used.
    lock_ = platform::FileLock::Acquire("virtual-" + (ec ? options.state_dir : folder));
    if (!lock_) {
      throw std::runtime_error("The virtual programmer in " + options.state_dir +
                               " is in use by another rizozu command or window (waited " +
                               std::to_string(platform::LockWaitMs() / 1000) +
                               " s); try again when it has finished.");
    }
    LoadBoardState(options.state_dir, *board_);
  }
  if (!options.image_file.empty()) LoadImageFile(options.image_file, *board_);
  channels_[0] = std::make_unique<MpsseChannel>(board_.get(), counters_);
  channels_[1] = std::make_unique<MpsseChannel>(nullptr, counters_);
}

// Only the listing changes here; open handles and the board are kept. With no_dongle the single
// device maps to channel 1, so the board is unreachable.
void VirtualFtdiApi::SetPluggedIn(bool plugged_in) {
  const Faults& faults = options_.faults;
  if (!plugged_in) {
    devices_.clear();
  } else if (faults.no_dongle) {
    devices_ = {{"FT232R USB UART", "A50285BI", 1}};
  } else if (faults.wrong_serial) {
    devices_ = {{"Dual RS232 A", "FTX7QA", 0}, {"Dual RS232 B", "FTX7QB", 1}};
  } else {
    devices_ = {{"Dual RS232 A", "MTLA", 0}, {"Dual RS232 B", "MTLB", 1}};
  }
}

// Saving only when dirty leaves an unchanged state file untouched.
VirtualFtdiApi::~VirtualFtdiApi() {
  try {
    if (board_->Dirty()) SaveState();
  } catch (...) {
    // A state that cannot be saved keeps the last one saved; the file is never half written.
  }
}

// The check for zero matters because a free slot holds 0; a zero handle must not match it.
MpsseChannel* VirtualFtdiApi::ChannelOf(FtHandle handle) {
  for (int i = 0; i < 2; ++i) {
    if (handle != 0 && handles_[i] == handle) return channels_[i].get();
  }
  return nullptr;
}

FtStatus VirtualFtdiApi::ListDeviceCount(uint32_t& count) {
  count = static_cast<uint32_t>(devices_.size());
  return FT_OK;
}

// A failed save outranks the permission hint, and the save message lasts until the next close
// clears it.
std::string VirtualFtdiApi::ErrorDetail() const {
  if (!save_error_.empty()) return save_error_;
  return options_.faults.no_permission ? kUsbPermissionHint : "";
}

// The index is checked before the permission fault, so an out-of-range index still reports not
// found. At most kSerialBufferSize - 1 characters are copied, and the buffer is always terminated.
FtStatus VirtualFtdiApi::ListDeviceSerial(uint32_t index, char* buffer) {
  if (index >= devices_.size()) return FT_DEVICE_NOT_FOUND;
  if (options_.faults.no_permission) return FT_DEVICE_NOT_OPENED;
  if (!buffer) return FT_INVALID_PARAMETER;
  std::strncpy(buffer, devices_[index].serial.c_str(), kSerialBufferSize - 1);
  buffer[kSerialBufferSize - 1] = '\0';
  return FT_OK;
}

FtStatus VirtualFtdiApi::ListDeviceDescription(uint32_t index, char* buffer) {
  if (index >= devices_.size()) return FT_DEVICE_NOT_FOUND;
  if (options_.faults.no_permission) return FT_DEVICE_NOT_OPENED;
  if (!buffer) return FT_INVALID_PARAMETER;
  std::strncpy(buffer, devices_[index].description.c_str(), kDescriptionBufferSize - 1);
  buffer[kDescriptionBufferSize - 1] = '\0';
  return FT_OK;
}

// The serial must match exactly. A channel already holding a handle refuses a second open. Handles
// count up from 0x1000 and are not reused, so a stale handle never reaches a reopened channel.
FtStatus VirtualFtdiApi::OpenBySerial(const char* serial, FtHandle& handle) {
  if (!serial) return FT_INVALID_PARAMETER;
  for (const Device& device : devices_) {
    if (device.serial != serial) continue;
    if (handles_[device.channel] != 0) return FT_DEVICE_NOT_OPENED;  // in use
    handle = next_handle_++;
    handles_[device.channel] = handle;
    channels_[device.channel]->Reset();
    return FT_OK;
  }
  return FT_DEVICE_NOT_FOUND;
}

// The handle is released before the save, so a failed save still leaves the channel closed. Only
// the board's channel saves; closing channel B never does.
FtStatus VirtualFtdiApi::Close(FtHandle handle) {
  MpsseChannel* channel = ChannelOf(handle);
  if (!channel) return FT_INVALID_HANDLE;
  channel->Reset();  // every pin an input: the controller runs
  for (FtHandle& open : handles_) {
    if (open == handle) open = 0;
  }
  // A change that cannot be kept is a failed close, not a silent loss.
  save_error_.clear();
  if (channel == channels_[0].get() && board_->Dirty() && !options_.state_dir.empty() &&
      !SaveState()) {
    save_error_ = "The virtual programmer's state could not be saved in " +
                  BoardStateFile(options_.state_dir) + "; its changes are lost.";
    return FT_IO_ERROR;
  }
  return FT_OK;
}

// received is zeroed first, so every error path reports no bytes.
FtStatus VirtualFtdiApi::Read(FtHandle handle, uint8_t* buffer, uint32_t count,
                              uint32_t& received) {
  received = 0;
  MpsseChannel* channel = ChannelOf(handle);
  if (!channel) return FT_INVALID_HANDLE;
  if (!buffer && count > 0) return FT_INVALID_PARAMETER;
  ++counters_.reads;
  // Fewer bytes than asked is what a read timeout gives; it costs no time here.
  received = channel->Read(buffer, count);
  counters_.bytes_read += received;
  return FT_OK;
}

// Every byte is taken at once; the channel's Write has no way to refuse part of it.
FtStatus VirtualFtdiApi::Write(FtHandle handle, const uint8_t* buffer, uint32_t count,
                               uint32_t& written) {
  written = 0;
  MpsseChannel* channel = ChannelOf(handle);
  if (!channel) return FT_INVALID_HANDLE;
  if (!buffer && count > 0) return FT_INVALID_PARAMETER;
  ++counters_.writes;
  channel->Write(buffer, count);
  written = count;
  counters_.bytes_written += count;
  return FT_OK;
}

FtStatus VirtualFtdiApi::GetQueueStatus(FtHandle handle, uint32_t& rx_bytes) {
  MpsseChannel* channel = ChannelOf(handle);
  if (!channel) return FT_INVALID_HANDLE;
  rx_bytes = channel->Available();
  return FT_OK;
}

// Nothing is reset here; only the handle is checked.
FtStatus VirtualFtdiApi::CyclePort(FtHandle handle) {
  return ChannelOf(handle) ? FT_OK : FT_INVALID_HANDLE;
}

// Any nonzero value is stored; zero is rejected.
FtStatus VirtualFtdiApi::SetLatencyTimer(FtHandle handle, uint8_t ms) {
  if (!ChannelOf(handle)) return FT_INVALID_HANDLE;
  if (ms == 0) return FT_INVALID_PARAMETER;
  latency_ms_ = ms;
  return FT_OK;
}

FtStatus VirtualFtdiApi::SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) {
  MpsseChannel* channel = ChannelOf(handle);
  if (!channel) return FT_INVALID_HANDLE;
  channel->SetBitMode(mask, mode);
  return FT_OK;
}

DataFlashGeometry VirtualFtdiApi::Geometry() const {
  return GeometryOf(options_.kind);
}
std::vector<uint8_t>& VirtualFtdiApi::DataFlash() {
  return board_->Flash().Bytes();
}
uint16_t VirtualFtdiApi::Tag() const {
  return board_->Tag();
}
uint8_t VirtualFtdiApi::FirmwareVersion() const {
  return board_->Version();
}
void VirtualFtdiApi::SetFirmwareVersion(uint8_t version) {
  board_->SetVersion(version);
}
bool VirtualFtdiApi::BinaryMode() const {
  return board_->Flash().Binary();
}
uint8_t VirtualFtdiApi::DataFlashStatus() const {
  return board_->Flash().Status();
}
bool VirtualFtdiApi::ControllerInReset() const {
  return board_->InReset();
}
bool VirtualFtdiApi::FirmwareRunning() const {
  return board_->FirmwareRunning();
}
std::vector<uint8_t>& VirtualFtdiApi::ControllerFlash() {
  return board_->Controller().Flash();
}
AvrFuseBytes& VirtualFtdiApi::Fuses() {
  return board_->Controller().Fuses();
}
LineState VirtualFtdiApi::Lines() const {
  return channels_[0]->Lines();
}

// MarkSaved runs only after a successful write, so a failed save leaves the board dirty and a
// later close or the destructor tries again.
bool VirtualFtdiApi::SaveState() {
  if (options_.state_dir.empty()) return false;
  if (!SaveBoardState(options_.state_dir, *board_)) return false;
  board_->MarkSaved();
  return true;
}

// ParseVirtualOptions throws std::invalid_argument for a malformed choice, before any device is
// built.
std::unique_ptr<VirtualFtdiApi> MakeVirtualFtdiApi(const std::string& choice) {
  return std::make_unique<VirtualFtdiApi>(ParseVirtualOptions(choice));
}

// The result is returned as the general FtdiApi interface; MakeVirtualFtdiApi gives access to the
// test accessors.
std::unique_ptr<FtdiApi> MakeVirtualDongle(const std::string& choice) {
  return MakeVirtualFtdiApi(choice);
}

}  // namespace rizozu::virt
