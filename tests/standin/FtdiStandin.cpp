// A stand-in for the libftdi library that routes its calls to the virtual programmer, for
// clients that do not know it: preloaded (LD_PRELOAD) into avrdude, built against the older
// libftdi (0.20), and into rizozu-cli's own LibFtdiApi (libftdi1). RIZOZU_STANDIN_DONGLE names
// the virtual programmer ("virtual:TYPE[,key=value...]", with state=DIR to share it between
// processes).
//
// The two libftdi versions share the names of the calls used here but not the layout of
// ftdi_context: 0.20 starts usb_dev, read timeout, write timeout, type; libftdi1 starts usb_ctx,
// usb_dev, ... The stand-in keeps its own state beside the context and fills in only the fields
// each client reads, after the call only that client makes (ftdi_usb_open_desc_index: 0.20,
// ftdi_usb_open_dev: libftdi1).
#include <dlfcn.h>
#include <ftdi.h>
#include <libusb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "virtual/VirtualFtdiApi.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using rizozu::FtHandle;
using rizozu::FtStatus;

constexpr int kFtdiVendor = 0x0403;
constexpr int kFtdi2232Product = 0x6010;
constexpr int kFtdi232Product = 0x6001;
constexpr int kChipType2232C = 2;  // TYPE_2232C in both libftdi versions
// ftdi_context of libftdi 0.20: usb_dev at 0, type after two ints.
constexpr size_t kOldUsbDevOffset = 0;
constexpr size_t kOldTypeOffset = sizeof(void*) + 2 * sizeof(int);
// Room for either version's context.
constexpr size_t kContextSize = 512;

// One chip as the virtual programmer enumerates it: its channels share the serial's stem.
struct Chip {
  std::string product, serial;
  std::vector<std::string> channel_serials;
  int dummy = 0;  // its address stands for the chip's libusb_device
};

struct Context {
  int interface = 0;  // 0 for channel A
  FtHandle handle = 0;
  bool open = false;
  std::string error;
};

struct Standin {
  std::unique_ptr<rizozu::virt::VirtualFtdiApi> api;
  std::vector<std::unique_ptr<Chip>> chips;
  std::map<const void*, Context> contexts;
  std::string setup_error;
};

std::recursive_mutex g_mutex;

Standin& Get() {
  static Standin standin;
  if (!standin.api && standin.setup_error.empty()) {
    const char* choice = std::getenv("RIZOZU_STANDIN_DONGLE");
    const std::string text = choice && *choice ? choice : "virtual:single";
    try {
      standin.api = rizozu::virt::MakeVirtualFtdiApi(text.substr(text.find(':') + 1));
    } catch (const std::exception& e) {
      standin.setup_error = e.what();
      std::fprintf(stderr, "ftdi stand-in: %s\n", e.what());
    }
  }
  return standin;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Chips from the virtual programmer's D2XX devices: "Dual RS232 A"/"MTLA" and "... B"/"MTLB" are
// one two-channel chip "Dual RS232"/"MTL".
void Enumerate(Standin& s) {
  s.chips.clear();
  if (!s.api) return;
  uint32_t count = 0;
  s.api->ListDeviceCount(count);
  for (uint32_t i = 0; i < count; ++i) {
    char serial[rizozu::kSerialBufferSize] = {};
    char description[rizozu::kDescriptionBufferSize] = {};
    if (s.api->ListDeviceSerial(i, serial) != rizozu::FT_OK ||
        s.api->ListDeviceDescription(i, description) != rizozu::FT_OK) {
      continue;
    }
    const std::string d = description;
    const std::string sn = serial;
    const bool channel = (EndsWith(d, " A") || EndsWith(d, " B")) && !sn.empty();
    const std::string product = channel ? d.substr(0, d.size() - 2) : d;
    const std::string stem = channel ? sn.substr(0, sn.size() - 1) : sn;
    if (channel && !s.chips.empty() && s.chips.back()->serial == stem) {
      s.chips.back()->channel_serials.push_back(sn);
      continue;
    }
    auto chip = std::make_unique<Chip>();
    chip->product = product;
    chip->serial = stem;
    chip->channel_serials.push_back(sn);
    s.chips.push_back(std::move(chip));
  }
}

Chip* ChipOf(const void* device) {
  for (auto& chip : Get().chips) {
    if (&chip->dummy == device) return chip.get();
  }
  return nullptr;
}

// What a libftdi call returns on failure; ftdi_get_error_string then says why.
int Fail(Context& c, int code, const std::string& why) {
  c.error = why;
  return code;
}

Context& ContextOf(ftdi_context* ftdi) {
  return Get().contexts[ftdi];
}

int Open(ftdi_context* ftdi, Chip* chip) {
  Standin& s = Get();
  Context& c = ContextOf(ftdi);
  if (!chip) return Fail(c, -3, "device not found");
  if (c.interface >= static_cast<int>(chip->channel_serials.size())) {
    return Fail(c, -3, "no such interface");
  }
  const std::string serial = chip->channel_serials[static_cast<size_t>(c.interface)];
  if (s.api->OpenBySerial(serial.c_str(), c.handle) != rizozu::FT_OK) {
    return Fail(c, -5, "unable to claim device");
  }
  c.open = true;
  return 0;
}

template <typename Real>
Real Next(const char* name) {
  return reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
}

}  // namespace

STANDIN_EXPORT ftdi_context* ftdi_new(void) {
  std::lock_guard lock(g_mutex);
  auto* ftdi = static_cast<ftdi_context*>(std::calloc(1, kContextSize));
  if (ftdi) Get().contexts[ftdi] = Context{};
  return ftdi;
}

STANDIN_EXPORT int ftdi_init(ftdi_context* ftdi) {
  std::lock_guard lock(g_mutex);
  if (!ftdi) return -1;
  Get().contexts[ftdi] = Context{};  // the caller's own context: its fields are left alone
  return 0;
}

STANDIN_EXPORT int ftdi_usb_close(ftdi_context* ftdi) {
  std::lock_guard lock(g_mutex);
  Standin& s = Get();
  Context& c = ContextOf(ftdi);
  if (!c.open) return 0;
  c.open = false;
  // A state that cannot be saved fails the close, as a USB error would, and says why.
  return s.api->Close(c.handle) == rizozu::FT_OK ? 0 : Fail(c, -1, s.api->ErrorDetail());
}

STANDIN_EXPORT void ftdi_deinit(ftdi_context* ftdi) {
  std::lock_guard lock(g_mutex);
  if (!ftdi) return;
  ftdi_usb_close(ftdi);
  Get().contexts.erase(ftdi);
}

STANDIN_EXPORT void ftdi_free(ftdi_context* ftdi) {
  std::lock_guard lock(g_mutex);
  ftdi_deinit(ftdi);
  std::free(ftdi);
}

STANDIN_EXPORT const char* ftdi_get_error_string(ftdi_context* ftdi) {
  std::lock_guard lock(g_mutex);
  Standin& s = Get();
  if (!s.setup_error.empty()) return s.setup_error.c_str();
  return ContextOf(ftdi).error.c_str();
}

STANDIN_EXPORT int ftdi_set_interface(ftdi_context* ftdi, enum ftdi_interface interface) {
  std::lock_guard lock(g_mutex);
  Context& c = ContextOf(ftdi);
  if (c.open) return Fail(c, -3, "interface can not be changed on an already open device");
  c.interface = interface == INTERFACE_ANY ? 0 : static_cast<int>(interface) - INTERFACE_A;
  return 0;
}

STANDIN_EXPORT int ftdi_usb_find_all(ftdi_context* ftdi, ftdi_device_list** devlist, int vendor,
                                     int product) {
  std::lock_guard lock(g_mutex);
  Standin& s = Get();
  *devlist = nullptr;
  if (!s.api) return Fail(ContextOf(ftdi), -4, "libusb_init() failed");
  static_cast<void>(vendor);
  static_cast<void>(product);
  Enumerate(s);
  ftdi_device_list** tail = devlist;
  int count = 0;
  for (auto& chip : s.chips) {
    auto* node = static_cast<ftdi_device_list*>(std::calloc(1, sizeof(ftdi_device_list)));
    node->dev = reinterpret_cast<libusb_device*>(&chip->dummy);
    *tail = node;
    tail = &node->next;
    ++count;
  }
  return count;
}

STANDIN_EXPORT void ftdi_list_free(ftdi_device_list** devlist) {
  while (*devlist) {
    ftdi_device_list* next = (*devlist)->next;
    std::free(*devlist);
    *devlist = next;
  }
}

STANDIN_EXPORT int ftdi_usb_get_strings(ftdi_context* ftdi, libusb_device* dev, char* manufacturer,
                                        int mnf_len, char* description, int desc_len, char* serial,
                                        int serial_len) {
  std::lock_guard lock(g_mutex);
  const Chip* chip = ChipOf(dev);
  if (!chip) return Fail(ContextOf(ftdi), -9, "device not found");
  const auto copy = [](const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return;
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
  };
  copy("FTDI", manufacturer, mnf_len);
  copy(chip->product, description, desc_len);
  copy(chip->serial, serial, serial_len);
  return 0;
}

// libftdi1's open: the context is libftdi1's.
STANDIN_EXPORT int ftdi_usb_open_dev(ftdi_context* ftdi, libusb_device* dev) {
  std::lock_guard lock(g_mutex);
  const int rc = Open(ftdi, ChipOf(dev));
  if (rc == 0) {
    ftdi->usb_dev = reinterpret_cast<libusb_device_handle*>(dev);
    ftdi->type = TYPE_2232C;
  }
  return rc;
}

// libftdi 0.20's open, as avrdude calls it: the context is 0.20's.
STANDIN_EXPORT int ftdi_usb_open_desc_index(ftdi_context* ftdi, int vendor, int product,
                                            const char* description, const char* serial,
                                            unsigned int index) {
  std::lock_guard lock(g_mutex);
  Standin& s = Get();
  Context& c = ContextOf(ftdi);
  if (!s.api) return Fail(c, -1, "usb_find_busses() failed");
  Enumerate(s);
  unsigned int seen = 0;
  for (auto& chip : s.chips) {
    const int chip_product = chip->channel_serials.size() > 1 ? kFtdi2232Product : kFtdi232Product;
    if (vendor != kFtdiVendor || product != chip_product) continue;
    if (description && chip->product != description) continue;
    if (serial && chip->serial != serial) continue;
    if (seen++ != index) continue;
    const int rc = Open(ftdi, chip.get());
    if (rc != 0) return rc;
    auto* bytes = reinterpret_cast<unsigned char*>(ftdi);
    void* usb_dev = &chip->dummy;
    const int type = kChipType2232C;
    std::memcpy(bytes + kOldUsbDevOffset, &usb_dev, sizeof usb_dev);
    std::memcpy(bytes + kOldTypeOffset, &type, sizeof type);
    return 0;
  }
  return Fail(c, -3, "device not found");
}

STANDIN_EXPORT int ftdi_set_bitmode(ftdi_context* ftdi, unsigned char bitmask, unsigned char mode) {
  std::lock_guard lock(g_mutex);
  Context& c = ContextOf(ftdi);
  if (!c.open) return Fail(c, -2, "USB device unavailable");
  return Get().api->SetBitMode(c.handle, bitmask, mode) == rizozu::FT_OK
             ? 0
             : Fail(c, -1, "unable to configure bitbang mode");
}

STANDIN_EXPORT int ftdi_set_latency_timer(ftdi_context* ftdi, unsigned char latency) {
  std::lock_guard lock(g_mutex);
  Context& c = ContextOf(ftdi);
  if (!c.open) return Fail(c, -3, "USB device unavailable");
  return Get().api->SetLatencyTimer(c.handle, latency) == rizozu::FT_OK
             ? 0
             : Fail(c, -1, "latency out of range");
}

STANDIN_EXPORT int ftdi_set_baudrate(ftdi_context* ftdi, int baudrate) {
  std::lock_guard lock(g_mutex);
  Context& c = ContextOf(ftdi);
  if (!c.open) return Fail(c, -3, "USB device unavailable");
  return baudrate > 0 ? 0 : Fail(c, -1, "Silly baudrate <= 0.");
}

STANDIN_EXPORT int ftdi_usb_purge_buffers(ftdi_context* ftdi) {
  std::lock_guard lock(g_mutex);
  Context& c = ContextOf(ftdi);
  if (!c.open) return Fail(c, -3, "USB device unavailable");
  // Nothing waits unread: every answer is taken from the engine as it is read.
  return 0;
}

STANDIN_EXPORT int ftdi_write_data(ftdi_context* ftdi, const unsigned char* buf, int size) {
  std::lock_guard lock(g_mutex);
  Context& c = ContextOf(ftdi);
  if (!c.open) return Fail(c, -666, "USB device unavailable");
  uint32_t written = 0;
  if (Get().api->Write(c.handle, buf, static_cast<uint32_t>(size), written) != rizozu::FT_OK) {
    return Fail(c, -1, "usb bulk write failed");
  }
  return static_cast<int>(written);
}

STANDIN_EXPORT int ftdi_read_data(ftdi_context* ftdi, unsigned char* buf, int size) {
  std::lock_guard lock(g_mutex);
  Context& c = ContextOf(ftdi);
  if (!c.open) return Fail(c, -666, "USB device unavailable");
  uint32_t waiting = 0;
  Get().api->GetQueueStatus(c.handle, waiting);
  if (waiting == 0) {
    usleep(1000);  // a USB round trip that brought nothing
    return 0;
  }
  uint32_t received = 0;
  if (Get().api->Read(c.handle, buf, static_cast<uint32_t>(size), received) != rizozu::FT_OK) {
    return Fail(c, -1, "usb bulk read failed");
  }
  return static_cast<int>(received);
}

STANDIN_EXPORT int ftdi_read_pins(ftdi_context* ftdi, unsigned char* pins) {
  std::lock_guard lock(g_mutex);
  Context& c = ContextOf(ftdi);
  static_cast<void>(pins);
  return Fail(c, -1, "read pins failed: bit-bang mode is not emulated");
}

// libusb calls LibFtdiApi makes on the devices listed: answered for the stand-in's chips, passed
// on for any other.
STANDIN_EXPORT int libusb_get_device_descriptor(libusb_device* dev,
                                                libusb_device_descriptor* desc) {
  std::lock_guard lock(g_mutex);
  if (const Chip* chip = ChipOf(dev)) {
    *desc = libusb_device_descriptor{};
    desc->idVendor = kFtdiVendor;
    desc->idProduct = chip->channel_serials.size() > 1 ? kFtdi2232Product : kFtdi232Product;
    return 0;
  }
  using Real = int (*)(libusb_device*, libusb_device_descriptor*);
  return Next<Real>("libusb_get_device_descriptor")(dev, desc);
}

STANDIN_EXPORT uint8_t libusb_get_bus_number(libusb_device* dev) {
  std::lock_guard lock(g_mutex);
  if (ChipOf(dev)) return 1;
  return Next<uint8_t (*)(libusb_device*)>("libusb_get_bus_number")(dev);
}

STANDIN_EXPORT uint8_t libusb_get_device_address(libusb_device* dev) {
  std::lock_guard lock(g_mutex);
  Standin& s = Get();
  for (size_t i = 0; i < s.chips.size(); ++i) {
    if (&s.chips[i]->dummy == static_cast<const void*>(dev)) return static_cast<uint8_t>(i + 2);
  }
  return Next<uint8_t (*)(libusb_device*)>("libusb_get_device_address")(dev);
}

STANDIN_EXPORT int libusb_reset_device(libusb_device_handle* handle) {
  std::lock_guard lock(g_mutex);
  if (ChipOf(handle)) return 0;
  return Next<int (*)(libusb_device_handle*)>("libusb_reset_device")(handle);
}

STANDIN_EXPORT int libusb_open(libusb_device* dev, libusb_device_handle** handle) {
  std::lock_guard lock(g_mutex);
  if (ChipOf(dev)) {
    *handle = nullptr;
    return LIBUSB_ERROR_BUSY;  // asked only after the stand-in refused to open it
  }
  return Next<int (*)(libusb_device*, libusb_device_handle**)>("libusb_open")(dev, handle);
}
