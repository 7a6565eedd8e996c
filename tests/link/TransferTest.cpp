// Writing slots and whole units, and erasing, on the virtual programmer.
#include <fstream>

#include "VirtualLink.h"
#include "WireRecorder.h"
#include "image/FileLoader.h"
#include "support/ExpectFailure.h"

namespace rizozu::testing {
namespace {

class TransferTest : public VirtualLinkTest {
 protected:
  // The progress callback is installed after identification, so progress_ records only the
  // transfer under test.
  void Identified(const std::string& spec) {
    Attach(spec);
    prog().IdentifyProgrammer();
    prog().SetProgressCallback([this](int32_t pos, int32_t max) {
      progress_.push_back({pos, max});
    });
  }
  // A program of `pages` pages whose byte i is (i * 7) & 0xFF, to be written from `start`.
  void Program(int32_t start, int32_t pages) {
    // The image size is pages × PageSize, so 3 portable pages take 3072 bytes.
    image_.SetSize(static_cast<uint32_t>(pages * geometry().PageSize));
    for (uint32_t i = 0; i < image_.Size(); ++i) image_.SetValue(i, static_cast<uint8_t>(i * 7));
    // The entry starts at start, has its next page at start + pages, and spans pages pages.
    entry_ =
        std::make_unique<TProgramEntry>(start, start + pages, pages, "", "", "", SlotHeaderBytes{});
    prog().SlotImage = &image_;
    prog().CurrentEntry = entry_.get();
    prog().DeviceFlashSize = 0x40000;
    prog().DeviceRowSize = 256;
  }
  // Compares the flash from byte start × PageSize with the image, byte by byte.
  bool FlashHoldsProgram(int32_t start) {
    const auto& flash = device_->DataFlash();
    const size_t base = static_cast<size_t>(start) * static_cast<size_t>(geometry().PageSize);
    for (uint32_t i = 0; i < image_.Size(); ++i) {
      if (flash[base + i] != image_.GetValue(i)) return false;
    }
    return true;
  }
  std::vector<std::pair<int32_t, int32_t>> progress_;
  THexList image_;
  std::unique_ptr<TProgramEntry> entry_;
};

// Three pages give an opening report (0, 3) and then one report per page, 0 to 2. There is one
// status line and one ProcessMessages call per page, and the link is closed afterwards.
TEST_F(TransferTest, ProgramIsWrittenPageByPageWithProgress) {
  Identified("portable");
  Program(258, 3);
  EXPECT_TRUE(prog().WriteImagePages());
  EXPECT_TRUE(FlashHoldsProgram(258));
  EXPECT_EQ(progress_, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {0, 3}, {1, 3}, {2, 3}}));
  EXPECT_EQ(view_.status, std::vector<std::string>{"Loading Programmer"});
  EXPECT_FALSE(prog().LinkOpen);
  EXPECT_EQ(view_.processed, 3);
}

// Each pass identifies again, which plugs in a new session and device.
TEST_F(TransferTest, EveryTypeWritesWhatItReadsBack) {
  for (const char* spec : {"single", "8way", "portable"}) {
    Identified(spec);
    Program(1, 4);
    ASSERT_TRUE(prog().WriteImagePages()) << spec;
    EXPECT_TRUE(FlashHoldsProgram(1)) << spec;
  }
}

// Pages 0 to 3 report before page 4 fails, so there are 1 + 4 progress entries, and the link ends
// up closed.
TEST_F(TransferTest, EightWayFailingPageStopsTheWriteAndClosesTheLink) {
  Identified("8way,fault=write@4");
  Program(0, 8);
  EXPECT_FAILS_WITH(prog().WriteImagePages(), EISPException1, "Dataflash verify fail");
  EXPECT_EQ(progress_.size(), 1u + 4);
  EXPECT_FALSE(prog().LinkOpen);
}

TEST_F(TransferTest, PortableFailingPageStatusFailsTheWrite) {
  Identified("portable,fault=write@2");
  Program(0, 4);
  EXPECT_THROW(prog().WriteImagePages(), EISPException1);
}

TEST_F(TransferTest, VersionCheckBeforeWritingAcceptsTheConfirmingThirdByte) {
  Identified("portable");
  Program(0, 1);
  geometry().ExpectedFirmwareVersion = 0x55;  // not what the programmer reports
  // The virtual firmware confirms with '!' as the third byte of its version answer.
  EXPECT_TRUE(prog().WriteImagePages());
}

// The write is refused before any progress is reported, and the link is closed.
TEST_F(TransferTest, WritesAreRefusedWhenTheProgrammerIsGone) {
  Identified("portable,fault=no-version@1");
  Program(0, 1);
  EXPECT_FAILS_WITH(prog().WriteImagePages(), EISPException1, "Programmer not detected");
  EXPECT_FALSE(prog().LinkOpen);
  EXPECT_TRUE(progress_.empty());
}

// 8388608 bytes ÷ 1024 gives 8192 pages, cleared in steps of 8, which makes 1024 steps plus the
// opening report. Unlike a write, an erase leaves the link open.
TEST_F(TransferTest, EraseClearsEveryPageInStepsOfEight) {
  Identified("portable");
  auto& flash = device_->DataFlash();
  std::fill(flash.begin(), flash.end(), 0x00);
  EXPECT_TRUE(prog().EraseDataflash());
  EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
  ASSERT_EQ(progress_.size(), 1u + 1024);
  EXPECT_EQ(progress_.front(), (std::pair<int32_t, int32_t>{0, 8192}));
  EXPECT_EQ(progress_[1], (std::pair<int32_t, int32_t>{8, 8192}));
  EXPECT_EQ(progress_.back(), (std::pair<int32_t, int32_t>{8192, 8192}));
  EXPECT_TRUE(prog().LinkOpen);
}

// Steps 0 to 2 cover 3 × 8 pages of 512 bytes, so byte 12287 is erased and byte 12288 still holds
// 0. The failure comes as EFirmwareUpdate.
TEST_F(TransferTest, RefusedEraseStepKeepsWhatCameBefore) {
  Identified("8way,fault=erase@3");
  auto& flash = device_->DataFlash();
  std::fill(flash.begin(), flash.end(), 0x00);
  EXPECT_FAILS_WITH(prog().EraseDataflash(), EFirmwareUpdate, "Erase Failed");
  EXPECT_EQ(flash[3 * 8 * 512 - 1], 0xFF);
  EXPECT_EQ(flash[3 * 8 * 512], 0x00);
}

// The file goes in the data folder. 512 bytes at 16 per line make 32 lines, and one more line
// follows them.
TEST_F(TransferTest, DiagnosticBlockIsSavedWithEveryLineAndTheLinkClosed) {
  Identified("portable");
  const std::string file = platform::DataFolder() + "diagnostic.hex";
  ASSERT_TRUE(prog().SaveDiagnosticBlock(file));
  EXPECT_FALSE(prog().LinkOpen);
  EXPECT_EQ(prog().PageImage, nullptr);
  THexList saved;
  saved.SetSize(512);
  ASSERT_EQ(TFileLoader::LoadFile(file, saved, 0), 0);
  EXPECT_EQ(saved.GetValue(0), 'R');  // the block starts with its signature
  std::ifstream in(file);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  EXPECT_EQ(lines, 512 / 16 + 1);
}

// A WireRecorder backend with geometry set by hand skips identification. One answer is queued per
// erase step, and the writes made while opening are dropped so only erase traffic is counted.
TEST_F(TransferTest, SingleProgrammerEraseAddressesAdvanceBy4096) {
  auto recorder = std::make_unique<WireRecorder>();
  WireRecorder& wire = *recorder;
  Plug(std::move(recorder));
  prog().OpenDongle();
  geometry().ProgrammerType = 0;
  geometry().DataflashSize = 540672;
  geometry().PageSize = 264;
  for (int step = 0; step < 256; ++step) wire.Answer({0, 0, 0, 0, 0, '!'});
  wire.writes.clear();
  EXPECT_TRUE(prog().EraseDataflash());
  // Each of the 256 steps sends six writes. Byte 3 of each carries 'E', then the address low to
  // high, then 'P'; the address advances by 8 × 512 = 4096.
  ASSERT_EQ(wire.writes.size(), 256u * 6);
  for (int step : {0, 1, 2, 255}) {
    const uint32_t address = static_cast<uint32_t>(step) * 8 * 512;
    const size_t w = static_cast<size_t>(step) * 6;
    EXPECT_EQ(wire.writes[w][3], 'E');
    EXPECT_EQ(wire.writes[w + 1][3], address & 0xFF);
    EXPECT_EQ(wire.writes[w + 2][3], (address >> 8) & 0xFF);
    EXPECT_EQ(wire.writes[w + 3][3], (address >> 16) & 0xFF);
    EXPECT_EQ(wire.writes[w + 4][3], 'P');
  }
  // Step 1 has address 4096 = 0x001000, so its middle address byte is 0x10.
  EXPECT_EQ(wire.writes[6 + 2][3], 0x10);  // 0x001000
}

}  // namespace
}  // namespace rizozu::testing
