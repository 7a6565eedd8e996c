// The exact bytes, waits and line changes the link puts on the wire.
#include <gtest/gtest.h>

#include "LinkFixture.h"
#include "WireRecorder.h"
#include "support/ExpectFailure.h"

namespace rizozu::testing {
namespace {

using Bytes = WireRecorder::Bytes;

// Fixture whose session talks to a WireRecorder instead of a driver, so each test can script the
// programmer's answers and compare the recorded writes with exact byte lists.
class WireTest : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    auto recorder = std::make_unique<WireRecorder>();
    // The raw pointer is taken before the move, because Plug takes the unique_ptr and afterwards
    // recorder no longer holds the object.
    wire_ = recorder.get();
    Plug(std::move(recorder));
  }
  // Puts the link in the state OpenDongle leaves it in, without recording that.
  void Opened(uint8_t type) {
    // The return value is ignored, and the type and page size set afterwards replace whatever the
    // open found, so a test can pick any programmer model.
    prog().OpenDongle();
    geometry().ProgrammerType = type;
    geometry().PageSize = ProgrammerGeometry::For(type).PageSize;
    // Only the write log is emptied; low, high and any queued answers keep what the open left in
    // them.
    wire_->writes.clear();
  }
  WireRecorder* wire_ = nullptr;  // owned by the session
};

TEST_F(WireTest, OpenDongleSetsUpMpsseAndHoldsTheLinkLine) {
  // The preset has bit 3 set, but the second write's 0x82 replaces high with 0x03 before the 0x83
  // read, so the final 0x82 0x03 shows bit 3 cleared and bits 0 and 1 set whatever the line held
  // before.
  wire_->high = 0x0B;
  EXPECT_TRUE(prog().OpenDongle());
  EXPECT_EQ(wire_->last_open_serial, "MTLA");
  EXPECT_EQ(wire_->latency, (std::vector<uint8_t>{1}));
  // The same pin mask goes out twice, first with mode 0 (reset) and then with mode 2 (MPSSE).
  EXPECT_EQ(wire_->bit_modes, (std::vector<Bytes>{{0x3B, 0}, {0x3B, 2}}));
  EXPECT_EQ(wire_->writes, (std::vector<Bytes>{
                               {0x86, 23, 0x00, 0x85},    // divisor 23, loopback off
                               {0x85, 0x82, 0x03, 0x0F},  // high byte 0x03, ACBUS0-3 out
                               {0x83},                    // read the high byte back
                               {0x82, 0x03, 0x0F},        // ACBUS3 low, ACBUS1 high
                           }));
  // The open waited 100 ms, and nothing else has slept yet; later tests subtract this 100 from
  // SleptMs.
  EXPECT_EQ(clock_.clock().SleptMs(), 100u);
  EXPECT_TRUE(prog().LinkOpen);
  EXPECT_FALSE(usb().ShowUsbErrors);
}

// Entry 0 is not a dual device and entry 1 has the wrong serial, so index 2 is the first match;
// the search stops there, which is why the serial of entry 1 was copied and that of entry 3 stays
// empty.
TEST_F(WireTest, DongleSearchStopsAtTheFirstMtlaAndOpensBySerial) {
  wire_->descriptions = {"FT232R USB UART", "Dual RS232 A", "Dual RS232 A", "Dual RS232 A"};
  wire_->serials = {"A100", "OTHERA", "MTLA", "MTLA"};
  prog().OpenDongle();
  EXPECT_EQ(prog().DongleIndex, 2);
  EXPECT_EQ(prog().DongleSerials[1], "OTHERA");
  EXPECT_EQ(prog().DongleSerials[3], "");
  EXPECT_TRUE(prog().ControllerAlive);
}

// Each case sets all three scripted fields on the same recorder; the last case passes the listing
// and fails only at OpenBySerial.
TEST_F(WireTest, DongleFailuresNameWhatIsMissing) {
  struct Case {
    std::vector<std::string> descriptions, serials;
    FtStatus open_status;
    const char* message;
  } cases[] = {
      {{}, {}, FT_OK, "No USB devices found!"},
      {{"FT232R USB UART"}, {"A100"}, FT_OK, "No USB Dongle available"},
      {{"Dual RS232 A"}, {""}, FT_OK, "No USB Dongle available"},
      // A dongle with another serial still counts: the open reports it.
      {{"Dual RS232 A"}, {"XYZA"}, FT_DEVICE_NOT_FOUND, "USB device was not found"},
  };
  for (const Case& c : cases) {
    wire_->descriptions = c.descriptions;
    wire_->serials = c.serials;
    wire_->open_status = c.open_status;
    EXPECT_FAILS_WITH(prog().OpenDongle(), EISPException1, c.message);
  }
}

// A read alone clocks nothing, so the chip would give nothing: each busy answer is followed by
// one byte clocked in, with nothing clocked out for the programmer to take as a command.
TEST_F(WireTest, ExchangeSkipsBusyAnswersByClockingInOneMoreByteEach) {
  // SendByte writes 0x31 with length bytes 0x00 0x00, which the recorder reads as 0 + 1 = 1 byte,
  // so one answer is taken: 0xFA. Each of the two 0x20 writes clocks in one more answer, the
  // second giving '*'.
  Opened(kProgrammerPortable);
  wire_->Answer({0xFA, 0xFA, '*'});
  EXPECT_EQ(prog().SendByte('D'), '*');
  EXPECT_EQ(wire_->writes,
            (std::vector<Bytes>{{0x31, 0x00, 0x00, 'D'}, {0x20, 0x00, 0x00}, {0x20, 0x00, 0x00}}));
}

TEST_F(WireTest, EndlessBusyEndsInAClearFailure) {
  Opened(kProgrammerPortable);
  // Ten spare busy bytes keep the queue from running dry, since an empty queue answers 0xFF, which
  // is not the busy byte 0xFA.
  wire_->programmer.assign(kBusyLimitReads + 10, 0xFA);
  EXPECT_FAILS_WITH(prog().ReceiveByte(), EISPException1,
                    "Programmer busy: no answer within 2 seconds");
  // The write count is exact, one more than kBusyLimitReads, so the limit bounds how long the link
  // keeps clocking.
  EXPECT_EQ(wire_->writes.size(), kBusyLimitReads + 1);
}

TEST_F(WireTest, IspTransferHoldsAcbus2LowOnlyDuringTheTransfer) {
  Opened(kProgrammerPortable);
  wire_->high = 0x04;  // ACBUS2 high before
  const uint8_t enable[] = {0xAC, 0x53, 0xFF, 0xFF};
  wire_->Answer({0x00, 0xAC, 0x53, 0x00});
  // Trace: the 0x83 read returns 0x04 and the link writes 0x02, bit 2 cleared and bit 1 set; 0x31
  // with length 0x03 0x00 clocks 4 bytes out and takes the 4 answers 00 AC 53 00; the second read
  // returns 0x02, and 0x06 sets bit 2 again.
  prog().IspTransfer(enable, 4);
  EXPECT_EQ(wire_->writes, (std::vector<Bytes>{
                               {0x83},
                               {0x82, 0x02, 0x0F},  // ACBUS2 low (ACBUS1 always high)
                               {0x31, 0x03, 0x00, 0xAC, 0x53, 0xFF, 0xFF},
                               {0x83},
                               {0x82, 0x06, 0x0F},  // ACBUS2 high again
                           }));
  // The third answer byte lands at RxBuffer[2], so the clocked-in bytes are kept in order.
  EXPECT_EQ(usb().RxBuffer[2], 0x53);
}

TEST_F(WireTest, LowLineChangesClearLine5AndRestoreTheDivisor) {
  Opened(kProgrammerPortable);
  wire_->low = 0x26;
  // The 0x81 read returns 0x26; clearing bit 5 and setting bit 0 gives 0x07, sent with direction
  // 0x7B and followed by 0x86 23 0x00 to restore the divisor, and the set then goes out a second
  // time alone.
  prog().SetLowLine(0);
  EXPECT_EQ(wire_->writes, (std::vector<Bytes>{
                               {0x86, 0x01, 0x00, 0x81},
                               {0x80, 0x07, 0x7B, 0x86, 23, 0x00},
                               {0x80, 0x07, 0x7B},
                           }));
  // LowByteImage keeps the byte read before the change, not the one written.
  EXPECT_EQ(prog().LowByteImage, 0x26);
  wire_->writes.clear();
  // The recorder's low is now 0x07, so the read gives 0x07 and clearing bit 0 gives 0x06; this
  // time the set is sent only once.
  prog().ClearLowLine(0);
  EXPECT_EQ(wire_->writes,
            (std::vector<Bytes>{{0x86, 0x01, 0x00, 0x81}, {0x80, 0x06, 0x7B, 0x86, 23, 0x00}}));
}

TEST_F(WireTest, PageReadAddressesFollowTheProgrammerType) {
  struct Case {
    uint8_t type;
    int32_t page, mode;
    Bytes address;
  } cases[] = {
      {kProgrammerPortable, 3, 2, {0x00, 0x0E, 0x00}},    // 3 x 1024 + 512
      {kProgrammerSingle, 3, 1, {0x00, 0x06, 0x00}},      // 3 x 512 although pages hold 264 bytes
      {kProgrammer8Way, 3, 2, {0x00, 0x07, 0x00}},        // 3 x 512 + 256
      {kProgrammerSingle, 65535, 1, {0x00, 0xFE, 0xFF}},  // cut to 24 bits
      {kProgrammerPortable, 8191, 1, {0x00, 0xFC, 0x7F}},
  };
  // Addresses go out low byte first: for the single programmer, page 65535 × 512 = 0x1FFFE00, and
  // dropping the top byte leaves 00 FE FF; mode 2 adds half a page, 512 bytes on the portable and
  // 256 on the 8-way.
  for (const Case& c : cases) {
    Opened(c.type);
    // Each case gets a fresh 1024-byte image, so bytes stored by the previous case cannot satisfy
    // the final check.
    prog().PageImage = std::make_unique<THexList>();
    prog().PageImage->SetSize(1024);
    wire_->programmer.assign(1, 0x00);  // the answer to 'R', ignored
    wire_->programmer.insert(wire_->programmer.end(), 160, 0x11);
    wire_->Answer({'!'});
    ASSERT_TRUE(prog().ReadPage(c.page, 160, c.mode));
    // SetAcbus2 (2 writes), 'R', then address and count clocked out only.
    ASSERT_GE(wire_->writes.size(), 5u);
    EXPECT_EQ(wire_->writes[2], (Bytes{0x31, 0x00, 0x00, 'R'}));
    // Opcode 0x11 with length 0x04 0x00 sends 5 bytes, the three address bytes and the count 160
    // low byte first; the recorder clocks nothing in for it, so no scripted answer is used.
    EXPECT_EQ(wire_->writes[3],
              (Bytes{0x11, 0x04, 0x00, c.address[0], c.address[1], c.address[2], 160, 0x00}));
    // 3 × 160 = 480 bytes, the size of 160 three-byte clock-in commands, each taking one 0x11 data
    // byte from the queue.
    EXPECT_EQ(wire_->writes[4].size(), 3u * 160);
    EXPECT_EQ(wire_->writes[5], (Bytes{0x20, 0x00, 0x00}));  // the '!'
    // Index 159 holds the 160th and last byte read, so the whole count was stored.
    EXPECT_EQ(prog().PageImage->GetValue(159), 0x11);
  }
}

TEST_F(WireTest, PageReadWaitsAndStoresAtThePagesPlaceInWholeReadMode) {
  Opened(kProgrammer8Way);
  prog().PageImage = std::make_unique<THexList>();
  prog().PageImage->SetSize(8 * 512);
  prog().WholeReadMode = true;
  wire_->programmer.assign(1, 0x00);
  wire_->programmer.insert(wire_->programmer.end(), 256, 0x5A);
  wire_->Answer({'!'});
  const uint64_t before = clock_.clock().SleptMs();
  ASSERT_TRUE(prog().ReadPage(5, 256, 2));
  // Whole read mode waited 60 ms in all on top of what the open had slept.
  EXPECT_EQ(clock_.clock().SleptMs() - before, 50u + 10);
  // Mode 2 puts the 256 bytes in the second half of page 5, at 5 × 512 + 256 through 5 × 512 +
  // 511; the byte just before that keeps 0xFF.
  EXPECT_EQ(prog().PageImage->GetValue(5 * 512 + 255), 0xFF);
  EXPECT_EQ(prog().PageImage->GetValue(5 * 512 + 256), 0x5A);
  EXPECT_EQ(prog().PageImage->GetValue(5 * 512 + 511), 0x5A);
}

TEST_F(WireTest, RefusedPageReadKeepsAcbus2HighAndLeavesDferrorHex) {
  Opened(kProgrammerPortable);
  prog().PageImage = std::make_unique<THexList>();
  prog().PageImage->SetSize(160);
  // 1 + 160 bytes cover the answer to 'R' and the data; '?' then comes where '!' is expected, and
  // after it the empty queue answers 0xFF.
  wire_->programmer.assign(1 + 160, 0x42);
  wire_->Answer({'?'});
  EXPECT_FALSE(prog().ReadPage(0, 160, 1));
  // '!' missing: three more raw reads, no ACBUS2 change after them.
  const size_t n = wire_->writes.size();
  // The last four writes are the raw read that got '?' and the three reads after it.
  for (size_t i = n - 4; i < n; ++i) EXPECT_EQ(wire_->writes[i], (Bytes{0x20, 0x00, 0x00}));
  // Bit 2 was set by the two SetAcbus2 writes at the start of the read and stays set after the
  // refusal.
  EXPECT_EQ(wire_->high & 0x04, 0x04);
  EXPECT_TRUE(std::filesystem::exists(data_dir_ / "dferror.hex"));
}

TEST_F(WireTest, DiagnosticBlockArrivesLastByteFirst) {
  Opened(kProgrammerPortable);
  prog().PageImage = std::make_unique<THexList>();
  prog().PageImage->SetSize(4);
  // 'x', the count 4 and a 0 each go out as one-byte exchanges and take the three 0x00 answers;
  // the data 1 2 3 4 follow, then '!'.
  wire_->Answer({0x00, 0x00, 0x00, 1, 2, 3, 4, '!'});
  EXPECT_TRUE(prog().ReadDiagnosticBlock(4));
  // The first byte received lands at the last index: 1 goes to index 3 and 4 to index 0.
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(prog().PageImage->GetValue(i), 4 - i);
  EXPECT_EQ(wire_->writes[0], (Bytes{0x31, 0x00, 0x00, 'x'}));
  EXPECT_EQ(wire_->writes[1], (Bytes{0x31, 0x00, 0x00, 4}));
  EXPECT_EQ(wire_->writes[2], (Bytes{0x31, 0x00, 0x00, 0}));
}

// Builds an eight-page slot whose first page holds 0, 1, 2 and so on, wrapping at 256, and points
// the session at it; the page size comes from the geometry Opened has just set.
class PageWriteTest : public WireTest {
 protected:
  void Prepare(uint8_t type, int32_t start_page) {
    Opened(type);
    // Cleared because Prepare runs repeatedly in one test, and leftover answers would shift every
    // later exchange.
    wire_->programmer.clear();
    image_.SetSize(static_cast<uint32_t>(geometry().PageSize) * 8);
    for (uint32_t i = 0; i < static_cast<uint32_t>(geometry().PageSize); ++i)
      image_.SetValue(i, uint8_t(i));
    entry_ = std::make_unique<TProgramEntry>(start_page, 0, 8, "", "", "", SlotHeaderBytes{});
    prog().SlotImage = &image_;
    prog().CurrentEntry = entry_.get();
    prog().DeviceFlashSize = 1024;
    prog().DeviceRowSize = 256;
  }
  THexList image_;
  std::unique_ptr<TProgramEntry> entry_;
};

TEST_F(PageWriteTest, WholePageGoesInOneTransferThenStatusIsRead) {
  Prepare(kProgrammerPortable, 258);
  wire_->programmer.assign(1024 + 6, 0x00);
  wire_->Answer({0x00, 0x00, '!'});
  EXPECT_TRUE(prog().WritePage(258, 1024, 0));
  // 0x31 with length 0x05 0x04 clocks 0x0405 + 1 = 1030 bytes: 'W', three address bytes, a
  // two-byte count and 1024 data bytes; the 1024 + 6 zero answers match those 1030 bytes exactly.
  const Bytes& frame = wire_->writes[2];
  ASSERT_EQ(frame.size(), 1024u + 9);
  // Address 258 × 1024 = 264192 = 0x040800 goes out as 00 08 04, and the count 1024 as 00 04.
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 9),
            (Bytes{0x31, 0x05, 0x04, 'W', 0x00, 0x08, 0x04, 0x00, 0x04}));  // 258 x 1024
  // Data byte 200 holds 200, as Prepare filled it.
  EXPECT_EQ(frame[9 + 200], 200);
  // Beyond the 100 ms of the open, the write waited 40 ms.
  EXPECT_EQ(clock_.clock().SleptMs() - 100, 40u);
  EXPECT_EQ(view_.processed, 1);
  // Bit 2 of the high byte is cleared again when the write ends.
  EXPECT_EQ(wire_->high & 0x04, 0);  // back in command mode
}

TEST_F(PageWriteTest, StatusOneFailsTheWrite) {
  Prepare(kProgrammerSingle, 0);
  wire_->programmer.assign(264 + 6, 0x00);
  wire_->Answer({0x01, 0x00, '!'});
  // A status byte of 0x01 makes WritePage return false even though the whole 264-byte page was
  // clocked out.
  EXPECT_FALSE(prog().WritePage(0, 264, 0));
}

TEST_F(PageWriteTest, EightWayPageGoesAsTwoHalvesWithAHalfPageCount) {
  Prepare(kProgrammer8Way, 0);
  wire_->programmer.assign(256 + 6 + 256, 0x00);
  wire_->Answer({0x00, 0x00});
  EXPECT_TRUE(prog().WritePageInHalves(2, 256, 0));
  const Bytes& first = wire_->writes[2];
  ASSERT_EQ(first.size(), 256u + 9);
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 9),
            (Bytes{0x31, 0x05, 0x01, 'W', 0x00, 0x04, 0x00, 0x00, 0x01}));
  const Bytes& second = wire_->writes[3];
  ASSERT_EQ(second.size(), 256u + 3);
  // The second half is a bare 0x31 with length 0xFF 0x00, that is 255 + 1 = 256 data bytes, with
  // no command or address.
  EXPECT_EQ(Bytes(second.begin(), second.begin() + 4), (Bytes{0x31, 0xFF, 0x00, 0x00}));
  // After the open, 55 ms were slept in all, given as 15 and 40.
  EXPECT_EQ(clock_.clock().SleptMs() - 100, 15u + 40);
}

TEST_F(PageWriteTest, EightWayStatusBit6FailsTheWrite) {
  Prepare(kProgrammer8Way, 0);
  wire_->programmer.assign(256 + 6 + 256, 0x00);
  // 0x40 has only bit 6 set, and a status with that bit alone makes the write fail.
  wire_->Answer({0x40, 0x00});
  EXPECT_FALSE(prog().WritePageInHalves(0, 256, 0));
}

TEST_F(PageWriteTest, BlankPagesPastCodeAndRowAreSkippedUnlessTheWholeSlotIsErased) {
  // Limit for the portable programmer: 1024 + 256 + 1024 = 2304 bytes into the slot.
  struct Case {
    int32_t page_in_slot;
    uint8_t fill;
    bool erase_whole_slot;
    bool sent;
  } cases[] = {
      {2, 0xFF, false, true},   // 2048 bytes in: inside the limit
      {3, 0xFF, false, false},  // 3072 bytes in: past it, blank
      {3, 0x3F, false, false},  // 0x3F counts as blank too
      {3, 0x00, false, true},   // data
      {3, 0xFF, true, true},
  };
  for (const Case& c : cases) {
    // The slot starts at page 100 in every case, so page_in_slot × 1024 is the byte offset passed
    // to WritePage.
    Prepare(kProgrammerPortable, 100);
    for (uint32_t i = 0; i < 1024; ++i)
      image_.SetValue(static_cast<uint32_t>(c.page_in_slot) * 1024 + i, c.fill);
    prog().EraseWholeSlot = c.erase_whole_slot;
    wire_->Answer({0x00, 0x00, '!'});
    // WritePage returns true whether the page is sent or skipped; only the write count tells the
    // two apart.
    EXPECT_TRUE(prog().WritePage(100 + c.page_in_slot, 1024, c.page_in_slot * 1024));
    // The data frame is writes[2], so more than two writes means the page went out.
    const bool sent = wire_->writes.size() > 2;
    EXPECT_EQ(sent, c.sent) << c.page_in_slot << " " << int(c.fill);
  }
}

// The box text carries the label of the call that failed; status 18 has no text of its own and
// shows an empty box, and once ShowUsbErrors is cleared no box appears while the status still
// comes back.
TEST_F(WireTest, UsbErrorsAreReportedWithTheCallsLabel) {
  std::vector<std::string> boxes;
  usb().SetUsbErrorBox([&](const std::string& text) { boxes.push_back(text); });
  const std::pair<FtStatus, const char*> cases[] = {
      {FT_DEVICE_NOT_FOUND, "Open_USB_Device_By_Serial_Number - Device not found..."},
      {FT_DEVICE_NOT_OPENED_FOR_ERASE,
       "Open_USB_Device_By_Serial_Number Device not opened for erase..."},
      {FT_OTHER_ERROR, "Open_USB_Device_By_Serial_Number - Other error ..."},
      {18, ""},
  };
  for (auto [status, text] : cases) {
    wire_->open_status = status;
    EXPECT_EQ(usb().Open_USB_Device_By_Serial_Number("MTLA"), status);
    // boxes.back() needs a box on every pass while ShowUsbErrors is on, status 18 included.
    EXPECT_EQ(boxes.back(), text);
  }
  usb().ShowUsbErrors = false;
  boxes.clear();
  EXPECT_EQ(usb().Open_USB_Device_By_Serial_Number("MTLA"), 18u);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(WireTest, D2xxModuleKeepsItsDocumentedQuirks) {
  // A 60-character serial reaches the driver as its first 49 characters.
  usb().Open_USB_Device_By_Serial_Number(std::string(60, 'S'));
  EXPECT_EQ(wire_->last_open_serial, std::string(49, 'S'));

  usb().DeviceText = "before";
  // Index 5 is past the two listed devices; on this failure DeviceText keeps its earlier value.
  EXPECT_EQ(usb().GetFTDeviceDescription(5), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(usb().DeviceText, "before");

  // A one-byte read that brings nothing still counts one byte; the old byte stays.
  usb().RxBuffer[0] = 0x5C;
  wire_->fail_reads = true;
  // The recorder fails without setting the received count, and the failure status is still kept in
  // LastIoStatus.
  EXPECT_EQ(usb().ReadFTDevice(1), 1u);
  EXPECT_EQ(usb().RxBuffer[0], 0x5C);
  EXPECT_EQ(usb().LastIoStatus, FT_IO_ERROR);
}

}  // namespace
}  // namespace rizozu::testing
