// The dongle as the link sees it: enumeration, open rules and the MPSSE engine.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "Rig.h"
#include "support/ExpectFailure.h"

namespace rizozu::virt::testing {
namespace {

struct Listed {
  std::string description;
  std::string serial;
};

// Asks for the count first, then reads each index's description and serial into zeroed buffers.
// The count starts at 99, so if ListDeviceCount left it unset, the loop would query 99 indices and
// the caller's size check would fail.
std::vector<Listed> ListAll(FtdiApi& api) {
  uint32_t count = 99;
  EXPECT_EQ(api.ListDeviceCount(count), FT_OK);
  std::vector<Listed> devices;
  for (uint32_t i = 0; i < count; ++i) {
    char description[kDescriptionBufferSize] = {};
    char serial[kSerialBufferSize] = {};
    EXPECT_EQ(api.ListDeviceDescription(i, description), FT_OK);
    EXPECT_EQ(api.ListDeviceSerial(i, serial), FT_OK);
    devices.push_back({description, serial});
  }
  return devices;
}

// The choice string goes to MakeVirtualDongle. The devices are the expected (description, serial)
// pairs in index order. open_mtla is the status that opening serial "MTLA" must return.
struct EnumerationCase {
  const char* choice;
  std::vector<std::pair<std::string, std::string>> devices;
  FtStatus open_mtla;
};

class Enumeration : public ::testing::TestWithParam<EnumerationCase> {};

// The size is asserted before the loop, so the element-by-element comparison never indexes past
// the expected list.
TEST_P(Enumeration, ListsTheDevicesAndOpensOnlyMtla) {
  auto api = MakeVirtualDongle(GetParam().choice);
  std::vector<Listed> listed = ListAll(*api);
  ASSERT_EQ(listed.size(), GetParam().devices.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].description, GetParam().devices[i].first);
    EXPECT_EQ(listed[i].serial, GetParam().devices[i].second);
  }
  FtHandle handle = 0;
  EXPECT_EQ(api->OpenBySerial("MTLA", handle), GetParam().open_mtla);
}

// A healthy "single" dongle lists two channels, serials MTLA and MTLB. no-usb lists nothing;
// no-dongle lists only an unrelated adapter; wrong-serial keeps the descriptions but changes the
// serials. In all three fault cases, opening MTLA is not found.
INSTANTIATE_TEST_SUITE_P(
    Faults, Enumeration,
    ::testing::Values(
        EnumerationCase{"single", {{"Dual RS232 A", "MTLA"}, {"Dual RS232 B", "MTLB"}}, FT_OK},
        EnumerationCase{"8way,fault=no-usb", {}, FT_DEVICE_NOT_FOUND},
        EnumerationCase{
            "portable,fault=no-dongle", {{"FT232R USB UART", "A50285BI"}}, FT_DEVICE_NOT_FOUND},
        EnumerationCase{"single,fault=wrong-serial",
                        {{"Dual RS232 A", "FTX7QA"}, {"Dual RS232 B", "FTX7QB"}},
                        FT_DEVICE_NOT_FOUND}));

// "single" lists indices 0 and 1, so 2 is the first index past the end. The buffer is filled with
// 'x' to show that a failing query writes nothing into it.
TEST(Dongle, QueryPastTheLastIndexIsNotFoundAndLeavesTheBuffer) {
  auto api = MakeVirtualDongle("single");
  char buffer[kDescriptionBufferSize];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(api->ListDeviceDescription(2, buffer), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(api->ListDeviceSerial(7, buffer), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(buffer[0], 'x');
}

// Each channel opens under its own serial with a distinct handle. Opening an open channel again is
// FT_DEVICE_NOT_OPENED, while "MTL" is not found, so a prefix of a serial does not match. After
// Close, MTLA opens again.
TEST(Dongle, OpenFollowsTheSerialAndRefusesAChannelInUse) {
  auto api = MakeVirtualDongle("single");
  FtHandle a = 0, b = 0, again = 0;
  EXPECT_EQ(api->OpenBySerial("MTLA", a), FT_OK);
  EXPECT_EQ(api->OpenBySerial("MTLB", b), FT_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(api->OpenBySerial("MTLA", again), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(api->OpenBySerial("MTL", again), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(api->Close(a), FT_OK);
  EXPECT_EQ(api->OpenBySerial("MTLA", again), FT_OK);
}

// A closed handle fails like 0 and like 12345, which was never issued. Every call is checked on
// all three, including a second Close of the closed handle.
TEST(Dongle, EveryCallOnAClosedOrUnknownHandleIsAnInvalidHandle) {
  auto api = MakeVirtualDongle("single");
  FtHandle handle = 0;
  ASSERT_EQ(api->OpenBySerial("MTLA", handle), FT_OK);
  ASSERT_EQ(api->Close(handle), FT_OK);
  uint8_t byte = 0x81;
  uint32_t n = 0;
  for (FtHandle h : {handle, FtHandle{0}, FtHandle{12345}}) {
    EXPECT_EQ(api->Close(h), FT_INVALID_HANDLE);
    EXPECT_EQ(api->Write(h, &byte, 1, n), FT_INVALID_HANDLE);
    EXPECT_EQ(api->Read(h, &byte, 1, n), FT_INVALID_HANDLE);
    EXPECT_EQ(api->GetQueueStatus(h, n), FT_INVALID_HANDLE);
    EXPECT_EQ(api->CyclePort(h), FT_INVALID_HANDLE);
    EXPECT_EQ(api->SetLatencyTimer(h, 5), FT_INVALID_HANDLE);
    EXPECT_EQ(api->SetBitMode(h, 0x3B, 2), FT_INVALID_HANDLE);
  }
}

// Each test gets a fresh Rig, opened in SetUp. That leaves MTLA in MPSSE mode with the divisor set
// and high byte 0x03, direction 0x0F.
class Engine : public ::testing::Test {
 protected:
  Rig rig{"single"};
  void SetUp() override { rig.Open(); }
};

// Mode 0 leaves the MPSSE mode that Open chose with mode 2. Read commands then queue nothing, and
// queued starts at 99 so GetQueueStatus must overwrite it.
TEST_F(Engine, CommandsAreIgnoredOutsideMpsseMode) {
  ASSERT_EQ(rig.api->SetBitMode(rig.handle, 0x3B, 0), FT_OK);
  rig.Send({0x81, 0x83, 0xAB});
  uint32_t queued = 99;
  EXPECT_EQ(rig.api->GetQueueStatus(rig.handle, queued), FT_OK);
  EXPECT_EQ(queued, 0u);
}

// High byte: 0x82 0x05 0x0F drives 0x5 on the low nibble, so 0x83 reads 0xF5. Direction 0x2B
// leaves bits 2, 4, 6 and 7 as inputs, so value 0x06 reads back as 0x02 | 0xD4 = 0xD6.
TEST_F(Engine, GpioReadBackGivesOutputsAsDrivenAndInputsAsPulled) {
  rig.Send({0x80, 0x32, 0x33, 0x81, 0x82, 0x05, 0x0F, 0x83, 0x80, 0x06, 0x2B, 0x81});
  // Low byte: 0x32 on outputs 0,1,4,5; inputs 2,3,6,7 high. Then ADBUS4 an input: high.
  EXPECT_EQ(rig.Take(3), (Bytes{0xFE, 0xF5, 0xD6}));
}

// 0x84 turns loopback on. The 0x31 length is count minus one, so 0x0002 sends three bytes, and
// they come back unchanged. 0x85 turns loopback off again.
TEST_F(Engine, LoopbackReturnsTheBytesClockedOut) {
  rig.Send({0x84, 0x31, 0x02, 0x00, 0x12, 0xAC, 0x7F, 0x85});
  EXPECT_EQ(rig.Take(3), (Bytes{0x12, 0xAC, 0x7F}));
  EXPECT_EQ(rig.api->Lines().loopback, false);
}

// Each unknown opcode answers two bytes, 0xFA and then the opcode, and parsing resumes. The 0x83
// that follows still reads 0xF3, the high byte Open left: ChangeHigh wrote (0x03 & ~0x08) | 0x02,
// with the inputs high.
TEST_F(Engine, BadOpcodeAnswersFaAndTheOpcodeThenGoesOn) {
  rig.Send({0xAB, 0x8A, 0x83});
  EXPECT_EQ(rig.Take(5), (Bytes{0xFA, 0xAB, 0xFA, 0x8A, 0xF3}));
  EXPECT_EQ(rig.api->Counters().bad_commands, 2u);
}

// 0x82 takes two argument bytes, so with only the value byte arrived, nothing changes. When 0x0F
// arrives, value 0x01 is applied and 0x83 reads 0xF1.
TEST_F(Engine, ACommandSplitAcrossWritesRunsWhenComplete) {
  rig.Send({0x82, 0x01});
  EXPECT_EQ(rig.api->Lines().acbus_value, 0xF3);  // as ClearAcbus3 left it
  rig.Send({0x0F, 0x83});
  EXPECT_EQ(rig.Take(1), (Bytes{0xF1}));
}

// Length 0x0003 means four bytes. The two bytes already sent come back at once, and the last two
// come back with the second write.
TEST_F(Engine, ATransferSentInPartsAnswersEachPartAsItArrives) {
  rig.Send({0x84, 0x31, 0x03, 0x00, 0x12, 0xAC});
  EXPECT_EQ(rig.Take(2), (Bytes{0x12, 0xAC}));
  rig.Send({0x7F, 0x56, 0x85});
  EXPECT_EQ(rig.Take(2), (Bytes{0x7F, 0x56}));
}

// A short read returns FT_OK with the one queued byte and does not wait. The clock stays at the
// 100 it showed after Open's sleep.
TEST_F(Engine, ReadingMoreThanIsThereReturnsWhatIsThere) {
  rig.Send({0x81});
  Bytes got(4, 0);
  uint32_t received = 0;
  EXPECT_EQ(rig.api->Read(rig.handle, got.data(), 4, received), FT_OK);
  EXPECT_EQ(received, 1u);
  EXPECT_EQ(rig.clock.clock().Now(), 100u);  // costs no time
}

// Counters are compared as differences because Open already did reads and writes. One Send is one
// write, and one Take is one read even though it returns two bytes.
TEST_F(Engine, CountsUsbReadsAndWrites) {
  UsbCounters before = rig.api->Counters();
  rig.Send({0x81, 0x83});
  rig.Take(2);
  EXPECT_EQ(rig.api->Counters().writes - before.writes, 1u);
  EXPECT_EQ(rig.api->Counters().reads - before.reads, 1u);
  EXPECT_EQ(rig.api->Counters().bytes_read - before.bytes_read, 2u);
}

// HoldReset and ReleaseReset use the same direction 0x33 and differ only in bits 4 and 5 (0x02
// against 0x32). Close raises ACBUS3 and ACBUS2 and then closes the handle, and the controller is
// out of reset afterwards.
TEST_F(Engine, OnlyTheResetLineHoldsTheControllerAndClosingReleasesIt) {
  EXPECT_FALSE(rig.api->ControllerInReset());  // MPSSE mode leaves every pin an input
  rig.ReleaseReset();
  EXPECT_FALSE(rig.api->ControllerInReset());
  rig.HoldReset();
  EXPECT_TRUE(rig.api->ControllerInReset());
  rig.Close();
  EXPECT_FALSE(rig.api->ControllerInReset());
}

struct Disconnect {
  const char* what;
  Bytes lines;
};

class DisconnectedBoard : public Engine, public ::testing::WithParamInterface<Disconnect> {};

// The handshake first proves the board answers. After the case's bytes, a four-byte
// programming-enable transfer reads 0xFF throughout, so byte 2 can never be the 0x53 that
// ProgrammingEnable looks for.
TEST_P(DisconnectedBoard, ClocksInFf) {
  rig.EnterReset();
  ASSERT_TRUE(rig.ProgrammingEnable());  // connected: the controller answers
  rig.Send(GetParam().lines);
  rig.Send({0x31, 0x03, 0x00, 0xAC, 0x53, 0xFF, 0xFF});
  EXPECT_EQ(rig.Take(4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF})) << GetParam().what;
}

// The cases break the link one way each. 0x0A raises ACBUS3, 0x00 drops ACBUS1, direction 0x07
// makes bit 3 an input, and divisor 1 replaces kDivisor, which is 23.
INSTANTIATE_TEST_SUITE_P(
    Lines, DisconnectedBoard,
    ::testing::Values(Disconnect{"link released (ACBUS3 high)", {0x82, 0x0A, 0x0F}},
                      Disconnect{"line drivers off (ACBUS1 low)", {0x82, 0x00, 0x0F}},
                      Disconnect{"ACBUS3 an input", {0x82, 0x02, 0x07}},
                      Disconnect{"clock too fast (divisor 1)", {0x86, 0x01, 0x00}}));

// Transfers as the chip makes them: bytes come back only for what was clocked in, and the board
// (sampling on the rising edge, changing its output on the falling one) hears only what was
// clocked out the way it expects.
class Transfers : public ::testing::Test {
 protected:
  // Start opens the channel, handshakes with a reset pulse, releases the controller and powers up.
  // With busy=2, the tests below see two 0xFA bytes before an answer.
  void SetUp() override { rig.Start(); }
  Rig rig{"single,busy=2"};
};

// The 0xFF transfer clocks in one byte, the first busy, so asking for two returns one. Each
// ReadRaw (0x20 with length 0x0000) clocks one more byte: the second busy, then the answer, then
// nothing is left.
TEST_F(Transfers, BusyAnswerIsFollowedByNothingUntilAnotherByteIsClocked) {
  rig.Exchange('V');
  rig.Send({0x31, 0x00, 0x00, 0xFF});
  EXPECT_EQ(rig.Take(2), (Bytes{0xFA}));  // a read alone clocks nothing
  EXPECT_EQ(rig.ReadRaw(), 0xFA);
  EXPECT_EQ(rig.ReadRaw(), '*');  // the answer waited for its clock
  EXPECT_EQ(rig.ReadRaw(), 0xC1);
  EXPECT_EQ(rig.ReadRaw(), '!');
  EXPECT_EQ(rig.Take(1), Bytes{});
}

// Sampling on the falling edge reads each bit one position early. 0xFA shifted left is 0xF4, and
// the next byte's leading 1 fills bit 0, giving 0xF5. '*' gives 0x54 plus a following 1 bit, which
// is 0x55.
TEST_F(Transfers, InOnTheFallingEdgeReadsEveryBitOneEarly) {
  rig.Exchange('V');
  rig.Send({0x24, 0x02, 0x00});  // two busy bytes, then '*' (0x2A)
  EXPECT_EQ(rig.Take(3), (Bytes{0xF5, 0xF5, 0x55}));
}

struct SendCase {
  const char* what;
  Bytes send;         // 'V' (0x56) sent with one transfer command
  size_t back;        // bytes that come back for it
  uint8_t next_byte;  // the next byte clocked in: '*' when the board took the command
};

class SendWith : public ::testing::TestWithParam<SendCase> {};

// Take(2) counts the bytes this transfer clocked in. ReadRaw then clocks one more byte, which is
// '*' only if the board accepted 'V'.
TEST_P(SendWith, ACommandIsTakenOnlyWhenClockedOutAsTheBoardExpects) {
  Rig rig("single");
  rig.Start();
  rig.Send(GetParam().send);
  EXPECT_EQ(rig.Take(2).size(), GetParam().back) << GetParam().what;
  EXPECT_EQ(rig.ReadRaw(), GetParam().next_byte) << GetParam().what;
}

// Reversing the bits of 0x56, 01010110, gives 01101010, which is 0x6A.
INSTANTIATE_TEST_SUITE_P(
    Commands, SendWith,
    ::testing::Values(
        SendCase{"0x31: out and in", {0x31, 0x00, 0x00, 'V'}, 1, '*'},
        SendCase{"0x11: out only, nothing back", {0x11, 0x00, 0x00, 'V'}, 0, '*'},
        SendCase{"0x20: in only, no command heard", {0x20, 0x00, 0x00}, 1, 0x00},
        SendCase{
            "0x10: out on the rising edge, heard a bit late", {0x10, 0x00, 0x00, 'V'}, 0, 0x00},
        SendCase{"0x19: LSB first, heard as 0x6A", {0x19, 0x00, 0x00, 'V'}, 0, 0x00}));

// Without a Rig, the test makes its own virtual clock. With ACBUS1 driven on channel B, clocking
// out 0x44 brings back 0xFF, the same value the disconnected cases read.
TEST(Dongle, TheSecondChannelHasNothingAttached) {
  platform::ScopedVirtualClock clock;
  auto api = MakeVirtualDongle("single");
  FtHandle b = 0;
  ASSERT_EQ(api->OpenBySerial("MTLB", b), FT_OK);
  ASSERT_EQ(api->SetBitMode(b, 0x3B, 2), FT_OK);
  Bytes command = {0x82, 0x02, 0x0F, 0x31, 0x00, 0x00, 0x44};
  uint32_t n = 0;
  ASSERT_EQ(api->Write(b, command.data(), 7, n), FT_OK);
  uint8_t in = 0;
  ASSERT_EQ(api->Read(b, &in, 1, n), FT_OK);
  EXPECT_EQ(in, 0xFF);
}

struct ChoiceCase {
  const char* choice;
  bool valid;
};

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, IsAcceptedOrRefusedWithAClearMessage) {
  if (GetParam().valid) {
    EXPECT_NO_THROW(ParseVirtualOptions(GetParam().choice));
  } else {
    EXPECT_THROW(ParseVirtualOptions(GetParam().choice), std::invalid_argument);
  }
}

// Accepted: an optional "virtual:" prefix, repeated fault keys, faults joined with '+', and a
// version given with 0x or $. Refused: an empty string, an unknown kind, a trailing comma, an
// unknown key, a bad hex value, an unknown fault, a fault missing its @N, a non-numeric N,
// binary=2, a negative busy and an empty state.
INSTANTIATE_TEST_SUITE_P(
    Options, Choice,
    ::testing::Values(
        ChoiceCase{"single", true}, ChoiceCase{"virtual:8way,binary=0", true},
        ChoiceCase{"portable,id=38,version=0x82,busy=3", true},
        ChoiceCase{"8way,fault=read@3+write@4,fault=erase@0,fault=no-version@1", true},
        ChoiceCase{"single,version=$C0", true}, ChoiceCase{"", false}, ChoiceCase{"dual", false},
        ChoiceCase{"single,", false}, ChoiceCase{"single,colour=red", false},
        ChoiceCase{"single,version=1C1", false}, ChoiceCase{"single,fault=melted", false},
        ChoiceCase{"single,fault=read", false}, ChoiceCase{"single,fault=read@x", false},
        ChoiceCase{"single,binary=2", false}, ChoiceCase{"single,busy=-1", false},
        ChoiceCase{"single,state=", false}));

// The message quotes the whole option string and the offending fault, then lists the accepted
// fault forms.
TEST(Choice, NamesTheOffendingPart) {
  EXPECT_FAILS_WITH(
      ParseVirtualOptions("8way,fault=melted"), std::invalid_argument,
      "virtual dongle \"8way,fault=melted\": unknown fault \"melted\" (no-usb, no-dongle, "
      "wrong-serial, no-permission, no-handshake, flat-battery, no-firmware, no-version, "
      "no-version@N, read@N, write@N, erase@N, no-c, binary-refused, swap, verify, "
      "verify@A, echo-once, wrong-signature, endless-busy)");
}

// id=38 is read as hex 0x38. '+' splits swap and read@5 into separate faults, and read@N collects
// its page numbers into a set.
TEST(Choice, ReadsEveryKey) {
  VirtualOptions o = ParseVirtualOptions(
      "virtual:portable,id=38,version=0x7F,binary=0,busy=2,state=/tmp/x,image=a.prg,"
      "fault=swap+read@5,fault=no-version@1");
  EXPECT_EQ(o.kind, ProgrammerKind::kPortable);
  EXPECT_EQ(o.dataflash_device, 0x38);
  EXPECT_EQ(o.version, 0x7F);
  EXPECT_FALSE(o.binary);
  EXPECT_EQ(o.busy, 2u);
  EXPECT_EQ(o.state_dir, "/tmp/x");
  EXPECT_EQ(o.image_file, "a.prg");
  EXPECT_TRUE(o.faults.swap);
  EXPECT_EQ(o.faults.read_pages, std::set<uint32_t>{5});
  EXPECT_EQ(o.faults.no_version_from, 1u);
}

}  // namespace
}  // namespace rizozu::virt::testing
