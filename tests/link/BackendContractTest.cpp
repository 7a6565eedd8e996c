// What every dongle backend must do, run against each one this machine can reach, and the
// backend table with its trace.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "dongle/Dongle.h"
#include "ftdi/FtdiChannelNames.h"
#include "ftdi/LibFtdiApi.h"
#include "link/D2XXUnit.h"
#include "support/ScopedEnvironment.h"
#include "virtual/VirtualFtdiApi.h"

namespace rizozu::testing {
namespace {

// Pairs the name that ends each instance's test name with a factory, so every test case gets a
// backend of its own.
struct Backend {
  const char* name;
  std::function<std::unique_ptr<FtdiApi>()> make;
};

class BackendContract : public ::testing::TestWithParam<Backend> {};

// With nothing attached (the only state every machine can offer the real dongle in).
TEST_P(BackendContract, WithNoDeviceAttachedListsNothingAndOpensNothing) {
  // The count starts at 99 so that a backend which leaves the out-parameter untouched fails the
  // zero check instead of passing by accident.
  auto api = GetParam().make();
  uint32_t count = 99;
  ASSERT_EQ(api->ListDeviceCount(count), FT_OK);
  ASSERT_EQ(count, 0u);
  // The buffer is filled beforehand so the test can show that a failed description lookup writes
  // nothing into it.
  char buffer[kDescriptionBufferSize] = "untouched";
  EXPECT_EQ(api->ListDeviceDescription(0, buffer), FT_DEVICE_NOT_FOUND);
  EXPECT_STREQ(buffer, "untouched");
  FtHandle handle = 0;
  EXPECT_EQ(api->OpenBySerial("MTLA", handle), FT_DEVICE_NOT_FOUND);
  uint32_t n = 0;
  uint8_t byte = 0;
  // Handle 12345 was never opened, so any status except FT_OK is accepted for Write, Read and
  // Close on it.
  EXPECT_NE(api->Write(12345, &byte, 1, n), FT_OK);
  EXPECT_NE(api->Read(12345, &byte, 1, n), FT_OK);
  EXPECT_NE(api->Close(12345), FT_OK);
}

// The virtual backend is built with the no-usb fault so that it shows the same empty machine the
// libftdi case expects; each instance is named after its backend.
INSTANTIATE_TEST_SUITE_P(
    Backends, BackendContract,
    ::testing::Values(Backend{"libftdi", [] { return std::make_unique<ftdi::LibFtdiApi>(); }},
                      Backend{"virtual",
                              [] { return virt::MakeVirtualDongle("portable,fault=no-usb"); }}),
    [](const auto& p) { return std::string(p.param.name); });

// The first chip should split into two devices whose descriptions and serials gain A and B, the
// second with interface 1, while the other chip stays whole: three entries in all.
TEST(LibFtdiChannels, EachChannelOfAMultiChannelChipIsADeviceOfItsOwn) {
  const std::vector<ftdi::Chip> chips = {{0x6010, "Dual RS232", "MTL", true},
                                         {0x6001, "FT232R USB UART", "A5XK3", true}};
  const auto channels = ftdi::ChannelsOf(chips);
  ASSERT_EQ(channels.size(), 3u);
  EXPECT_EQ(channels[0].description, "Dual RS232 A");
  EXPECT_EQ(channels[0].serial, "MTLA");
  EXPECT_EQ(channels[1].description, "Dual RS232 B");
  EXPECT_EQ(channels[1].serial, "MTLB");
  EXPECT_EQ(channels[1].interface, 1);
  EXPECT_EQ(channels[2].description, "FT232R USB UART");
  EXPECT_EQ(channels[2].serial, "A5XK3");
}

TEST(DongleTable, ChoosesTheBackendAndTracesEveryCall) {
  const auto trace = std::filesystem::temp_directory_path() / "rizozu_trace_test.txt";
  {
    const ScopedEnvironment tracing("RIZOZU_TRACE", trace.string());
    auto api = OpenDongleBackend("virtual:portable");
    D2XXUnit usb(api.get());
    usb.GetFTDeviceCount();
    EXPECT_EQ(usb.DeviceCount, 2u);
    usb.GetFTDeviceDescription(0);
  }
  std::ifstream in(trace);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  // The trace is expected to hold one line per call, giving its status and what it returned.
  EXPECT_EQ(first, "ListDevices count status=0 count=2");
  EXPECT_EQ(second, "ListDevices description index=0 status=0 text=\"Dual RS232 A\"");
  std::filesystem::remove(trace);

  // Unknown backend names, unknown virtual specs and malformed ftdi usb places must all be
  // rejected with invalid_argument.
  EXPECT_THROW(OpenDongleBackend("bluetooth"), std::invalid_argument);
  EXPECT_THROW(OpenDongleBackend("virtual:tiny"), std::invalid_argument);
  for (const char* place : {"ftdi:usb=fast", "ftdi:usb=1", "ftdi:usb=1:", "ftdi:usb=1:5x"}) {
    EXPECT_THROW(OpenDongleBackend(place), std::invalid_argument) << place;
  }
}

TEST(DongleTable, TraceThatCannotBeWrittenIsReportedOnceAndTheCallsGoOn) {
  ::testing::internal::CaptureStderr();
  {
    // Opening /dev/full succeeds but every write to it fails with no space left, so the trace can
    // never be written.
    const ScopedEnvironment tracing("RIZOZU_TRACE", "/dev/full");
    auto api = OpenDongleBackend("virtual:portable");
    D2XXUnit usb(api.get());
    // Two rounds, each ending in a close, show that the failure is reported only once and that
    // every call still succeeds.
    for (int attempt = 0; attempt < 2; ++attempt) {
      usb.GetFTDeviceCount();
      EXPECT_EQ(usb.DeviceCount, 2u);
      ASSERT_EQ(usb.Open_USB_Device_By_Serial_Number("MTLA"), FT_OK);
      EXPECT_EQ(usb.CloseFTDevice(), FT_OK);  // closing flushes the trace
    }
  }
  // The captured stderr must hold exactly this one line.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Cannot write the USB trace file /dev/full (No space left on device): the trace is "
            "cut short\n");
}

}  // namespace
}  // namespace rizozu::testing
