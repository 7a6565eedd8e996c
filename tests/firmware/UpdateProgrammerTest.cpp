// The in-system firmware update: the exact instructions on the wire, and whole updates on the
// virtual programmer with every failure and what each leaves in the controller.
#include "firmware/updateProgrammer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ProgrammerSession.h"
#include "firmware/DemoFirmware.h"
#include "firmware/FirmwareFile.h"
#include "image/TempDir.h"
#include "link/WireRecorder.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "support/ExpectFailure.h"
#include "virtual/VirtualFtdiApi.h"

namespace rizozu {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::WireRecorder;

// Keeps every status text in the order shown; the tests compare the whole sequence.
class StatusView : public NullLinkView {
 public:
  void SetStatusText(const std::string& text) override { status.push_back(text); }
  std::vector<std::string> status;
};

// A program folder with the settings file and the two controllers' firmware files.
class ProgramFolder {
 public:
  // The firmware files are encoded from the demo lines at the same versions the settings name. The
  // program folder is set last, once all its files exist.
  ProgramFolder() {
    std::filesystem::create_directory(dir_.File("FirmWare"));
    Settings("$C1", "$82");
    Firmware("rivizizid.upd", EncodeFirmwareFile(0xC1, DemoFirmwareHexLines(0xC1)));
    Firmware("zaridari.upd", EncodeFirmwareFile(0x82, DemoFirmwareHexLines(0x82)));
    platform::SetProgramFolder(Path());
  }
  // The program folder is a process-wide setting, so it is reset when the object goes, and copying
  // is forbidden so that one copy cannot reset it while another is still in use.
  ~ProgramFolder() { platform::SetProgramFolder(""); }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  std::string Path() const { return dir_.File(""); }
  // FirmwarePath appends straight onto Path.
  std::string FirmwarePath(const std::string& name) const { return Path() + "FirmWare/" + name; }
  // The settings name the files with backslashes, while the failure messages below expect
  // FirmwarePath's forward-slash form, so the path must be turned into a file path when the
  // settings are read.
  void Settings(const std::string& single_version, const std::string& portable_version) {
    test::WriteFile(dir_.File("progsetting.ini"),
                    "[AppSetting]\r\nFirmwareMTL=FirmWare\\rivizizid.upd\r\n"
                    "FirmwareMTLMerro=FirmWare\\zaridari.upd\r\nSVERMTL=" +
                        single_version + "\r\nSVERMTLMERRO=" + portable_version + "\r\n");
  }
  void Firmware(const std::string& name, const std::string& text) {
    test::WriteFile(FirmwarePath(name), text);
  }

 private:
  test::TempDir dir_;
};

// ---------------------------------------------------------------------------------------------
// The instructions on the wire

class UpdateWire : public ::testing::Test {
 protected:
  // The recorder's raw pointer is kept because ownership moves into backend_. The writes made by
  // OpenDongle are cleared and the virtual sleep is sampled last, so each test sees only its own
  // instructions and waits.
  void SetUp() override {
    auto recorder = std::make_unique<WireRecorder>();
    wire_ = recorder.get();
    backend_ = std::move(recorder);
    update_ = std::make_unique<TUpdateProg>(view_, data_, backend_.get());
    update_->OpenDongle();
    update_->SpeedIndex = 1;
    wire_->writes.clear();
    opened_at_ = clock_.clock().SleptMs();
  }
  // The waits since the dongle was opened.
  uint64_t Slept() { return clock_.clock().SleptMs() - opened_at_; }
  // The four answers an IspTransfer of one instruction clocks in, the last being `answer`.
  void Answers(std::initializer_list<uint8_t> answers) {
    // Each answer is queued as four bytes, with `answer` last.
    for (uint8_t answer : answers) wire_->Answer({0x00, 0x00, 0x00, answer});
  }
  // An IspTransfer: ACBUS2 low around the transfer (ACBUS0 and ACBUS1 stay high).
  static std::vector<Bytes> Isp(const Bytes& instructions) {
    // The length field is the instruction count minus one, low byte first; four instruction bytes
    // give 0x03, 0x00. Of the two pin writes, 0x03 has bit 2 clear and 0x07 has it set.
    Bytes transfer = {0x31, static_cast<uint8_t>((instructions.size() - 1) & 0xFF),
                      static_cast<uint8_t>((instructions.size() - 1) >> 8)};
    transfer.insert(transfer.end(), instructions.begin(), instructions.end());
    return {{0x83}, {0x82, 0x03, 0x0F}, transfer, {0x83}, {0x82, 0x07, 0x0F}};
  }
  // Adds the writes of `more` after those already in `to`, keeping their order.
  static void Append(std::vector<Bytes>& to, const std::vector<Bytes>& more) {
    to.insert(to.end(), more.begin(), more.end());
  }

  // The virtual clock counts the waits instead of sleeping, so Slept returns whole milliseconds
  // that can be compared exactly.
  platform::ScopedVirtualClock clock_;
  StatusView view_;
  TData data_;
  std::unique_ptr<FtdiApi> backend_;
  WireRecorder* wire_ = nullptr;
  // Declared after backend_, so it is destroyed before the recorder it writes to.
  std::unique_ptr<TUpdateProg> update_;
  uint64_t opened_at_ = 0;
};

// Each signature byte is the last answer byte of one read at addresses 0, 1 and 2, and the three
// bytes are joined as upper-case hex.
TEST_F(UpdateWire, SignatureIsThreeReadsAtTheSlowClockAndNamesTheController) {
  Answers({0x1E, 0x97, 0x02});
  EXPECT_EQ(update_->ReadSignature(), "1E9702");
  std::vector<Bytes> expected = Isp({0x30, 0xFF, 0x00, 0xFF});
  Append(expected, Isp({0x30, 0xFF, 0x01, 0xFF}));
  Append(expected, Isp({0x30, 0xFF, 0x02, 0xFF}));
  EXPECT_EQ(wire_->writes, expected);
  EXPECT_EQ(update_->ClockDivisor, 23u);  // back to the working speed
}

// The two erases together wait 90 ms.
TEST_F(UpdateWire, ChipEraseIsSentTwiceWithItsWaits) {
  update_->ChipErase();
  std::vector<Bytes> expected = Isp({0xAC, 0x80, 0xFF, 0xFF});
  Append(expected, Isp({0xAC, 0x80, 0xFF, 0xFF}));
  EXPECT_EQ(wire_->writes, expected);
  EXPECT_EQ(Slept(), 90u);
}

// `extended` selects the controller that also has an extended fuse, and it decides the expected
// high value: 0x99 with an extended fuse and 0xD9 without.
struct FuseCase {
  const char* name;
  bool extended;
  uint8_t low, high;  // as the controller answers them
  bool written;
};

class ProgramFuses : public UpdateWire, public ::testing::WithParamInterface<FuseCase> {};

// The low fuse is read first. The high fuse is read only when the low one already matches 0x2F;
// otherwise the fuses are written at once. For example, FactoryLow128K makes one read (45 ms) and
// three writes (90 + 45 ms), 180 ms in all. AlreadySet8K makes two reads and no writes, 90 ms.
TEST_P(ProgramFuses, ReadsThemRawAndWritesOnlyWhatDiffers) {
  const FuseCase& c = GetParam();
  wire_->Answer({0x00, 0x00, 0x00, c.low});
  if (c.low == 0x2F) wire_->Answer({0x00, 0x00, 0x00, c.high});
  EXPECT_EQ(update_->ProgramFuses(c.extended), c.written);
  // The reads leave ACBUS2 alone: one write, the wait, then the four bytes clocked in.
  std::vector<Bytes> expected = {{0x31, 0x03, 0x00, 0x50, 0x00, 0xFF, 0xFF}};
  if (c.low == 0x2F) expected.push_back({0x31, 0x03, 0x00, 0x58, 0x08, 0xFF, 0xFF});
  // Each read waits 45 ms.
  uint64_t waits = 45 * expected.size();
  if (c.written) {
    Append(expected, Isp({0xAC, 0xA0, 0x00, 0x2F}));
    // The high fuse written depends on the controller: 0x99 with an extended fuse, 0xD9 without.
    Append(expected, Isp({0xAC, 0xA8, 0x00, static_cast<uint8_t>(c.extended ? 0x99 : 0xD9)}));
    waits += 90;
    if (c.extended) {
      Append(expected, Isp({0xAC, 0xA4, 0x00, 0xFF}));
      waits += 45;
    }
  }
  EXPECT_EQ(wire_->writes, expected);
  EXPECT_EQ(Slept(), waits);
  // Left at the slow clock when nothing was written.
  EXPECT_EQ(update_->ClockDivisor, c.written ? 23u : 544u);
}

// WrongHigh8K answers the value the 128K controller wants, and WrongHigh128K answers the 8K one's,
// so a mix-up of the two values would be caught.
INSTANTIATE_TEST_SUITE_P(Controllers, ProgramFuses,
                         ::testing::Values(FuseCase{"AlreadySet128K", true, 0x2F, 0x99, false},
                                           FuseCase{"AlreadySet8K", false, 0x2F, 0xD9, false},
                                           FuseCase{"FactoryLow128K", true, 0xE1, 0x99, true},
                                           FuseCase{"WrongHigh8K", false, 0x2F, 0x99, true},
                                           FuseCase{"WrongHigh128K", true, 0x2F, 0xD9, true}),
                         [](const ::testing::TestParamInfo<FuseCase>& p) {
                           // The case names become the test names.
                           return std::string(p.param.name);
                         });

// Byte address 3 * 64 + 0x1000 = 0x10C0 is word 0x860. The transfer holds 32 words, each loaded by
// two 4-byte instructions (256 bytes), plus the 4-byte page write: 260 bytes, so the length field
// is 0x0103. The last load is word 0x1F in the page, carrying page[63] = 64. The page write waits
// 50 ms.
TEST_F(UpdateWire, PageIsLoadedWordByWordAndWrittenInOneTransfer) {
  update_->AvrPageSize = 64;
  update_->AvrFlashSize = 0x2000;
  Bytes page(64);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i + 1);
  update_->WriteFlashPage(page.data(), 3 * 64 + 0x1000);
  // One page is one Isp framing: two pin writes on each side of the single transfer.
  ASSERT_EQ(wire_->writes.size(), 5u);
  const Bytes& transfer = wire_->writes[2];
  ASSERT_EQ(transfer.size(), 3u + 4 * 64 + 4);  // 260 bytes clocked
  EXPECT_EQ((Bytes{transfer[0], transfer[1], transfer[2]}), (Bytes{0x31, 0x03, 0x01}));
  EXPECT_EQ((Bytes(transfer.begin() + 3, transfer.begin() + 11)),
            (Bytes{0x40, 0xFF, 0x00, 0x01, 0x48, 0xFF, 0x00, 0x02}));
  EXPECT_EQ((Bytes(transfer.end() - 8, transfer.end() - 4)), (Bytes{0x48, 0xFF, 0x1F, 64}));
  // Word address 0x860, with the word-in-page bits cleared.
  EXPECT_EQ((Bytes(transfer.end() - 4, transfer.end())), (Bytes{0x4C, 0x08, 0x60, 0xFF}));
  EXPECT_EQ(Slept(), 50u);
}

// Three reads make twelve bytes, so the length field is 0x0B. Byte 0x1FFFD is the high byte of
// word 0xFFFE (0x28), 0x1FFFE is the low byte of word 0xFFFF (0x20) and 0x1FFFF is its high byte
// (0x28). Each answer's last byte is stored at its own address in the image.
TEST_F(UpdateWire, FlashBlockIsReadInOneTransferIntoTheImageAtItsAddresses) {
  wire_->Answer({0, 0, 0, 0xA1, 0, 0, 0, 0xB2, 0, 0, 0, 0xC3});
  THexList image(0x20000);
  update_->ReadFlashBlock(0x1FFFD, image, 3);
  ASSERT_EQ(wire_->writes.size(), 5u);
  EXPECT_EQ(wire_->writes[2], (Bytes{0x31, 0x0B, 0x00, 0x28, 0xFF, 0xFE, 0xFF, 0x20, 0xFF, 0xFF,
                                     0xFF, 0x28, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ((Bytes{image.GetValue(0x1FFFD), image.GetValue(0x1FFFE), image.GetValue(0x1FFFF)}),
            (Bytes{0xA1, 0xB2, 0xC3}));
}

// 0x2000 / 64 gives 128 pages of 263 bytes each. Progress runs from 0 to 127 out of 128, and each
// page waits 50 ms, even when the page is all 0xFF.
TEST_F(UpdateWire, WholeFlashIsWrittenPageByPageEvenWhereBlank) {
  update_->AvrPageSize = 64;
  update_->AvrFlashSize = 0x2000;
  THexList image(0x2000);  // all 0xFF
  std::vector<std::pair<int32_t, int32_t>> progress;
  update_->SetProgressCallback([&](int32_t p, int32_t m) { progress.emplace_back(p, m); });
  update_->WriteFlash(image);
  const size_t transfers = static_cast<size_t>(
      std::count_if(wire_->writes.begin(), wire_->writes.end(),
                    [](const Bytes& w) { return w.size() == 263 && w[0] == 0x31; }));
  EXPECT_EQ(transfers, 128u);
  EXPECT_EQ(progress.front(), (std::pair<int32_t, int32_t>{0, 128}));
  EXPECT_EQ(progress.back(), (std::pair<int32_t, int32_t>{127, 128}));
  EXPECT_EQ(Slept(), 128u * 50);
}

// 64 blocks over 0x2000 bytes is 128 bytes per block, so each read transfer is 3 + 4 * 128 = 515
// bytes.
TEST_F(UpdateWire, VerifyReadsSixtyFourBlocksAndCountsEachDifferingByte) {
  update_->AvrPageSize = 64;
  update_->AvrFlashSize = 0x2000;
  THexList image(0x2000);
  // Address 5 reads back 0x00 instead of 0xFF; the recorder answers 0xFF for everything else.
  wire_->programmer.assign(4 * 5 + 3, 0xFF);
  wire_->Answer({0x00});
  // The thread's nice value is taken before verifying, so any change made during verification must
  // be undone on the failing path too.
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  EXPECT_FAILS_WITH(update_->VerifyFlash(image), EISPException1,
                    "Flash Failed Verify - 1 errors found : Check Setup button for options");
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), nice);  // put back first
  const size_t reads = static_cast<size_t>(
      std::count_if(wire_->writes.begin(), wire_->writes.end(),
                    [](const Bytes& w) { return w.size() == 3 + 512 && w[0] == 0x31; }));
  EXPECT_EQ(reads, 64u);
  wire_->writes.clear();
  // With the queue cleared, every read answers 0xFF, matching the blank image, so this call must
  // not throw.
  update_->VerifyFlash(image);  // every byte as written
}

// The second start gets one more enable answer queued than the first.
TEST_F(UpdateWire, ControllerThatKeepsEchoingGetsExactlyOneMoreStart) {
  // Every instruction comes back as sent: the enable shows 0x53, the signature 00 01 02.
  for (int start = 0; start < 2; ++start) {
    wire_->Answer({0x00, 0xAC, 0x53, 0xFF});
    if (start == 1) wire_->Answer({0x00, 0xAC, 0x53, 0xFF});
    for (uint8_t i = 0; i < 3; ++i) wire_->Answer({0x00, 0x30, 0xFF, i});
  }
  EXPECT_FAILS_WITH(update_->UpdateFirmware(""), EISPException1,
                    "Unable to read correct device signature\rClosing...");
  const Bytes first_read = {0x31, 0x03, 0x00, 0x30, 0xFF, 0x00, 0xFF};
  // The first signature read appears exactly twice: one extra start and no more.
  EXPECT_EQ(std::count(wire_->writes.begin(), wire_->writes.end(), first_read), 2);
  // The extra start lets the controller out of reset once: the handshake without update mode.
  const Bytes release = {0x80, 0x32, 0x33};
  EXPECT_GE(std::count(wire_->writes.begin(), wire_->writes.end(), release), 1);
  EXPECT_FALSE(update_->UpdateMode);
  // The failure comes before "Opening Hardware", so only the first status text is shown.
  EXPECT_EQ(view_.status, (std::vector<std::string>{"Programming... New Configuration File"}));
}

// ---------------------------------------------------------------------------------------------
// Whole updates on the virtual programmer

const std::vector<std::string> kStatusTexts(uint8_t version) {
  // Three characters: two upper-case digits and the terminator. The list is every status text of a
  // successful update in order, and failures compare a prefix of it.
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", version);
  return {"Programming... New Configuration File",
          std::string("Updating programmer... Opening Hardware\rNew Firmware version is 0x") + hex,
          "Updating programmer... Erasing Firmware File",
          "Updating programmer... Programming Fuses",
          "Updating programmer... Programming Firmware File",
          "Updating programmer... Verifying Firmware File",
          "Updating programmer... Closing Hardware",
          "Programming... Completed!",
          "Now reading Programmer"};
}

// Attach builds a virtual programmer from its spec and hands it to a new session, which owns it;
// device_ only observes. The session is declared last, so it is destroyed before the folder and
// the clock.
class VirtualUpdate : public ::testing::Test {
 protected:
  virt::VirtualFtdiApi& Attach(const std::string& spec) {
    auto device = virt::MakeVirtualFtdiApi(spec);
    device_ = device.get();
    session_ = std::make_unique<ProgrammerSession>(view_, data_, std::move(device));
    return *device_;
  }
  // Blank means every flash byte is 0xFF.
  bool ControllerBlank() const {
    const std::vector<uint8_t>& flash = device_->ControllerFlash();
    return std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; });
  }

  platform::ScopedVirtualClock clock_;
  ProgramFolder folder_;
  StatusView view_;
  TData data_;
  virt::VirtualFtdiApi* device_ = nullptr;  // owned by the session
  std::unique_ptr<ProgrammerSession> session_;
};

struct NeedCase {
  const char* name;
  const char* spec;
  const char* why;
  uint8_t version;
};

class ProgrammerNeedingFirmware : public VirtualUpdate,
                                  public ::testing::WithParamInterface<NeedCase> {};

// Identify must fail with the reason before the update. The progress callback records each maximum
// once, in order: 512 or 128 pages, 64 verify blocks, then the flash size in bytes. After the
// update, Identify succeeds and the link is left closed.
TEST_P(ProgrammerNeedingFirmware, IdentifiesAfterTheUpdate) {
  const NeedCase& c = GetParam();
  Attach(c.spec);
  EXPECT_FAILS_WITH(session_->Identify(), EFirmwareUpdate, c.why);
  session_->Close();
  std::vector<int32_t> maxima;
  EXPECT_EQ(session_->UpdateFirmware(folder_.Path(),
                                     [&](int32_t, int32_t maximum) {
                                       if (maxima.empty() || maxima.back() != maximum)
                                         maxima.push_back(maximum);
                                     }),
            0);
  EXPECT_EQ(view_.status, kStatusTexts(c.version));
  EXPECT_FALSE(session_->Prog().LinkOpen);
  EXPECT_EQ(device_->FirmwareVersion(), c.version);
  session_->Identify();
  EXPECT_EQ(session_->Geometry().ExpectedFirmwareVersion, c.version);
  // Pages written, then the read-back by blocks and by address.
  const int32_t pages = c.version == 0x82 ? 512 : 128;
  EXPECT_EQ(maxima, (std::vector<int32_t>{pages, 64, c.version == 0x82 ? 0x20000 : 0x2000}));
}

// Missing firmware gives no "Press OK" line. The 8-way and single programmers both take the 0xC1
// file, and the portable one takes 0x82.
INSTANTIATE_TEST_SUITE_P(
    Programmers, ProgrammerNeedingFirmware,
    ::testing::Values(NeedCase{"Missing", "single,fault=no-firmware",
                               "Programmer Needs Firmware update", 0xC1},
                      NeedCase{"Outdated8Way", "8way,version=0x70",
                               "Programmer Needs Firmware update\rPress OK to Update", 0xC1},
                      NeedCase{"OutdatedPortable", "portable,version=0x7F",
                               "Programmer Needs Firmware update\rPress OK to Update", 0x82}),
    [](const ::testing::TestParamInfo<NeedCase>& p) { return std::string(p.param.name); });

// The restart after the echoed session adds no status text, so the sequence is the same as a
// first-time success.
TEST_F(VirtualUpdate, ControllerEchoingItsFirstSessionIsStartedAgainAndUpdated) {
  Attach("portable,fault=echo-once,version=0x7F");
  EXPECT_EQ(session_->UpdateFirmware(""), 0);
  EXPECT_EQ(view_.status, kStatusTexts(0x82));
  EXPECT_EQ(device_->FirmwareVersion(), 0x82);
}

// The first update sets the fuses. The second must be quicker by more than the three fuse writes
// and the reset handshake.
TEST_F(VirtualUpdate, FusesAlreadySetAreLeftAsTheyAre) {
  Attach("portable");
  session_->UpdateFirmware("");
  EXPECT_EQ(device_->Fuses().low, 0x2F);
  EXPECT_EQ(device_->Fuses().high, 0x99);
  EXPECT_EQ(device_->Fuses().extended, 0xFF);
  const uint64_t first = clock_.clock().SleptMs();
  session_->UpdateFirmware("");
  // No fuse writes (3 x 45 ms) and no extra reset with its handshake (at least 1 s).
  EXPECT_LT(clock_.clock().SleptMs() - first, first - 3 * 45 - 1000);
}

// A failure and what it leaves: the controller's firmware untouched, or erased.
struct FailureCase {
  const char* name;
  const char* spec;
  std::function<void(ProgramFolder&)> prepare;
  std::function<std::string(const ProgramFolder&)> message;
  size_t status_texts;  // shown before the failure
  bool erased;
};

class UpdateFailure : public VirtualUpdate, public ::testing::WithParamInterface<FailureCase> {};

// The flash is sampled before `prepare` runs. Every case uses a single programmer, so the prefix
// comes from the 0xC1 texts. Whatever fails, the controller must not be left in reset.
TEST_P(UpdateFailure, EndsWithItsMessage) {
  const FailureCase& c = GetParam();
  Attach(c.spec);
  const std::vector<uint8_t> before = device_->ControllerFlash();
  if (c.prepare) c.prepare(folder_);
  EXPECT_FAILS_WITH(session_->UpdateFirmware(""), EISPException1, c.message(folder_));
  const std::vector<std::string> all = kStatusTexts(0xC1);
  EXPECT_EQ(view_.status, std::vector<std::string>(all.begin(), all.begin() + c.status_texts));
  if (c.erased) {
    EXPECT_TRUE(ControllerBlank());
    EXPECT_EQ(device_->FirmwareVersion(), 0xFF);
  } else {
    EXPECT_EQ(device_->ControllerFlash(), before);
  }
  EXPECT_FALSE(device_->ControllerInReset());
}

// Every case up to ImageBeyondTheFlash stops after the first status text and leaves the flash as
// it was. Only the failed verify comes after "Verifying", with the flash erased and the version
// read as 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Failures, UpdateFailure,
    ::testing::Values(
        FailureCase{"NoHandshake", "single,fault=no-handshake", nullptr,
                    [](const ProgramFolder&) -> std::string { return "Unable to enter ISP Mode"; },
                    1, false},
        FailureCase{"SignatureNotOfTheController", "single,fault=wrong-signature", nullptr,
                    [](const ProgramFolder&) -> std::string {
                      return "Unable to read correct device signature\rClosing...";
                    },
                    1, false},
        FailureCase{
            "FileMissing", "single",
            [](ProgramFolder& f) { std::filesystem::remove(f.FirmwarePath("rivizizid.upd")); },
            [](const ProgramFolder& f) {
              return "Firmware file not found\r" + f.FirmwarePath("rivizizid.upd") + "\rClosing...";
            },
            1, false},
        FailureCase{"FileCorrupted", "single",
                    [](ProgramFolder& f) {
                      std::string text = EncodeFirmwareFile(0xC1, DemoFirmwareHexLines(0xC1));
                      // text.size() - 3 is the last digit of the last record, just before its CR
                      // LF, so only the digest check catches the change.
                      text[text.size() - 3] = text[text.size() - 3] == 'A' ? 'B' : 'A';
                      f.Firmware("rivizizid.upd", text);
                    },
                    [](const ProgramFolder& f) {
                      return "Firmware file Corrupted\r" + f.FirmwarePath("rivizizid.upd") +
                             "\rClosing...";
                    },
                    1, false},
        FailureCase{"FileOfAnotherVersion", "single",
                    [](ProgramFolder& f) { f.Settings("$C2", "$82"); },
                    [](const ProgramFolder&) -> std::string {
                      return "Firmware File version is incorrect\rClosing...";
                    },
                    1, false},
        FailureCase{"ImageBeyondTheFlash", "single",
                    [](ProgramFolder& f) {
                      // One byte at 0x2000, just past the 8 KiB controller's flash.
                      f.Firmware("rivizizid.upd",
                                 EncodeFirmwareFile(
                                     0xC1, {":020000040000FA", ":0120000000DF", ":00000001FF"}));
                    },
                    [](const ProgramFolder& f) {
                      return "Firmware file does not fit the programmer's controller\r" +
                             f.FirmwarePath("rivizizid.upd") + "\rClosing...";
                    },
                    1, false},
        FailureCase{"VerifyFails", "single,fault=verify@4097", nullptr,
                    [](const ProgramFolder&) -> std::string {
                      return "Firmware Update failed - try again or contact Lorvi Support";
                    },
                    6, true}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

// After a failed verify, the erased controller gives no answers, and Identify reports the
// programmer as not communicating.
TEST_F(VirtualUpdate, ControllerErasedAfterAFailedVerifyAnswersNothing) {
  Attach("single,fault=verify");
  EXPECT_THROW(session_->UpdateFirmware(""), EISPException1);
  // Nothing runs in an erased controller: the programmer does not answer at all.
  EXPECT_FAILS_WITH(session_->Identify(), EISPException1,
                    "Programmer not Communicating\rCheck Battery");
}

// The enable succeeds (0x53), but the signature 1E950F matches no known controller. No chip-erase
// instruction reaches the wire, and update mode stays off.
TEST(UpdateSelection, UnknownControllerOfTheFamilyFailsBeforeErasing) {
  platform::ScopedVirtualClock clock;
  StatusView view;
  TData data;
  auto recorder = std::make_unique<WireRecorder>();
  WireRecorder& wire = *recorder;
  // The recorder's unique_ptr outlives `update`, which only holds its pointer.
  TUpdateProg update(view, data, recorder.get());
  wire.Answer({0x00, 0xAC, 0x53, 0x00});
  for (uint8_t b : Bytes{0x1E, 0x95, 0x0F}) wire.Answer({0x00, 0x00, 0x00, b});
  EXPECT_FAILS_WITH(update.UpdateFirmware(""), EISPException1,
                    "Unknown programmer controller signature 1E950F\rClosing...");
  const Bytes erase = {0x31, 0x03, 0x00, 0xAC, 0x80, 0xFF, 0xFF};
  EXPECT_EQ(std::count(wire.writes.begin(), wire.writes.end(), erase), 0);
  EXPECT_FALSE(update.UpdateMode);
}

}  // namespace
}  // namespace rizozu
