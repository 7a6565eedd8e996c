// The programmer board behind the dongle: controller handshake and serial programming, the
// firmware's command protocol for each programmer type, busy answers, faults and kept state.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "Rig.h"
#include "firmware/DemoFirmware.h"
#include "image/FileLoader.h"
#include "image/Hexlist2.h"
#include "image/TempDir.h"
#include "support/ExpectFailure.h"

namespace rizozu::virt::testing {
namespace {

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  // The seed moves every byte of a page, so pages written from different seeds differ; seed 0
  // gives byte 1 the value 7.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Controller in reset

TEST(Handshake, EchoesOnlyOnceResetHasBeenHeldAndSettled) {
  Rig rig("single");
  rig.Open();  // the controller runs its firmware: nothing to echo
  EXPECT_FALSE(rig.ProgrammingEnable());
  // Holding reset is what makes the controller echo the enable.
  rig.EnterReset();
  EXPECT_TRUE(rig.ProgrammingEnable());
}

TEST(Handshake, ClockedTooSoonLosesStepUntilOneLooseClockPulse) {
  Rig rig("single");
  rig.Open();
  rig.ReleaseReset();
  // Reset is held again at once after the release, without time to settle.
  rig.HoldReset();
  EXPECT_FALSE(rig.ProgrammingEnable());
  // Waiting alone does not bring the controller back in step.
  platform::SleepMs(50);
  EXPECT_FALSE(rig.ProgrammingEnable());
  // One clock pulse outside any transfer does.
  rig.ClockPulse();
  EXPECT_TRUE(rig.ProgrammingEnable());
}

TEST(Handshake, ControllerIsReachedOnlyOnceTheLinkDrivesAcbus2LowInReset) {
  Rig rig("portable");
  rig.Open();  // ACBUS2 low already, but not driven so since the reset was taken
  rig.EnterReset();
  // This is the clocked-transfer prefix of RawAnswer below followed by the enable; the reply is
  // the four bytes clocked back.
  const Bytes enable = {0x31, 0x03, 0x00, 0xAC, 0x53, 0xFF, 0xFF};
  rig.Send(enable);
  // Before ACBUS2 is changed the controller is not reached, and every byte is 0xFF.
  EXPECT_EQ(rig.Take(4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  // Mask 0x04 of the high byte is ACBUS2.
  rig.ChangeHigh(0x04, true);
  rig.Send(enable);
  EXPECT_EQ(rig.Take(4)[2], 0xFF);
  EXPECT_TRUE(rig.ProgrammingEnable());  // as the link's ISP transfer holds the line
  // Reached until the reset is released, whatever ACBUS2 does meanwhile (the raw fuse reads).
  rig.Send({0x31, 0x03, 0x00, 0x30, 0xFF, 0x00, 0xFF});
  // A raw signature read, with no further change to ACBUS2, still gets the first signature byte
  // 0x1E.
  EXPECT_EQ(rig.Take(4)[3], 0x1E);
  rig.EnterReset();
  rig.Send(enable);
  EXPECT_EQ(rig.Take(4)[2], 0xFF);
}

TEST(Handshake, NoHandshakeFaultNeverEchoes) {
  Rig rig("single,fault=no-handshake");
  rig.Open();
  EXPECT_FALSE(rig.ProgrammingEnable());
  rig.ReleaseReset();
  platform::SleepMs(50);
  rig.HoldReset();
  platform::SleepMs(50);
  // Each attempt is followed by the loose clock pulse that brings a lagging controller back in
  // step in the test above; with this fault none of them helps.
  for (int attempt = 0; attempt < 34; ++attempt) {
    EXPECT_FALSE(rig.ProgrammingEnable());
    rig.ClockPulse();
  }
}

// The portable programmer's controller: 128 KiB flash in 256-byte pages, with an extended fuse.
class Controller : public ::testing::Test {
 protected:
  // Every test of this fixture starts with the controller held in reset and programming enabled,
  // and SetUp's assertion ends a test whose enable fails.
  Rig rig{"portable"};
  void SetUp() override {
    rig.Open();
    rig.EnterReset();
    ASSERT_TRUE(rig.ProgrammingEnable());
  }
  // This is the answer to a single instruction, taken from its fourth byte.
  uint8_t Answer(const Bytes& instruction) { return rig.Isp(instruction)[3]; }
  // The firmware update's fuse read: a raw clocked transfer without the ACBUS2 marker.
  uint8_t RawAnswer(const Bytes& instruction) {
    // 0x31, 0x03, 0x00 goes ahead of the four instruction bytes, and the 45 ms wait comes before
    // the four bytes back are taken.
    Bytes command = {0x31, 0x03, 0x00};
    command.insert(command.end(), instruction.begin(), instruction.end());
    rig.Send(command);
    platform::SleepMs(45);
    return rig.Take(4)[3];
  }
  void ChipErase() {
    // The erase is followed by 45 ms so that later instructions are not sent while it is busy.
    rig.Isp({0xAC, 0x80, 0xFF, 0xFF});
    platform::SleepMs(45);
  }
};

TEST_F(Controller, AnswersItsSignatureInOneTransfer) {
  // Three signature reads share one transfer, and each answer sits at its instruction's fourth
  // byte, offsets 3, 7 and 11.
  Bytes in = rig.Isp({0x30, 0xFF, 0, 0xFF, 0x30, 0xFF, 1, 0xFF, 0x30, 0xFF, 2, 0xFF});
  EXPECT_EQ((Bytes{in[3], in[7], in[11]}), (Bytes{0x1E, 0x97, 0x02}));
}

TEST(ControllerEnable, InstructionsBeforeProgrammingEnableAreIgnored) {
  Rig rig("single");
  rig.Open();
  rig.EnterReset();
  // Before the enable the signature read does not answer 0x1E; after it, the same read does.
  EXPECT_NE(rig.Isp({0x30, 0xFF, 0x00, 0xFF})[3], 0x1E);
  EXPECT_TRUE(rig.ProgrammingEnable());
  EXPECT_EQ(rig.Isp({0x30, 0xFF, 0x00, 0xFF})[3], 0x1E);
}

TEST_F(Controller, WritesAndReadsBackItsFuses) {
  // A fuse write keeps the controller busy: one instruction, then the wait, as the update does.
  for (const Bytes& write : {Bytes{0xAC, 0xA0, 0x00, 0x2F}, Bytes{0xAC, 0xA8, 0x00, 0xD9},
                             Bytes{0xAC, 0xA4, 0x00, 0xFD}}) {
    rig.Isp(write);
    platform::SleepMs(45);
  }
  // The reads go through RawAnswer, the update's own path, and rig.api->Fuses() confirms the high
  // fuse was stored.
  EXPECT_EQ(RawAnswer({0x50, 0x00, 0xFF, 0xFF}), 0x2F);
  EXPECT_EQ(RawAnswer({0x58, 0x08, 0xFF, 0xFF}), 0xD9);
  EXPECT_EQ(RawAnswer({0x50, 0x08, 0xFF, 0xFF}), 0xFD);
  EXPECT_EQ(rig.api->Fuses().high, 0xD9);
}

TEST_F(Controller, ChipEraseIsBusyForAWhileAndEmptiesTheFlash) {
  rig.Isp({0xAC, 0x80, 0xFF, 0xFF});
  // Bit 0 of the poll is the busy flag: it is set right after the erase and clear 45 ms later.
  EXPECT_EQ(Answer({0xF0, 0x00, 0x00, 0x00}) & 1, 1);
  platform::SleepMs(45);
  EXPECT_EQ(Answer({0xF0, 0x00, 0x00, 0x00}) & 1, 0);
  // Byte 0, and every byte of the flash, read 0xFF afterwards.
  EXPECT_EQ(Answer({0x20, 0x00, 0x00, 0xFF}), 0xFF);
  EXPECT_TRUE(std::all_of(rig.api->ControllerFlash().begin(), rig.api->ControllerFlash().end(),
                          [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(Controller, LoadedPageIsWrittenAtItsWordAddressAndReadsBack) {
  ChipErase();
  Bytes page = Pattern(256, 3);
  Bytes load;
  // A 256-byte page is 128 words. 0x40 loads word w's low byte and 0x48 its high byte, so page[2w]
  // and page[2w+1] land in word w of the page buffer.
  for (uint8_t w = 0; w < 128; ++w) {
    load.insert(load.end(), {0x40, 0xFF, w, page[2 * w], 0x48, 0xFF, w, page[2 * w + 1]});
  }
  load.insert(load.end(), {0x4C, 0x00, 0x80, 0xFF});  // word 0x80: the second page
  rig.Isp(load);
  platform::SleepMs(50);
  Bytes read;
  // These are reads of words 0x80 to 0xFF, low byte then high, so the fourth byte of read i
  // answers page[i].
  for (uint8_t w = 0; w < 128; ++w) {
    read.insert(read.end(), {0x20, 0x00, static_cast<uint8_t>(0x80 + w), 0xFF, 0x28, 0x00,
                             static_cast<uint8_t>(0x80 + w), 0xFF});
  }
  Bytes in = rig.Isp(read);
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(in[4 * i + 3], page[i]) << i;
  // The controller's flash holds the page from byte 256, twice the word address 0x80.
  EXPECT_EQ(rig.api->ControllerFlash()[256], page[0]);
}

TEST(ControllerVerify, VerifyFaultKeepsItsFlashByteWrongWheneverItsPageIsWritten) {
  Rig rig("single,fault=verify");
  rig.Open();
  rig.EnterReset();
  ASSERT_TRUE(rig.ProgrammingEnable());
  rig.Isp({0xAC, 0x80, 0xFF, 0xFF});
  platform::SleepMs(45);
  // Word 0 is loaded with 0x5A low and 0xA5 high, then the page at word 0 is written.
  rig.Isp({0x40, 0xFF, 0x00, 0x5A, 0x48, 0xFF, 0x00, 0xA5, 0x4C, 0x00, 0x00, 0xFF});
  platform::SleepMs(50);
  // The verify fault leaves the low byte wrong while the high byte is right.
  EXPECT_NE(rig.Isp({0x20, 0x00, 0x00, 0xFF})[3], 0x5A);
  EXPECT_EQ(rig.Isp({0x28, 0x00, 0x00, 0xFF})[3], 0xA5);
}

TEST(ControllerFirmware, AnEmptiedControllerRunsNothingAndAnswersNothing) {
  Rig rig("single");
  rig.Open();
  rig.EnterReset();
  ASSERT_TRUE(rig.ProgrammingEnable());
  rig.Isp({0xAC, 0x80, 0xFF, 0xFF});
  platform::SleepMs(45);
  // Leaving reset and powering up runs what the flash holds; after the erase that is nothing, so
  // every byte answered is 0xFF.
  rig.ReleaseReset();
  rig.PowerUp();
  EXPECT_EQ(rig.Command({'D'}, 1), (Bytes{0xFF}));
  EXPECT_EQ(rig.Command({'V'}, 3), (Bytes{0xFF, 0xFF, 0xFF}));
  EXPECT_FALSE(rig.api->FirmwareRunning());
}

// ---------------------------------------------------------------------------------------------
// The firmware's command protocol, for each programmer type

struct TypeCase {
  const char* choice;
  // The third byte of the answer to 'D'.
  uint8_t device;
  // The second byte of the answer to 'V'.
  uint8_t version;
  // The first byte of the answer to 'S'.
  uint8_t status;
  uint32_t page_size;
  uint32_t page_count;
  uint32_t shift;  // wire address = page << shift
  bool halves;     // pages written in two transfers with a half-page count
};

std::ostream& operator<<(std::ostream& out, const TypeCase& c) {
  // gtest prints each case by its choice text.
  return out << c.choice;
}

class EachType : public ::testing::TestWithParam<TypeCase> {
 protected:
  Rig rig{GetParam().choice};
  void SetUp() override { rig.Start(); }
  // The wire address is not page * page_size. For single (264 bytes, shift 9), page 5 is sent as
  // 2560, while its bytes start at 5 * 264 = 1320 in DataFlash.
  uint32_t AddressOf(uint32_t page) const { return page << GetParam().shift; }
  uint8_t* PageBytes(uint32_t page) {
    // This points into the board's data flash so a test can set or check a page directly, without
    // the command protocol; size_t{page} makes the product size_t.
    return rig.api->DataFlash().data() + size_t{page} * GetParam().page_size;
  }
};

TEST_P(EachType, HasTheGeometryOfItsDataFlash) {
  EXPECT_EQ(rig.api->Geometry().page_size, GetParam().page_size);
  EXPECT_EQ(rig.api->Geometry().page_count, GetParam().page_count);
  EXPECT_EQ(rig.api->DataFlash().size(), size_t{GetParam().page_size} * GetParam().page_count);
}

TEST_P(EachType, IdentifiesWithItsDataFlashAndVersion) {
  // 'D' answers '*', 0x1F, the device byte and 0x00; 'V' answers '*', the version and '!'.
  EXPECT_EQ(rig.Command({'D'}, 4), (Bytes{'*', 0x1F, GetParam().device, 0x00}));
  EXPECT_EQ(rig.Command({'V'}, 3), (Bytes{'*', GetParam().version, '!'}));
  // 'S' takes one more byte and answers the status byte, then '!'.
  EXPECT_EQ(rig.Command({'S', 0x00}, 2), (Bytes{GetParam().status, '!'}));
}

TEST_P(EachType, KeepsTheTagItIsGiven) {
  // 'n' takes the tag's two bytes, high first, and answers '!'; 'N' gives them back as its second
  // and third bytes.
  EXPECT_EQ(rig.Command({'n', 0x12, 0x34}, 1), (Bytes{'!'}));
  Bytes answer = rig.Command({'N'}, 4);
  EXPECT_EQ((Bytes{answer[1], answer[2]}), (Bytes{0x12, 0x34}));
  EXPECT_EQ(rig.api->Tag(), 0x1234);
}

TEST_P(EachType, AnswersCountCheckOnlyOnTheEightWay) {
  // Only the eight-way case writes pages in halves, and only it answers 'C' with '*'; the others
  // answer '?'.
  uint8_t expected = GetParam().halves ? '*' : '?';
  EXPECT_EQ(rig.Command({'C'}, 1)[0], expected);
}

TEST_P(EachType, WrittenPageLandsAtItsPlaceAndReadsBack) {
  // The first, a middle and the last page are tested, so both ends of the address range are
  // written.
  for (uint32_t page : {0u, 5u, GetParam().page_count - 1}) {
    Bytes data = Pattern(GetParam().page_size, static_cast<uint8_t>(page));
    uint8_t status = rig.WriteBlock(AddressOf(page), data, GetParam().halves);
    // Bit 0x40 of the status stays clear on a good write, for every type.
    EXPECT_EQ(status & 0x40, 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), PageBytes(page))) << page;
    bool ok = false;
    EXPECT_EQ(rig.ReadBlock(AddressOf(page), static_cast<uint16_t>(data.size()), ok), data);
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(rig.busy_seen, 0);  // the link's waits cover the board's work
}

TEST_P(EachType, ReadsTheSecondHalfOfAPageFromItsMiddle) {
  Bytes data = Pattern(GetParam().page_size, 9);
  std::copy(data.begin(), data.end(), PageBytes(12));
  // For single, page 12 is at 12 << 9 = 6144 on the wire, and its second half of 132 bytes is read
  // from 6276.
  uint32_t half = GetParam().page_size / 2;
  bool ok = false;
  EXPECT_EQ(rig.ReadBlock(AddressOf(12) + half, static_cast<uint16_t>(half), ok),
            Bytes(data.begin() + half, data.end()));
  EXPECT_TRUE(ok);
}

TEST_P(EachType, EraseStepClearsEightPagesFromItsAddress) {
  // The first four bytes of pages 7 to 16 are zeroed so that the erase's reach shows on both
  // sides.
  for (uint32_t page = 7; page <= 16; ++page) std::fill_n(PageBytes(page), 4, 0x00);
  // An erase at page 8 clears pages 8 to 15 and answers '!', while pages 7 and 16 keep their
  // zeros.
  EXPECT_EQ(rig.Erase(AddressOf(8)), '!');
  EXPECT_EQ(PageBytes(7)[0], 0x00);
  for (uint32_t page = 8; page < 16; ++page) EXPECT_EQ(PageBytes(page)[3], 0xFF) << page;
  EXPECT_EQ(PageBytes(16)[0], 0x00);
}

TEST_P(EachType, SendsItsDiagnosticBlock) {
  // 'x' followed by 0x00 and 0x02 asks for the diagnostic block, whose 512 bytes are then read one
  // at a time.
  for (uint8_t b : {uint8_t{'x'}, uint8_t{0x00}, uint8_t{0x02}}) rig.Exchange(b);
  Bytes block(512);
  for (int i = 511; i >= 0; --i) block[i] = rig.ReadRaw();  // last byte first
  EXPECT_EQ(rig.ReadRaw(), '!');
  // The block starts with four marker bytes and carries the version at offset 4 and the device
  // byte at offset 9.
  EXPECT_EQ((Bytes{block[0], block[1], block[2], block[3]}), (Bytes{'R', 'Z', 'D', 'G'}));
  EXPECT_EQ(block[4], GetParam().version);
  EXPECT_EQ(block[9], GetParam().device);
}

// The last case shows id= and version= overriding the portable's device byte and version; id is
// read as hexadecimal, so 38 gives 0x38.
INSTANTIATE_TEST_SUITE_P(
    Programmers, EachType,
    ::testing::Values(TypeCase{"single", 0x24, 0xC1, 0x9C, 264, 2048, 9, false},
                      TypeCase{"8way", 0x27, 0xC1, 0xB5, 512, 8192, 9, true},
                      TypeCase{"portable", 0x28, 0x82, 0xBD, 1024, 8192, 10, false},
                      TypeCase{"portable,id=38,version=0x90", 0x38, 0x90, 0xBD, 1024, 8192, 10,
                               false}));

TEST(Addressing, SinglePageNumbersBeyondTheChipWrapAsTheChipIgnoresHighBits) {
  Rig rig("single");
  rig.Start();
  Bytes page = Pattern(264, 1);
  std::copy(page.begin(), page.end(), rig.api->DataFlash().begin() + 2047 * 264);
  bool ok = false;
  // 65535 << 9 is 0x1FFFE00. Cut to 24 bits that is 0xFFFE00, page 32767, and the chip keeps only
  // the low bits of the page number, 32767 & 2047 = 2047, the last page.
  Bytes read = rig.ReadBlock(65535u << 9, 160, ok);  // cut to 24 bits on the wire
  EXPECT_TRUE(ok);
  EXPECT_EQ(read, Bytes(page.begin(), page.begin() + 160));
}

TEST(BinaryMode, EightWayOutsideBinaryModeSwitchesOnB) {
  Rig rig("8way,binary=0");
  rig.Start();
  // With binary=0, bit 0 of the status is clear; 'B' sets it and the board reports binary mode.
  EXPECT_EQ(rig.Command({'S', 0x00}, 2)[0] & 1, 0);
  EXPECT_EQ(rig.Command({'B'}, 1), (Bytes{'!'}));
  EXPECT_EQ(rig.Command({'S', 0x00}, 2)[0] & 1, 1);
  EXPECT_TRUE(rig.api->BinaryMode());
}

// ---------------------------------------------------------------------------------------------
// Busy answers

TEST(Busy, BusyKPutsKBusyBytesBeforeEveryAnswer) {
  Rig rig("single,busy=3");
  rig.Start();
  // busy=3 puts three busy bytes before the answer. rig.busy_seen counts them, and the answer
  // still comes whole.
  EXPECT_EQ(rig.Command({'D'}, 4), (Bytes{'*', 0x1F, 0x24, 0x00}));
  EXPECT_EQ(rig.busy_seen, 3);
}

TEST(Busy, AnAnswerAskedForTooSoonComesLateAfterTheBoardsWork) {
  Rig rig("8way");
  rig.Start();
  Bytes data = Pattern(512, 4);
  // The last argument 0 asks for the answer without the usual wait, so busy bytes come first; the
  // write still succeeds.
  EXPECT_EQ(rig.WriteBlock(3 << 9, data, true, 0) & 0x40, 0);
  EXPECT_GT(rig.busy_seen, 0);
  rig.busy_seen = 0;
  EXPECT_EQ(rig.Erase(0, 0), '!');
  EXPECT_GT(rig.busy_seen, 0);
  // The erase from address 0 spans pages 0 to 7, so it also clears page 3, written just before.
  EXPECT_EQ(rig.api->DataFlash()[3 * 512], 0xFF);
}

TEST(Busy, CommandSentWhileTheBoardWorksIsAnsweredAfterTheWork) {
  Rig rig("portable");
  rig.Start();
  // 'E' with a zero address starts an erase, and 'P' follows at once without waiting for it.
  for (uint8_t b : {uint8_t{'E'}, uint8_t{0}, uint8_t{0}, uint8_t{0}, uint8_t{'P'}}) {
    rig.Exchange(b);
  }
  // The 'D' sent while the board still works is answered whole once the work is done, after busy
  // bytes.
  EXPECT_EQ(rig.Command({'D'}, 4), (Bytes{'*', 0x1F, 0x28, 0x00}));
  EXPECT_GT(rig.busy_seen, 0);
}

TEST(Busy, EndlessBusyNeverEnds) {
  Rig rig("portable,fault=endless-busy");
  rig.Start();
  rig.Exchange('D', 0);
  // Even with 5000 passed as the wait, the reply is still the busy byte 0xFA.
  EXPECT_EQ(rig.Exchange(0xFF, 5000), 0xFA);
}

TEST(Busy, PageReadClockedBeforeItsWaitFailsAndTheNextOneWorks) {
  Rig rig("single");
  rig.Start();
  rig.api->DataFlash()[0] = 0x42;
  bool ok = true;
  // Read without waiting, every byte is the busy byte 0xFA and ok turns false; the same read with
  // its wait returns the flash byte.
  EXPECT_EQ(rig.ReadBlock(0, 4, ok, 0), (Bytes{0xFA, 0xFA, 0xFA, 0xFA}));
  EXPECT_FALSE(ok);
  EXPECT_EQ(rig.ReadBlock(0, 4, ok)[0], 0x42);
  EXPECT_TRUE(ok);
}

// ---------------------------------------------------------------------------------------------
// Faults on request

struct AnswerFault {
  // Each case holds the rig's choice, the command sent and the exact reply expected; the reply's
  // size is how many bytes are taken.
  const char* choice;
  Bytes command;
  Bytes answer;
};

std::ostream& operator<<(std::ostream& out, const AnswerFault& c) {
  return out << c.choice;
}

class FaultAnswer : public ::testing::TestWithParam<AnswerFault> {};

TEST_P(FaultAnswer, ChangesTheAnswer) {
  Rig rig(GetParam().choice);
  rig.Start();
  EXPECT_EQ(rig.Command(GetParam().command, GetParam().answer.size()), GetParam().answer);
}

// With no-firmware the board refuses 'D' with '?' but still answers 'V' with the version given;
// id=99 sets the device byte to 0x99.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultAnswer,
    ::testing::Values(AnswerFault{"single,fault=flat-battery", {'D'}, {0xFF, 0xFF}},
                      AnswerFault{"single,fault=no-firmware", {'D'}, {'?'}},
                      AnswerFault{"single,fault=no-firmware,version=0x85", {'V'}, {'*', 0x85, '!'}},
                      AnswerFault{"8way,fault=no-version", {'V'}, {0x00, 0x00, 0x00}},
                      AnswerFault{"8way,binary=0,fault=binary-refused", {'B'}, {'?'}},
                      AnswerFault{"8way,fault=no-c", {'C'}, {'?'}},
                      AnswerFault{"single,id=99", {'D'}, {'*', 0x1F, 0x99}}));

TEST(Faults, NoVersionFromTheNthRequestLetsTheEarlierOnesThrough) {
  // Requests are counted from 0: with @1 the first 'V' is answered and the second is not.
  Rig rig("portable,fault=no-version@1");
  rig.Start();
  EXPECT_EQ(rig.Command({'V'}, 3), (Bytes{'*', 0x82, '!'}));
  EXPECT_NE(rig.Command({'V'}, 3)[0], '*');
}

TEST(Faults, RefusedReadOmitsTheClosingMarkOnlyAtItsPage) {
  Rig rig("portable,fault=read@3");
  rig.Start();
  bool ok = true;
  // read@3 refuses only page 3 of the portable, at 3 << 10 on the wire; page 4 reads normally.
  rig.ReadBlock(3 << 10, 160, ok);
  EXPECT_FALSE(ok);
  rig.ReadBlock(4 << 10, 160, ok);
  EXPECT_TRUE(ok);
}

struct WriteFault {
  const char* choice;
  uint32_t shift;  // wire address = page << shift
  uint32_t page_size;
  bool halves;
  uint8_t failed_mask;  // status bits that tell the write failed
  // Status bits equal to this value under the mask mean the write failed: bit 0x40 on the
  // eight-way, a whole status of 0x01 on the others.
  uint8_t failed_value;
};

std::ostream& operator<<(std::ostream& out, const WriteFault& c) {
  return out << c.choice;
}

class FailedWrite : public ::testing::TestWithParam<WriteFault> {};

TEST_P(FailedWrite, ReportsItInTheStatusAndKeepsThePage) {
  const WriteFault& c = GetParam();
  Rig rig(c.choice);
  rig.Start();
  Bytes data = Pattern(c.page_size, 0);
  // Page 3 is written and page 4 refused; the refused page keeps its erased 0xFF where the data
  // would have put 7.
  EXPECT_NE(rig.WriteBlock(3 << c.shift, data, c.halves) & c.failed_mask, c.failed_value);
  EXPECT_EQ(rig.WriteBlock(4 << c.shift, data, c.halves) & c.failed_mask, c.failed_value);
  EXPECT_EQ(rig.api->DataFlash()[3 * c.page_size + 1], data[1]);
  EXPECT_EQ(rig.api->DataFlash()[4 * c.page_size + 1], 0xFF);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedWrite,
    ::testing::Values(WriteFault{"8way,fault=write@4", 9, 512, true, 0x40, 0x40},
                      WriteFault{"single,fault=write@4", 9, 264, false, 0xFF, 0x01},
                      WriteFault{"portable,fault=write@4", 10, 1024, false, 0xFF, 0x01}));

TEST(Faults, RefusedEraseStepIsNotAnsweredWithTheMark) {
  Rig rig("single,fault=erase@2");
  rig.Start();
  // Erase steps cover eight pages each, so erase@2 refuses the step at page 16 and lets the one at
  // page 8 through.
  EXPECT_EQ(rig.Erase(8 << 9), '!');
  EXPECT_NE(rig.Erase(16 << 9), '!');
}

TEST(Faults, SwappedProgrammerHasAnotherTagAndContentsNextTime) {
  Rig rig("portable,fault=swap");
  rig.Start();
  rig.Command({'D'}, 4);
  rig.Command({'n', 0x12, 0x34}, 1);
  rig.WriteBlock(0, Pattern(1024, 0));
  // With swap, closing and starting again gives another programmer: neither the tag 0x1234 nor the
  // written page is there.
  rig.Close();
  rig.Start();
  Bytes tag = rig.Command({'N'}, 4);
  EXPECT_NE((Bytes{tag[1], tag[2]}), (Bytes{0x12, 0x34}));
  EXPECT_EQ(rig.api->DataFlash()[1], 0xFF);
}

// ---------------------------------------------------------------------------------------------
// State kept between runs, and a start-up image

TEST(State, ProgrammerKeepsItsStateBetweenRuns) {
  const rizozu::test::TempDir temp;
  const std::string dir = temp.File("state");
  // The second rig below gives no version and still says binary=0, yet comes up with what the
  // first one kept.
  std::string choice = "8way,binary=0,version=0xC0,state=" + dir;
  Bytes data = Pattern(512, 5);
  {
    Rig rig(choice);
    rig.Start();
    rig.Command({'B'}, 1);
    rig.Command({'n', 0xBE, 0xEF}, 1);
    rig.WriteBlock(7 << 9, data, true);
    // A fuse changed directly on the board is kept as well.
    rig.api->Fuses().low = 0x11;
    rig.Close();
  }
  // The eight-way's data flash is 512 * 8192 bytes, so a file under 20000 bytes shows it is not
  // written out byte for byte.
  EXPECT_LT(std::filesystem::file_size(dir + "/programmer.state"), 20000u);
  Rig rig("8way,binary=0,state=" + dir);
  EXPECT_TRUE(rig.api->BinaryMode());
  EXPECT_EQ(rig.api->Tag(), 0xBEEF);
  EXPECT_EQ(rig.api->FirmwareVersion(), 0xC0);
  EXPECT_EQ(rig.api->Fuses().low, 0x11);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), rig.api->DataFlash().begin() + 7 * 512));
  // The controller's flash holds the demo firmware of the kept version.
  EXPECT_EQ(DemoFirmwareVersion(rig.api->ControllerFlash()), 0xC0);
}

TEST(State, FormatOneFileLoadsWithTheDemoFirmwareOfItsVersion) {
  const rizozu::test::TempDir temp;
  const std::string dir = temp.File("state");
  std::filesystem::create_directories(dir);
  // A format 1 head gives the settings as key=value lines, then '---' before the binary part.
  std::string head =
      "rizozu-virtual-programmer 1\ntype=single\nversion=C0\ntag=1234\nbinary=0\n"
      "fuses=2F 99 FF FF\ndataflash=0\ncontroller=1\n---\n";
  head.append(std::string("\x00\x00\x00\x00", 4));
  head.append(std::string(256, '\x0C'));  // the stand-in flash of that format
  {
    std::ofstream out(dir + "/programmer.state", std::ios::binary);
    out << head;
  }
  // Version, tag and low fuse come from the file, and the firmware running after Start answers 'V'
  // with that version.
  Rig rig("single,state=" + dir);
  EXPECT_EQ(rig.api->FirmwareVersion(), 0xC0);
  EXPECT_EQ(rig.api->Tag(), 0x1234);
  EXPECT_EQ(rig.api->Fuses().low, 0x2F);
  rig.Start();
  EXPECT_EQ(rig.Command({'V'}, 3), (Bytes{'*', 0xC0, '!'}));
}

TEST(State, UnknownFormatIsRefused) {
  const rizozu::test::TempDir temp;
  const std::string dir = temp.File("state");
  std::filesystem::create_directories(dir);
  {
    std::ofstream out(dir + "/programmer.state", std::ios::binary);
    out << "rizozu-virtual-programmer 9\ntype=single\n---\n";
  }
  // A state file of format 9 is refused with invalid_argument when the dongle is made.
  EXPECT_THROW(MakeVirtualDongle("single,state=" + dir), std::invalid_argument);
}

TEST(State, FolderOfAnotherTypeIsRefused) {
  const rizozu::test::TempDir temp;
  const std::string dir = temp.File("state");
  {
    Rig rig("single,state=" + dir);
    // One change gives SaveState something to write into the folder.
    rig.api->DataFlash()[0] = 0;
    EXPECT_TRUE(rig.api->SaveState());
  }
  // The folder was written by the single type, so opening it as portable is refused.
  EXPECT_THROW(MakeVirtualDongle("portable,state=" + dir), std::invalid_argument);
}

TEST(State, CloseFailsWhenAChangeCannotBeKept) {
  const rizozu::test::TempDir dir;
  // The state folder is placed under a regular file, so it cannot be created.
  rizozu::test::WriteFile(dir.File("file"), "not a folder");
  Rig rig("single,state=" + dir.File("file/state"));
  rig.Start();
  // Setting the tag gives the close a change it must save.
  rig.Command({'n', 0xBE, 0xEF}, 1);
  EXPECT_EQ(rig.api->Close(rig.handle), FT_IO_ERROR);
  EXPECT_EQ(rig.api->ErrorDetail(), "The virtual programmer's state could not be saved in " +
                                        dir.File("file/state") +
                                        "/programmer.state; its changes are lost.");
}

struct BadHead {
  const char* line;         // a line of a good head
  const char* replacement;  // what stands there instead
  const char* why;          // what the refusal says
};

TEST(State, FileThatCannotBeUsedIsRefusedSayingWhatIsWrong) {
  static constexpr char kGood[] =
      "rizozu-virtual-programmer 1\ntype=8way\nversion=C1\ntag=1234\nbinary=1\n"
      "fuses=FF D9 FF FF\ndataflash=0\ncontroller=0\n---\n";
  // Each value is tried out of range, malformed or absent. A version of 1FF needs more than one
  // byte and a tag of 12345 more than two; replacing "tag=1234\n" with nothing removes the whole
  // line.
  const BadHead cases[] = {
      {"version=C1", "version=1FF", "version 1FF is out of range"},
      {"version=C1", "version=FFFFFFFFFFFFFFFFFFFFFF",
       "version FFFFFFFFFFFFFFFFFFFFFF is out of range"},
      {"tag=1234", "tag=12345", "tag 12345 is out of range"},
      {"tag=1234", "tag=12G4", "tag is not a number: 12G4"},
      {"tag=1234\n", "", "tag is missing"},
      {"fuses=FF D9 FF FF", "fuses=FF 1D9 FF FF", "bad fuses: FF 1D9 FF FF"},
      {"dataflash=0", "dataflash=99999999999", "dataflash 99999999999 is out of range"},
      {"dataflash=0", "dataflash=", "dataflash is not a number: "},
  };
  const rizozu::test::TempDir dir;
  const std::string state = dir.File("state");
  std::filesystem::create_directory(state);
  for (const BadHead& c : cases) {
    std::string head = kGood;
    // Only the first occurrence of the line is replaced, and the same file is rewritten for each
    // case.
    head.replace(head.find(c.line), std::string_view(c.line).size(), c.replacement);
    rizozu::test::WriteFile(state + "/programmer.state", head);
    // The refusal must read exactly: the file's path, then the reason.
    EXPECT_FAILS_WITH(MakeVirtualDongle("8way,state=" + state), std::invalid_argument,
                      "virtual programmer state " + state + "/programmer.state: " + c.why);
  }
}

TEST(Image, FillsTheDataFlashFromAWholeUnitFile) {
  const rizozu::test::TempDir dir;
  const std::string file = dir.File("unit.prg");
  // This is a whole unit of the single type, 264 * 2048 bytes, with page 5 holding 0 to 255 and
  // then 0 to 7.
  THexList unit(264 * 2048);
  for (uint32_t j = 0; j < 264; ++j) unit.SetValue(5 * 264 + j, static_cast<uint8_t>(j));
  ASSERT_EQ(TFileLoader::SaveFile(file, unit, 1), 0);
  Rig rig("single,image=" + file);
  // Byte 263 of page 5 is 263 & 0xFF = 7.
  EXPECT_EQ(rig.api->DataFlash()[5 * 264 + 263], 263 & 0xFF);
  rig.Start();
  bool ok = false;
  // Read through the protocol at 5 << 9, page 5 starts with 0, 1, 2.
  EXPECT_EQ(rig.ReadBlock(5 << 9, 3, ok), (Bytes{0, 1, 2}));
  // A missing image file is refused when the dongle is made.
  EXPECT_THROW(MakeVirtualDongle("single,image=" + dir.File("missing.hex")), std::invalid_argument);
}

}  // namespace
}  // namespace rizozu::virt::testing
