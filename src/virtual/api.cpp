// The virtual dongle's D2XX calls: enumeration, open and close, and the byte plumbing.
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "virtual/VirtualDongle.h"
#include "virtual/protocol.h"

namespace rizozu::virt {
namespace {

// Parses the virtual dongle choice into VirtualOptions and serves the D2XX calls from
// VirtualFtdiApi, which owns one ProgrammerBoard and two MpsseChannel objects. The device list
// that enumeration reports is built from the faults. Opening a listed serial binds a new handle to
// that device's channel. Read, Write, GetQueueStatus and SetBitMode reach a channel only through
// ChannelOf, so a closed or unknown handle gets FT_INVALID_HANDLE. Only channel 0 is wired to the
// board. Board state is loaded from the state folder at construction and saved when channel 0
// closes and at destruction, each time only if the board reports changes.
[[noreturn]] void Bad(const std::string& choice, const std::string& what) {
  throw std::invalid_argument("virtual dongle \"" + choice + "\": " + what);
}

// Empty parts are kept, so a text without separators or an empty text still gives exactly one
// part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Decimal or hex digits only, at most 10 characters. The limit is checked after every digit, so
// with the limits passed here the running value cannot wrap; "1000000" with limit 100000 fails on
// its seventh digit.
std::optional<uint32_t> ParseNumber(std::string_view text, int base, uint32_t limit) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    if (value > limit) return std::nullopt;
  }
  return value;
}

// An optional "0x", "0X" or "$" prefix, then one or two hex digits: "0X7f" gives 0x7F, while "$"
// alone is empty and fails.
std::optional<uint8_t> ParseHexByte(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
  } else if (text.starts_with("$")) {
    text.remove_prefix(1);
  }
  if (text.size() > 2) return std::nullopt;
  auto value = ParseNumber(text, 16, 0xFF);
  if (!value) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

// A name with '@' must carry a decimal number up to 0xFFFFFF after it, otherwise the choice is
// rejected.
void AddFault(const std::string& choice, std::string_view name, Faults& faults) {
  std::string_view base = name;
  std::optional<uint32_t> number;
  if (size_t at = name.find('@'); at != std::string_view::npos) {
    base = name.substr(0, at);
    number = ParseNumber(name.substr(at + 1), 10, 0xFFFFFF);
    if (!number) Bad(choice, "fault \"" + std::string(name) + "\" needs a page or step number");
  }
  // Pointer to a bool member of Faults, so one loop sets whichever flag the name picks.
  struct Flag {
    std::string_view name;
    bool Faults::*field;
  };
  static constexpr Flag kFlags[] = {
      {"no-usb", &Faults::no_usb},
      {"no-dongle", &Faults::no_dongle},
      {"wrong-serial", &Faults::wrong_serial},
      {"no-handshake", &Faults::no_handshake},
      {"flat-battery", &Faults::flat_battery},
      {"no-firmware", &Faults::no_firmware},
      {"binary-refused", &Faults::binary_refused},
      {"no-c", &Faults::no_c},
      {"swap", &Faults::swap},
      {"verify", &Faults::verify},
      {"endless-busy", &Faults::endless_busy},
  };
  // A numbered name never matches the flag table and ends in the unknown-fault error.
  if (!number) {
    for (const Flag& flag : kFlags) {
      if (flag.name == base) {
        faults.*flag.field = true;
        return;
      }
    }
  }
  // Bare "no-version" starts at request 0. Repeating the fault keeps only the last number.
  if (base == "no-version") {
    faults.no_version_from = number.value_or(0);
    return;
  }
  // Numbered pages and steps are collected in sets, so duplicates add nothing. Without a number
  // these names are unknown.
  if (number && base == "read") {
    faults.read_pages.insert(*number);
    return;
  }
  if (number && base == "write") {
    faults.write_pages.insert(*number);
    return;
  }
  if (number && base == "erase") {
    faults.erase_steps.insert(*number);
    return;
  }
  Bad(choice, "unknown fault \"" + std::string(name) +
                  "\" (no-usb, no-dongle, wrong-serial, no-handshake, flat-battery, no-firmware, "
                  "no-version, no-version@N, read@N, write@N, erase@N, no-c, binary-refused, swap, "
                  "verify, endless-busy)");
}

}  // namespace

// Repeated keys are allowed: the last scalar value wins and fault names accumulate.
VirtualOptions ParseVirtualOptions(const std::string& choice) {
  std::string_view text = choice;
  if (text.starts_with("virtual:")) text.remove_prefix(8);
  std::vector<std::string_view> parts = Split(text, ',');
  VirtualOptions options;
  // Split always returns at least one part, so parts[0] is valid even for an empty text, which
  // then fails as an unknown type.
  if (parts[0] == "single") {
    options.kind = ProgrammerKind::kSingle;
  } else if (parts[0] == "8way") {
    options.kind = ProgrammerKind::kEightWay;
  } else if (parts[0] == "portable") {
    options.kind = ProgrammerKind::kPortable;
  } else {
    Bad(choice,
        "unknown programmer type \"" + std::string(parts[0]) + "\" (single, 8way or portable)");
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    size_t equals = part.find('=');
    // An empty part from a trailing or doubled comma has no '=' and is rejected here.
    if (equals == std::string_view::npos) {
      Bad(choice, "\"" + std::string(part) + "\" is not key=value");
    }
    std::string_view key = part.substr(0, equals);
    std::string_view value = part.substr(equals + 1);
    // Only state, image and fault need this check; the other keys reject an empty value through
    // their own parsing.
    auto need_value = [&] {
      if (value.empty()) Bad(choice, std::string(key) + "= needs a value");
    };
    if (key == "version" || key == "id") {
      auto byte = ParseHexByte(value);
      if (!byte) Bad(choice, std::string(key) + "=" + std::string(value) + " is not a hex byte");
      (key == "version" ? options.version : options.dataflash_device) = *byte;
    } else if (key == "binary") {
      if (value != "0" && value != "1") Bad(choice, "binary= takes 0 or 1");
      options.binary = value == "1";
    } else if (key == "busy") {
      // Decimal count of busy bytes, from 0 to 100000.
      auto count = ParseNumber(value, 10, 100000);
      if (!count) Bad(choice, "busy= takes a count from 0 to 100000");
      options.busy = *count;
    } else if (key == "state") {
      need_value();
      options.state_dir = value;
    } else if (key == "image") {
      need_value();
      options.image_file = value;
    } else if (key == "clock") {
      if (value != "virtual" && value != "real") Bad(choice, "clock= takes virtual or real");
      options.virtual_clock = value == "virtual";
    } else if (key == "fault") {
      need_value();
      for (std::string_view name : Split(value, '+')) AddFault(choice, name, options.faults);
    } else {
      Bad(choice, "unknown key \"" + std::string(key) +
                      "\" (version, id, binary, busy, state, image, clock, fault)");
    }
  }
  return options;
}

// Order matters here. The device list exists before any enumeration, the virtual clock starts
// before the state and image loads, and the image is loaded after the state, so its DataFlash
// contents are applied last. Channel 0 gets the board; channel 1 gets nullptr and has no board to
// talk to.
VirtualFtdiApi::VirtualFtdiApi(const VirtualOptions& options)
    : options_(options), board_(std::make_unique<ProgrammerBoard>(options, counters_)) {
  SetPluggedIn(!options.faults.no_usb);
  if (options.virtual_clock) clock_ = std::make_unique<platform::ScopedVirtualClock>();
  if (!options.state_dir.empty()) LoadBoardState(options.state_dir, *board_);
  if (!options.image_file.empty()) LoadImageFile(options.image_file, *board_);
  channels_[0] = std::make_unique<MpsseChannel>(board_.get(), counters_);
  channels_[1] = std::make_unique<MpsseChannel>(nullptr, counters_);
}

// Builds the description, serial and channel list used by enumeration and OpenBySerial. no_dongle
// wins over wrong_serial. With no_dongle, the one listed device maps to channel 1, the channel
// without a board.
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

// Saves on the way out only when the board has unsaved changes. Any exception is caught so that
// none leaves the destructor.
VirtualFtdiApi::~VirtualFtdiApi() {
  try {
    if (board_->Dirty()) SaveState();
  } catch (...) {
    // A state that cannot be saved keeps the last one saved; the file is never half written.
  }
}

// Handle 0 marks a free slot, so 0 is never matched even though every free slot holds it.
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

// strncpy leaves no terminator when the source fills the limit, so the last byte is set
// explicitly; longer serials are cut.
FtStatus VirtualFtdiApi::ListDeviceSerial(uint32_t index, char* buffer) {
  if (index >= devices_.size()) return FT_DEVICE_NOT_FOUND;
  if (!buffer) return FT_INVALID_PARAMETER;
  std::strncpy(buffer, devices_[index].serial.c_str(), kSerialBufferSize - 1);
  buffer[kSerialBufferSize - 1] = '\0';
  return FT_OK;
}

// Uses the same copying rule as ListDeviceSerial, with the description buffer's size.
FtStatus VirtualFtdiApi::ListDeviceDescription(uint32_t index, char* buffer) {
  if (index >= devices_.size()) return FT_DEVICE_NOT_FOUND;
  if (!buffer) return FT_INVALID_PARAMETER;
  std::strncpy(buffer, devices_[index].description.c_str(), kDescriptionBufferSize - 1);
  buffer[kDescriptionBufferSize - 1] = '\0';
  return FT_OK;
}

// Serials must match exactly. A channel that is already open refuses a second open. Each success
// takes a fresh handle from next_handle_, so a handle from before a close never matches again. The
// channel is reset on open.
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

// Resets the channel before forgetting the handle, then saves state only when the closed channel
// is channel 0, the board's, and only if something changed; SaveState's result is not checked.
FtStatus VirtualFtdiApi::Close(FtHandle handle) {
  MpsseChannel* channel = ChannelOf(handle);
  if (!channel) return FT_INVALID_HANDLE;
  channel->Reset();  // every pin an input: the controller runs
  for (FtHandle& open : handles_) {
    if (open == handle) open = 0;
  }
  if (channel == channels_[0].get() && board_->Dirty()) SaveState();
  return FT_OK;
}

// received is zeroed first, so every error return reports nothing read. The channel's Read decides
// how many of the count bytes arrive.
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

// Every byte is handed to the channel, so on success written always equals count.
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

// Only checks the handle; the channel and the board are left as they are.
FtStatus VirtualFtdiApi::CyclePort(FtHandle handle) {
  return ChannelOf(handle) ? FT_OK : FT_INVALID_HANDLE;
}

// A latency of 0 is refused; any other value is only stored.
FtStatus VirtualFtdiApi::SetLatencyTimer(FtHandle handle, uint8_t ms) {
  if (!ChannelOf(handle)) return FT_INVALID_HANDLE;
  if (ms == 0) return FT_INVALID_PARAMETER;
  latency_ms_ = ms;
  return FT_OK;
}

// mask and mode go to the channel unchanged.
FtStatus VirtualFtdiApi::SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) {
  MpsseChannel* channel = ChannelOf(handle);
  if (!channel) return FT_INVALID_HANDLE;
  channel->SetBitMode(mask, mode);
  return FT_OK;
}

// The inspection accessors below read the board directly, without a handle. Geometry depends on
// the programmer type alone.
DataFlashGeometry VirtualFtdiApi::Geometry() const {
  return GeometryOf(options_.kind);
}
// Returns the board's DataFlash bytes by reference, so a caller can change them in place.
std::vector<uint8_t>& VirtualFtdiApi::DataFlash() {
  return board_->Flash().Bytes();
}
uint16_t VirtualFtdiApi::Tag() const {
  return board_->Tag();
}
uint8_t VirtualFtdiApi::FirmwareVersion() const {
  return board_->Version();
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
AvrFuses& VirtualFtdiApi::Fuses() {
  return board_->Controller().Fuses();
}
// Reports channel 0 only, the one wired to the board.
LineState VirtualFtdiApi::Lines() const {
  return channels_[0]->Lines();
}

// Returns false when there is no state folder or the save fails. MarkSaved runs only after a good
// save, so a failed save leaves the board dirty and the next channel-0 close or the destructor
// tries again.
bool VirtualFtdiApi::SaveState() {
  if (options_.state_dir.empty()) return false;
  if (!SaveBoardState(options_.state_dir, *board_)) return false;
  board_->MarkSaved();
  return true;
}

// Parsing runs first, so a bad choice throws std::invalid_argument before any board, clock or
// state load exists.
std::unique_ptr<VirtualFtdiApi> MakeVirtualFtdiApi(const std::string& choice) {
  return std::make_unique<VirtualFtdiApi>(ParseVirtualOptions(choice));
}

// Returns the same object as the FtdiApi interface.
std::unique_ptr<FtdiApi> MakeVirtualDongle(const std::string& choice) {
  return MakeVirtualFtdiApi(choice);
}

}  // namespace rizozu::virt
