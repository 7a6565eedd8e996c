/*
 * Implements the dongle's FtStatus/FtHandle calls with libftdi and libusb. ListDeviceCount scans
 * the bus, keeps only the chips matching the DongleChoice, and expands them into channels. The
 * serial, description and open calls index into that cached list, so the count call comes first;
 * OpenBySerial runs it itself when the list is empty. At most one channel is open per instance,
 * under a file lock named by its USB location, and every I/O call checks the single fixed handle.
 * Failures leave an explanation in detail_.
 */
#include <ftdi.h>
#include <libusb.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "platform/FileLock.h"

#include "ftdi/FtdiChannelNames.h"
#include "ftdi/LibFtdiApi.h"

namespace rizozu::ftdi {

namespace {
// The only handle value ever handed out, since an instance opens at most one device.
constexpr FtHandle kOpenHandle = 1;
}  // namespace

// The cached scan plus the one open device. The destructor closes the open device before freeing
// the device list and then the listing context.
struct LibFtdiApi::State {
  ftdi_context* list_context = nullptr;
  ftdi_device_list* devices = nullptr;
  // usb_devices[i] and chips[i] stay parallel, and Channel::chip indexes both.
  std::vector<libusb_device*> usb_devices;
  std::vector<ftdi::Chip> chips;
  std::vector<ftdi::Channel> channels;
  ftdi_context* open = nullptr;
  std::unique_ptr<platform::FileLock> lock;  // held while `open` is

  ~State() {
    if (open) {
      ftdi_usb_close(open);
      ftdi_free(open);
    }
    if (devices) ftdi_list_free(&devices);
    if (list_context) ftdi_free(list_context);
  }
};

// Text without "usb=" is taken whole as a serial, an empty one included. "usb=BUS:ADDRESS" needs
// two non-negative decimal numbers with nothing trailing. Example: "usb=1:5" gives bus 1 and
// address 5, while "usb=1:5x" fails because used_address is 1 and not 2.
DongleChoice ParseDongleChoice(const std::string& text) {
  DongleChoice choice;
  if (!text.starts_with("usb=")) {
    choice.serial = text;
    return choice;
  }
  const std::string place = text.substr(4);
  const size_t colon = place.find(':');
  try {
    size_t used_bus = 0;
    size_t used_address = 0;
    // Every parse failure, including those thrown by stoi, ends in the catch below and becomes one
    // message.
    if (colon == std::string::npos) throw std::invalid_argument(place);
    choice.bus = std::stoi(place.substr(0, colon), &used_bus);
    choice.address = std::stoi(place.substr(colon + 1), &used_address);
    if (used_bus != colon || used_address != place.size() - colon - 1 || choice.bus < 0 ||
        choice.address < 0) {
      throw std::invalid_argument(place);
    }
  } catch (const std::exception&) {
    throw std::invalid_argument("ftdi:" + text + ": usb= takes BUS:ADDRESS, e.g. usb=1:5");
  }
  return choice;
}

namespace {

bool Chosen(const DongleChoice& choice, const Chip& chip) {
  // A location choice matches only that exact bus and address; failing that, an empty serial
  // matches every chip.
  if (choice.bus >= 0) return chip.bus == choice.bus && chip.address == choice.address;
  if (choice.serial.empty()) return true;
  // The chip's serial, or that of one of its channels ("MTLA" for chip "MTL").
  return chip.serial == choice.serial ||
         (choice.serial.size() == chip.serial.size() + 1 && choice.serial.starts_with(chip.serial));
}

// Every FTDI chip on the bus with its strings; `devices` keeps the list the chips refer to.
std::vector<Chip> FindChips(ftdi_context* context, ftdi_device_list** devices,
                            std::vector<libusb_device*>& usb_devices, std::string& detail) {
  std::vector<Chip> chips;
  // When the scan fails, the chip list is empty and `detail` holds libftdi's error.
  if (ftdi_usb_find_all(context, devices, 0, 0) < 0) {
    detail = ftdi_get_error_string(context);
    return chips;
  }
  for (ftdi_device_list* d = *devices; d; d = d->next) {
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(d->dev, &descriptor);
    Chip chip;
    chip.product_id = descriptor.idProduct;
    chip.bus = libusb_get_bus_number(d->dev);
    chip.address = libusb_get_device_address(d->dev);
    char product[128] = {};
    char serial[128] = {};
    // Reads the strings without keeping the device open, so its serial ports stay.
    if (ftdi_usb_get_strings(context, d->dev, nullptr, 0, product, sizeof product, serial,
                             sizeof serial) < 0) {
      // A chip whose strings cannot be read is still listed, flagged and with the zeroed or partly
      // filled buffers, so callers can report it.
      chip.readable = false;
      detail = kUsbPermissionHint;
    }
    chip.product = product;
    chip.serial = serial;
    // Pushed alongside the chip, keeping the two vectors parallel.
    usb_devices.push_back(d->dev);
    chips.push_back(chip);
  }
  return chips;
}

}  // namespace

// Runs a one-off scan with its own context, freed before returning. An allocation failure gives an
// empty list, and only copied Chip values leave the function.
std::vector<Chip> AttachedChips(const DongleChoice& choice) {
  ftdi_context* context = ftdi_new();
  if (!context) return {};
  ftdi_device_list* devices = nullptr;
  std::vector<libusb_device*> usb_devices;
  std::string detail;
  std::vector<Chip> chips;
  for (const Chip& chip : FindChips(context, &devices, usb_devices, detail)) {
    if (Chosen(choice, chip)) chips.push_back(chip);
  }
  if (devices) ftdi_list_free(&devices);
  ftdi_free(context);
  return chips;
}

LibFtdiApi::LibFtdiApi(DongleChoice choice)
    : choice_(std::move(choice)), state_(std::make_unique<State>()) {}
LibFtdiApi::~LibFtdiApi() = default;

FtStatus LibFtdiApi::ListDeviceCount(uint32_t& count) {
  State& s = *state_;
  detail_.clear();
  // The previous scan is dropped before a new one; list_context is created once and then reused.
  if (s.devices) ftdi_list_free(&s.devices);
  s.usb_devices.clear();
  s.chips.clear();
  s.channels.clear();
  if (!s.list_context && !(s.list_context = ftdi_new())) return FT_INSUFFICIENT_RESOURCES;
  std::vector<libusb_device*> usb_devices;
  const std::vector<Chip> chips = FindChips(s.list_context, &s.devices, usb_devices, detail_);
  for (size_t i = 0; i < chips.size(); ++i) {
    if (!Chosen(choice_, chips[i])) continue;
    s.usb_devices.push_back(usb_devices[i]);
    s.chips.push_back(chips[i]);
  }
  // Only a scan that found no chips and reported an error fails. A permission problem on some
  // chips still gives FT_OK with detail_ set.
  if (!detail_.empty() && chips.empty()) {
    count = 0;
    return FT_OTHER_ERROR;
  }
  // When choice_ is not Any() and no chip matched, the call still returns FT_OK with a zero count,
  // and detail_ gets the hint.
  if (!choice_.Any() && s.chips.empty() && detail_.empty()) {
    detail_ = "None of the dongles attached is the one chosen; rizozu-cli dongles lists them.";
  }
  s.channels = ftdi::ChannelsOf(s.chips);
  count = static_cast<uint32_t>(s.channels.size());
  return FT_OK;
}

namespace {
// Zero-fills the buffer and copies at most size - 1 bytes, so the text always ends in a terminator
// and longer text is cut.
FtStatus CopyText(const std::string& text, char* buffer, size_t size) {
  std::memset(buffer, 0, size);
  std::memcpy(buffer, text.data(), std::min(text.size(), size - 1));
  return FT_OK;
}
}  // namespace

FtStatus LibFtdiApi::ListDeviceSerial(uint32_t index, char* buffer) {
  if (index >= state_->channels.size()) return FT_DEVICE_NOT_FOUND;
  const ftdi::Channel& ch = state_->channels[index];
  // An unreadable chip reports FT_DEVICE_NOT_OPENED rather than returning empty strings;
  // ListDeviceDescription does the same.
  if (!state_->chips[static_cast<size_t>(ch.chip)].readable) return FT_DEVICE_NOT_OPENED;
  return CopyText(ch.serial, buffer, kSerialBufferSize);
}

FtStatus LibFtdiApi::ListDeviceDescription(uint32_t index, char* buffer) {
  if (index >= state_->channels.size()) return FT_DEVICE_NOT_FOUND;
  const ftdi::Channel& ch = state_->channels[index];
  if (!state_->chips[static_cast<size_t>(ch.chip)].readable) return FT_DEVICE_NOT_OPENED;
  return CopyText(ch.description, buffer, kDescriptionBufferSize);
}

FtStatus LibFtdiApi::OpenBySerial(const char* serial, FtHandle& handle) {
  State& s = *state_;
  // A second open is refused while one device is open.
  if (s.open) return FT_DEVICE_NOT_OPENED;
  if (s.channels.empty()) {
    uint32_t count = 0;
    // Its status is ignored; an empty scan simply ends in FT_DEVICE_NOT_FOUND below.
    ListDeviceCount(count);
  }
  for (const ftdi::Channel& ch : s.channels) {
    if (ch.serial != serial) continue;
    libusb_device* dev = s.usb_devices[static_cast<size_t>(ch.chip)];
    const Chip& chip = s.chips[static_cast<size_t>(ch.chip)];
    // The lock is named by bus and address, so every channel of one chip shares the same lock.
    auto lock = platform::FileLock::Acquire("usb-" + std::to_string(chip.bus) + "-" +
                                            std::to_string(chip.address));
    if (!lock) {
      // The wait is shown in whole seconds, rounded down by the integer division.
      detail_ = "The dongle is in use by another rizozu command or window (waited " +
                std::to_string(platform::LockWaitMs() / 1000) +
                " s); try again when it has finished.";
      return FT_DEVICE_NOT_OPENED;
    }
    ftdi_context* ctx = ftdi_new();
    if (!ctx) return FT_INSUFFICIENT_RESOURCES;
    // INTERFACE_A + interface selects channel A, B and so on; it must be set before the device is
    // opened.
    ftdi_set_interface(ctx, static_cast<ftdi_interface>(INTERFACE_A + ch.interface));
    // Only the interface used is taken from the kernel's serial driver.
    ctx->module_detach_mode = AUTO_DETACH_SIO_MODULE;
    ctx->usb_read_timeout = kReadTimeoutMs;
    if (ftdi_usb_open_dev(ctx, dev) < 0) {
      // A second, plain libusb_open tells a permission denial apart from other failures.
      libusb_device_handle* probe = nullptr;
      const int rc = libusb_open(dev, &probe);
      if (rc == LIBUSB_ERROR_ACCESS) {
        detail_ = kUsbPermissionHint;
      } else {
        detail_ = ftdi_get_error_string(ctx);
        if (probe) libusb_close(probe);
      }
      ftdi_free(ctx);
      return FT_DEVICE_NOT_OPENED;
    }
    s.open = ctx;
    // The lock is kept for as long as the device stays open, and Close releases both.
    s.lock = std::move(lock);
    handle = kOpenHandle;
    detail_.clear();
    return FT_OK;
  }
  return FT_DEVICE_NOT_FOUND;
}

FtStatus LibFtdiApi::Close(FtHandle handle) {
  State& s = *state_;
  if (handle != kOpenHandle || !s.open) return FT_INVALID_HANDLE;
  // The context is freed and the lock dropped even when the close fails; that case returns
  // FT_IO_ERROR.
  const bool closed = ftdi_usb_close(s.open) == 0;
  // The error text is read before ftdi_free releases the context it comes from.
  if (!closed) detail_ = ftdi_get_error_string(s.open);
  ftdi_free(s.open);
  s.open = nullptr;
  s.lock.reset();
  return closed ? FT_OK : FT_IO_ERROR;
}

FtStatus LibFtdiApi::Read(FtHandle handle, uint8_t* buffer, uint32_t count, uint32_t& received) {
  State& s = *state_;
  if (handle != kOpenHandle || !s.open) return FT_INVALID_HANDLE;
  // libftdi often returns fewer bytes than asked, or none: collect until the count or the deadline.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
  uint32_t got = 0;
  while (got < count) {
    const int n = ftdi_read_data(s.open, buffer + got, static_cast<int>(count - got));
    if (n < 0) {
      detail_ = ftdi_get_error_string(s.open);
      received = got;
      return FT_IO_ERROR;
    }
    got += static_cast<uint32_t>(n);
    // The deadline is checked only after a read that returns nothing. A short result returns FT_OK
    // with received below count, and an error returns the bytes collected so far.
    if (n == 0 && std::chrono::steady_clock::now() >= deadline) break;
  }
  received = got;
  return FT_OK;
}

FtStatus LibFtdiApi::Write(FtHandle handle, const uint8_t* buffer, uint32_t count,
                           uint32_t& written) {
  State& s = *state_;
  if (handle != kOpenHandle || !s.open) return FT_INVALID_HANDLE;
  // A single write call; a short write is reported through `written` and is not retried.
  const int n = ftdi_write_data(s.open, buffer, static_cast<int>(count));
  if (n < 0) {
    detail_ = ftdi_get_error_string(s.open);
    written = 0;
    return FT_IO_ERROR;
  }
  written = static_cast<uint32_t>(n);
  return FT_OK;
}

FtStatus LibFtdiApi::GetQueueStatus(FtHandle handle, uint32_t& rx_bytes) {
  State& s = *state_;
  if (handle != kOpenHandle || !s.open) return FT_INVALID_HANDLE;
  // libftdi has no queue-status call; what it has buffered is the closest answer.
  rx_bytes = s.open->readbuffer_remaining;
  return FT_OK;
}

FtStatus LibFtdiApi::CyclePort(FtHandle handle) {
  State& s = *state_;
  if (handle != kOpenHandle || !s.open) return FT_INVALID_HANDLE;
  // Resets the USB device under the open context; the context itself stays open.
  return libusb_reset_device(s.open->usb_dev) == 0 ? FT_OK : FT_IO_ERROR;
}

FtStatus LibFtdiApi::SetLatencyTimer(FtHandle handle, uint8_t ms) {
  State& s = *state_;
  if (handle != kOpenHandle || !s.open) return FT_INVALID_HANDLE;
  return ftdi_set_latency_timer(s.open, ms) == 0 ? FT_OK : FT_IO_ERROR;
}

FtStatus LibFtdiApi::SetBitMode(FtHandle handle, uint8_t mask, uint8_t mode) {
  State& s = *state_;
  if (handle != kOpenHandle || !s.open) return FT_INVALID_HANDLE;
  // Any nonzero libftdi result maps to FT_IO_ERROR, as it does for the latency timer.
  return ftdi_set_bitmode(s.open, mask, mode) == 0 ? FT_OK : FT_IO_ERROR;
}

}  // namespace rizozu::ftdi
