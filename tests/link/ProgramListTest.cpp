// Walking the slot header chain on each programmer type.
#include "VirtualLink.h"
#include "support/ExpectFailure.h"

namespace rizozu::testing {
namespace {

// Identifies a virtual programmer first, then hands back its dataflash so that tests can write
// slot headers straight into it.
class ProgramListTest : public VirtualLinkTest {
 protected:
  // The returned flash belongs to the device, which the session owns, so the reference is valid
  // only until the next Attach or Plug.
  std::vector<uint8_t>& Identified(const std::string& spec) {
    auto& device = Attach(spec);
    prog().IdentifyProgrammer();
    return device.DataFlash();
  }
  TProgramEntryList list_;
};

// Erased flash gives an empty list with a return value of 1, and PageImage is released afterwards.
TEST_F(ProgramListTest, ErasedProgrammerListsNothing) {
  Identified("portable");
  EXPECT_EQ(prog().ReadProgramList(list_), 1);
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_EQ(prog().PageImage, nullptr);
}

// Portable pages are 1024 bytes, so the header of page 258 sits at byte 258 × 1024. The chain runs
// 0 → 258 → 516, and 774 is still erased. Next page 516 is 0x0204, so Header[0] is 0x04. Device
// ids the lookup does not map keep their hex text.
TEST_F(ProgramListTest, PortableChainIsFollowedPageByPage) {
  auto& flash = Identified("portable");
  PutHeader(flash, 0, {258, 258, "001 Motor board", "motor.hex"});
  PutHeader(flash, 258 * 1024, {516, 258, "002 Sensor", "sensor.hex", 0x10010005});
  PutHeader(flash, 516 * 1024, {774, 258, "003 Keypad", "keys.hex"});
  prog().LookUpDevice = [](const std::string& id) { return id == "10010005" ? "SAMD21G18A" : id; };
  prog().ReadProgramList(list_);
  ASSERT_EQ(list_.Count(), 3);
  EXPECT_EQ(list_.EntryCount, 3);
  const TProgramEntry& second = list_.Items(1);
  EXPECT_EQ(second.StartPage, 258);
  EXPECT_EQ(second.NextPage, 516);
  EXPECT_EQ(second.PageCount, 258);
  EXPECT_EQ(second.Description, "002 Sensor" + std::string(22, ' '));
  EXPECT_EQ(second.Filename, "sensor.hex" + std::string(10, ' '));
  EXPECT_EQ(second.Device, "SAMD21G18A");
  EXPECT_EQ(list_.Items(0).Device, "10010305");
  EXPECT_EQ(second.Header[0], 0x04);
  EXPECT_EQ(list_.SelectedIndex, 0);
}

// '~' and '^' turn into spaces, while the other punctuation is kept: "A~B^C@D]E_F{G}" becomes "A B
// C@D]E_F{G}".
TEST_F(ProgramListTest, DescriptionShowsOnlyDisplayableBytes) {
  auto& flash = Identified("portable");
  PutHeader(flash, 0, {1, 1, "A~B^C@D]E_F{G}", "x"});
  prog().ReadProgramList(list_);
  ASSERT_EQ(list_.Count(), 1);
  EXPECT_EQ(list_.Items(0).Description.substr(0, 14), "A B C@D]E_F{G}");
}

// A next page of 0xFFFF is read as 65535, and the chain stops there.
TEST_F(ProgramListTest, SingleProgrammerChainEndsAtTheWrappedPage65535) {
  auto& flash = Identified("single");
  PutHeader(flash, 0, {0xFFFF, 2048, "001 Only", "only.hex"});
  prog().ReadProgramList(list_);
  ASSERT_EQ(list_.Count(), 1);
  EXPECT_EQ(list_.Items(0).NextPage, 65535);
}

// 8-way pages are 512 bytes and slots 1024 pages, so slot s has its header at byte s × 1024 × 512,
// and the next pages run 1024 to 8192.
TEST_F(ProgramListTest, EightWayReadsAtMostEightHeadersThenChecksTheProgrammer) {
  auto& flash = Identified("8way");
  for (uint16_t slot = 0; slot < 8; ++slot) {
    PutHeader(flash, slot * 1024u * 512,
              {static_cast<uint16_t>((slot + 1) * 1024), 1024, "prog", "p.hex"});
  }
  // The last slot's next page wraps to page 0, a valid header: a ninth read would list it.
  prog().ReadProgramList(list_);
  EXPECT_EQ(list_.Count(), 8);
  // Attach plugs in a new session, so the list is cleared before it is used again.
  list_.Clear();
  Attach("8way,fault=no-c");
  prog().IdentifyProgrammer();
  for (uint16_t slot = 0; slot < 3; ++slot) {
    PutHeader(device_->DataFlash(), slot * 1024u * 512,
              {static_cast<uint16_t>((slot + 1) * 1024), 1024, "prog", "p.hex"});
  }
  // With the no-c fault, all three headers are read and only then is the communication failure
  // raised, so the list keeps them.
  EXPECT_FAILS_WITH(prog().ReadProgramList(list_), EISPException1, "Communication Failure");
  EXPECT_EQ(list_.Count(), 3);
}

// Forty one-page headers are chained, but the portable's 31 slots cap the list at 32.
TEST_F(ProgramListTest, AtMostSlotCountPlusOneHeadersAreTaken) {
  auto& flash = Identified("portable");
  for (uint16_t i = 0; i < 40; ++i)
    PutHeader(flash, i * 1024u, {static_cast<uint16_t>(i + 1), 1, "p", "p"});
  prog().ReadProgramList(list_);
  EXPECT_EQ(list_.Count(), 32);
}

// The read of page 258 is refused, so one header came before, hence "Page1". The list keeps that
// header and a dferror.hex dump is left in the data folder.
TEST_F(ProgramListTest, RefusedReadNamesHowManyHeadersCameBefore) {
  auto& flash = Identified("portable,fault=read@258");
  PutHeader(flash, 0, {258, 258, "001", "a"});
  PutHeader(flash, 258 * 1024, {516, 258, "002", "b"});
  EXPECT_FAILS_WITH(prog().ReadProgramList(list_), EISPException1,
                    "Error reading Programmer Page1");
  EXPECT_EQ(list_.Count(), 1);
  EXPECT_TRUE(std::filesystem::exists(data_dir_ / "dferror.hex"));
}

// Find returns the matching index or -1.
TEST(ProgramEntryListTest, FindComparesAsAsked) {
  TProgramEntryList list;
  const auto add = [&](const char* description, const char* file) {
    list.Add(std::make_unique<TProgramEntry>(0, 0, 0, description, file, "", SlotHeaderBytes{}));
  };
  add("001 Motor", "motor.hex");
  add("002 Sensor", "sensor.hex");
  add("003 motor spare", "spare.hex");
  // The cases show that a full path matches on its file name, that match_case makes "SENSOR.HEX"
  // fail, and that "motor" as a part is found at 0 without case and at 2 with it. Searching
  // backwards from 0 checks only entry 0, and FileNameOrDescription matches on either field.
  struct Case {
    const char* text;
    FindKind kind;
    int32_t start;
    bool forward, match_case, part;
    int32_t found;
  } cases[] = {
      {"/home/op/jobs/sensor.hex", FindKind::FileName, 0, true, false, false, 1},
      {"SENSOR.HEX", FindKind::FileName, 0, true, true, false, -1},
      {"motor", FindKind::Description, 0, true, false, true, 0},
      {"motor", FindKind::Description, 0, true, true, true, 2},
      {"motor", FindKind::Description, 2, false, false, true, 2},
      {"Sensor", FindKind::Description, 0, false, false, true, -1},  // backwards from 0: only 0
      {"spare.hex", FindKind::FileNameOrDescription, 0, true, false, false, 2},
      {"002 Sensor", FindKind::FileNameOrDescription, 0, true, true, false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.Find(c.text, c.kind, c.start, c.forward, c.match_case, c.part), c.found)
        << c.text;
  }
}

}  // namespace
}  // namespace rizozu::testing
