#include <ftdi.h>
#include <libusb.h>

#include <chrono>
#include <cstring>

#include "ftdi/FtdiChannelNames.h"
#include "ftdi/LibFtdiApi.h"

namespace rizozu::ftdi {

namespace {
constexpr FtHandle kOpenHandle = 1;
// libusb answered "access denied": the dongle's device node is root's until the udev rule that
// hands it to the user at the seat is installed.
constexpr char kPermissionHint[] =
    "No permission to use the USB dongle. Install the udev rule 70-rizozu-dongle.rules "
    "(the Debian package puts it in /usr/lib/udev/rules.d; from the sources, data/) and plug "
    "the dongle in again:\r"
    "  sudo cp 70-rizozu-dongle.rules /etc/udev/rules.d/\r"
    "  sudo udevadm control --reload-rules";
}  // namespace

struct LibFtdiApi::State {
  ftdi_context* list_context = nullptr;
  ftdi_device_list* devices = nullptr;
  std::vector<libusb_device*> usb_devices;
  std::vector<ftdi::Chip> chips;
  std::vector<ftdi::Channel> channels;
  ftdi_context* open = nullptr;

  ~State() {
    if (open) {
      ftdi_usb_close(open);
      ftdi_free(open);
    }
    if (devices) ftdi_list_free(&devices);
    if (list_context) ftdi_free(list_context);
  }
};

LibFtdiApi::LibFtdiApi() : state_(std::make_unique<State>()) {}
LibFtdiApi::~LibFtdiApi() = default;

FtStatus LibFtdiApi::ListDeviceCount(uint32_t& count) {
  State& s = *state_;
  detail_.clear();
  if (s.devices) ftdi_list_free(&s.devices);
  s.usb_devices.clear();
  s.chips.clear();
  s.channels.clear();
  if (!s.list_context && !(s.list_context = ftdi_new())) return FT_INSUFFICIENT_RESOURCES;
  const int found = ftdi_usb_find_all(s.list_context, &s.devices, 0, 0);
  if (found < 0) {
    detail_ = ftdi_get_error_string(s.list_context);
    count = 0;
    return FT_OTHER_ERROR;
  }
  for (ftdi_device_list* d = s.devices; d; d = d->next) {
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(d->dev, &descriptor);
    ftdi::Chip chip;
    chip.product_id = descriptor.idProduct;
    char product[128] = {};
    char serial[128] = {};
    // Reads the strings without keeping the device open, so its serial ports stay.
    if (ftdi_usb_get_strings(s.list_context, d->dev, nullptr, 0, product, sizeof product, serial,
                             sizeof serial) < 0) {
      chip.readable = false;
      detail_ = kPermissionHint;
    }
    chip.product = product;
    chip.serial = serial;
    s.usb_devices.push_back(d->dev);
    s.chips.push_back(chip);
  }
  s.channels = ftdi::ChannelsOf(s.chips);
  count = static_cast<uint32_t>(s.channels.size());
  return FT_OK;
}

namespace {
FtStatus CopyText(const std::string& text, char* buffer, size_t size) {
  std::memset(buffer, 0, size);
  std::memcpy(buffer, text.data(), std::min(text.size(), size - 1));
  return FT_OK;
}
}  // namespace

FtStatus LibFtdiApi::ListDeviceSerial(uint32_t index, char* buffer) {
  if (index >= state_->channels.size()) return FT_DEVICE_NOT_FOUND;
  const ftdi::Channel& ch = state_->channels[index];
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
  if (s.open) return FT_DEVICE_NOT_OPENED;
  if (s.channels.empty()) {
    uint32_t count = 0;
    ListDeviceCount(count);
  }
  for (const ftdi::Channel& ch : s.channels) {
    if (ch.serial != serial) continue;
    libusb_device* dev = s.usb_devices[static_cast<size_t>(ch.chip)];
    ftdi_context* ctx = ftdi_new();
    if (!ctx) return FT_INSUFFICIENT_RESOURCES;
    ftdi_set_interface(ctx, static_cast<ftdi_interface>(INTERFACE_A + ch.interface));
    // Only the interface used is taken from the kernel's serial driver.
    ctx->module_detach_mode = AUTO_DETACH_SIO_MODULE;
    ctx->usb_read_timeout = kReadTimeoutMs;
    if (ftdi_usb_open_dev(ctx, dev) < 0) {
      libusb_device_handle* probe = nullptr;
      const int rc = libusb_open(dev, &probe);
      if (rc == LIBUSB_ERROR_ACCESS) {
        detail_ = kPermissionHint;
      } else {
        detail_ = ftdi_get_error_string(ctx);
        if (probe) libusb_close(probe);
      }
      ftdi_free(ctx);
      return FT_DEVICE_NOT_OPENED;
    }
    s.open = ctx;
    handle = kOpenHandle;
    detail_.clear();
    return FT_OK;
  }
  return FT_DEVICE_NOT_FOUND;
}

FtStatus LibFtdiApi::Close(FtHandle handle) {
  State& s = *state_;
  if (handle != kOpenHandle || !s.open) return FT_INVALID_HANDLE;
  ftdi_usb_close(s.open);
  ftdi_free(s.open);
  s.open = nullptr;
  return FT_OK;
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
    if (n == 0 && std::chrono::steady_clock::now() >= deadline) break;
  }
  received = got;
  return FT_OK;
}

FtStatus LibFtdiApi::Write(FtHandle handle, const uint8_t* buffer, uint32_t count,
                           uint32_t& written) {
  State& s = *state_;
  if (handle != kOpenHandle || !s.open) return FT_INVALID_HANDLE;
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
  return ftdi_set_bitmode(s.open, mask, mode) == 0 ? FT_OK : FT_IO_ERROR;
}

}  // namespace rizozu::ftdi
