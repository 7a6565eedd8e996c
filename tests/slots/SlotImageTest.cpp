// The slot header and slot image of a program, checked against the layout worked out by hand.
#include "slots/SlotImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "ExpectedSlot.h"
#include "ScriptedQuestions.h"
#include "image/FileLoader.h"
#include "image/TempDir.h"
#include "support/ExpectFailure.h"

namespace rizozu {
namespace {

using slots::kFlashImageSize;

// Fills a buffer with the repeating pattern seed + 7·i, wrapped to a byte by the cast, so a seed
// of 1 gives 1, 8, 15, 22 and so on; the same call always gives the same bytes, so expectations
// can be rebuilt from them.
std::vector<uint8_t> Code(size_t length, uint8_t seed = 1) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

class SlotBuild : public testing::Test {
 protected:
  // Every test starts from one ATSAMD21G18A device with 256 KiB of flash, two fuse texts and a
  // flash file in the temporary folder; tests change only the fields they check.
  void SetUp() override {
    data_.DeviceName = "ATSAMD21G18A";
    data_.DeviceID = "10010005";
    data_.FlashSize = 262144;
    data_.Fuse1 = "D8E0C7FF";
    data_.Fuse2 = "FFFFFC5D";
    data_.FlashFile = dir_.File("code.hex");
    // Job reports SpinEdit1 as the repeat byte, so a test that leaves it alone expects 5.
    c_.SpinEdit1 = 5;
  }

  // Writes the bytes as the hex flash file that Build reads, and keeps a copy in flash_ for Job's
  // expected image; 1001 bytes, for example, make a 1008-byte image whose last seven bytes stay
  // erased.
  void WriteFlash(const std::vector<uint8_t>& bytes) {
    // Whole 16-byte lines, as the hex writer takes them; the padding is erased flash.
    THexList image(static_cast<uint32_t>((bytes.size() + 15) / 16 * 16));
    image.SetValues(0, bytes);
    // SaveFile returns 0 when the file was written.
    ASSERT_EQ(TFileLoader::SaveFile(data_.FlashFile, image, 1), 0);
    flash_ = bytes;
  }

  // Encodes the options into header_ and then builds slot_, entry_ and geometry_ from them; a
  // refused lock stops before any slot is built and gives false.
  bool Build(uint8_t type, uint8_t edit_mode = slots::kEditNew) {
    geometry_ = ProgrammerGeometry::For(type);
    if (slots::EncodeSlotOptions(header_, c_, data_, type, q_) == slots::kRefusedLock) return false;
    // The empty file name gives the temporary folder, where the build reads tl_eeprom.hex and
    // writes tl_header.hex and tl_flash2.hex.
    slots::TSlotBuild build{header_, slot_, entry_, geometry_, edit_mode, programs_, dir_.File("")};
    return slots::BuildSlotImage(build, data_, q_);
  }

  // Gathers the same inputs Build used into the independent description that ExpectedSlotImage
  // lays out by hand, so a changed control or data field must be mirrored here.
  test::ExpectedJob Job(uint8_t type) const {
    const ProgrammerGeometry g = ProgrammerGeometry::For(type);
    test::ExpectedJob j;
    j.type = type;
    j.page_size = static_cast<uint32_t>(g.PageSize);
    j.slot_size = static_cast<uint32_t>(g.SlotSize);
    j.flash = flash_;
    j.flash_size = data_.FlashSize;
    // The DeviceID text "10010005" read as digit pairs in text order, as PutHexBytes does.
    j.device_id = {0x10, 0x01, 0x00, 0x05};
    j.device_name = data_.DeviceName;
    j.flash_name = "code.hex";
    j.user_row = data_.ProgramUserRow;
    j.lock_device = data_.LockDevice;
    j.match_id = data_.MatchDeviceID;
    j.limit = c_.limitPrograms;
    j.led = c_.PP_Led_on;
    j.count = static_cast<uint16_t>(c_.ProgCount);
    // The speed byte is not progSpeed1 itself but the device's speed code at that index.
    j.speed = static_cast<uint8_t>(data_.SpeedCodes[static_cast<size_t>(c_.progSpeed1)]);
    j.voltage = static_cast<uint8_t>(c_.TrackBar1);
    j.repeat = static_cast<uint8_t>(c_.SpinEdit1);
    j.description = entry_.Description;
    return j;
  }

  // Header fields of three bytes are least significant first, so 1024 reads as 00 04 00 at the
  // given offset.
  uint32_t Word24(uint32_t at) const {
    return header_.GetValue(at) | header_.GetValue(at + 1) << 8 | header_.GetValue(at + 2) << 16;
  }

  test::TempDir dir_;
  TData data_;
  slots::TSlotControls c_;
  test::ScriptedQuestions q_;
  // The header buffer is sized once here; tests that build again reset its size first.
  THexList header_{kSlotHeaderSize};
  THexList slot_;
  ProgrammerGeometry geometry_;
  TProgramEntryList programs_;
  // The description is "001 Motor" padded to 32 characters, as SlotDescription lays it out.
  TProgramEntry entry_{0, 0, 0, slots::SlotDescription(1, "Motor"), "", "", {}};
  std::vector<uint8_t> flash_;
};

// One row of the layout table; each field is copied into data_ or c_ before the build.
struct LayoutCase {
  const char* name;
  uint8_t type;
  size_t code;
  bool user_row;
  bool lock_device, match_id, limit, led;
  int32_t count, speed, voltage, repeat;
};

class SlotLayout : public SlotBuild, public testing::WithParamInterface<LayoutCase> {};

TEST_P(SlotLayout, SlotImageFollowsTheHeaderTable) {
  const LayoutCase& p = GetParam();
  WriteFlash(Code(p.code));
  data_.ProgramUserRow = p.user_row;
  data_.LockDevice = p.lock_device;
  data_.MatchDeviceID = p.match_id;
  c_.limitPrograms = p.limit;
  c_.PP_Led_on = p.led;
  c_.ProgCount = p.count;
  c_.progSpeed1 = p.speed;
  c_.TrackBar1 = p.voltage;
  c_.SpinEdit1 = p.repeat;
  ASSERT_TRUE(Build(p.type));
  // A good build must show no message at all.
  EXPECT_TRUE(q_.told.empty());
  EXPECT_EQ(slot_.Values(), test::ExpectedSlotImage(Job(p.type)));
  // The stored entry's header must equal the first bytes of the slot image, since the slot begins
  // with its header.
  EXPECT_TRUE(std::equal(entry_.Header.begin(), entry_.Header.end(), slot_.Values().begin()));
}

// The cases span all three programmer types and code lengths from none to 262144 bytes, the whole
// device flash, so no truncation question comes up; 896 bytes on the single programmer end on a
// page boundary, as a test below works out.
INSTANTIATE_TEST_SUITE_P(
    Types, SlotLayout,
    testing::Values(
        LayoutCase{"SingleNoUserRow", 0, 5000, false, false, false, false, false, 5, 1, 185, 5},
        LayoutCase{"SingleUserRowLimit", 0, 896, true, true, true, true, false, 300, 0, 120, 255},
        LayoutCase{"EightWayUserRow", 1, 70000, true, false, true, false, false, 5, 2, 150, 0},
        LayoutCase{"PortableLedLimit", 2, 262144, true, true, false, true, true, 65535, 1, 83, 9},
        LayoutCase{"PortableNoCode", 2, 0, false, false, false, false, true, 1, 1, 185, 5}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Only byte 1000 differs from erased flash, so the used length is 1001 and rounds up to 1024, a
// multiple of 64; bytes 42-43 then hold 16, which is 1024 / 64.
TEST_F(SlotBuild, CodeLengthRoundsTheLastUsedByteUpToSixtyFour) {
  std::vector<uint8_t> code(1001, 0xFF);
  code[1000] = 0x12;
  WriteFlash(code);
  ASSERT_TRUE(Build(kProgrammerPortable));
  EXPECT_EQ(Word24(38), 1024U);
  EXPECT_EQ(header_.GetValue(42) | header_.GetValue(43) << 8, 16U);
  // The code checksum makes the 1024 code bytes sum to zero modulo 256: 1023 × 0xFF % 256 is 1, so
  // the byte is 256 − 18 − 1 = 0xED, and 0x12 + 1023 × 0xFF + 0xED is 768, a multiple of 256.
  EXPECT_EQ(header_.GetValue(98), static_cast<uint8_t>(0x100 - 0x12 - 1023 * 0xFF % 256));
}

// All-erased flash counts as no code, so the length and checksum are zero, and the user row still
// starts one 512-byte page into the slot.
TEST_F(SlotBuild, ErasedFlashGivesNoCodeAndTheUserRowOnTheFirstPageBoundary) {
  WriteFlash(std::vector<uint8_t>(4096, 0xFF));
  data_.ProgramUserRow = true;
  ASSERT_TRUE(Build(kProgrammer8Way));
  EXPECT_EQ(Word24(38), 0U);
  EXPECT_EQ(header_.GetValue(98), 0);
  EXPECT_EQ(header_.GetValue(44) | header_.GetValue(45) << 8, 1U);  // U = P = 512, in pages
  EXPECT_EQ(header_.GetValue(46), 0);
  // Bytes 512 to 515 are FF C7 E0 D8, the fuse word D8E0C7FF stored least significant first.
  EXPECT_EQ(slot_.GetValue(512), 0xFF);
  EXPECT_EQ(slot_.GetValue(515), 0xD8);
}

// When header and code end exactly on a page, the user row is placed a full page further on, at
// 1056 + 264 = 1320, not at 1056.
TEST_F(SlotBuild, CodeEndingOnAPageBoundaryMovesTheUserRowAWholePage) {
  WriteFlash(Code(896));
  data_.ProgramUserRow = true;
  ASSERT_TRUE(Build(kProgrammerSingle));
  EXPECT_EQ(Word24(44), 1320U);  // V = 1056 = 4 pages of 264; the single programmer stores bytes
  EXPECT_EQ(slot_.GetValue(1320), 0xFF);
  EXPECT_EQ(slot_.GetValue(1323), 0xD8);
}

// The same fuse texts appear twice in different byte orders: as written in the header, and
// reversed within each word in the user row at 1024.
TEST_F(SlotBuild, FuseWordsGoToTheHeaderInTextOrderAndToTheUserRowLeastSignificantFirst) {
  WriteFlash(Code(64));
  data_.ProgramUserRow = true;
  ASSERT_TRUE(Build(kProgrammerPortable));
  const std::vector<uint8_t> header(header_.Values().begin() + 119, header_.Values().begin() + 127);
  EXPECT_EQ(header, (std::vector<uint8_t>{0xD8, 0xE0, 0xC7, 0xFF, 0xFF, 0xFF, 0xFC, 0x5D}));
  const std::vector<uint8_t> row(slot_.Values().begin() + 1024, slot_.Values().begin() + 1032);
  EXPECT_EQ(row, (std::vector<uint8_t>{0xFF, 0xC7, 0xE0, 0xD8, 0x5D, 0xFC, 0xFF, 0xFF}));
}

// 300 is 0x012C, stored high byte first in bytes 158-159; the header checksum makes bytes 0 to 157
// sum to zero modulo 256, so these two bytes lie outside it.
TEST_F(SlotBuild, CountLimitIsBigEndianAndOutsideTheHeaderChecksum) {
  WriteFlash(Code(64));
  c_.limitPrograms = true;
  c_.ProgCount = 300;
  ASSERT_TRUE(Build(kProgrammerSingle));
  EXPECT_EQ(header_.GetValue(158), 0x01);
  EXPECT_EQ(header_.GetValue(159), 0x2C);
  unsigned sum = 0;
  for (uint32_t i = 0; i <= 157; ++i) sum += header_.GetValue(i);
  EXPECT_EQ(sum % 256, 0U);
}

// The portable result differs from the single one only in bit 0x40 of byte 51, so the LED control
// is ignored on other types.
TEST_F(SlotBuild, LedOptionOnlyOnThePortableProgrammer) {
  WriteFlash(Code(64));
  c_.PP_Led_on = true;
  ASSERT_TRUE(Build(kProgrammerPortable));
  EXPECT_EQ(header_.GetValue(51), 0xC2);
  header_.SetSize(kSlotHeaderSize);
  ASSERT_TRUE(Build(kProgrammerSingle));
  EXPECT_EQ(header_.GetValue(51), 0x82);
}

// 9000 bytes exceed the 8192-byte device flash, and the question, answered yes, lets the build go
// on with the first 8192 bytes.
TEST_F(SlotBuild, TruncationAnsweredYesCutsTheCodeToTheDeviceFlash) {
  WriteFlash(Code(9000));
  data_.FlashSize = 8192;
  q_.answers = {true};
  ASSERT_TRUE(Build(kProgrammerPortable));
  EXPECT_EQ(q_.asked, std::vector<std::string>{
                          "File Size is larger than Device Code Size \rFile will be truncated\r- "
                          "Continue?"});
  test::ExpectedJob job = Job(kProgrammerPortable);
  job.truncate = true;
  job.flash.resize(8192);  // the slot holds the device's flash only
  EXPECT_EQ(slot_.Values(), test::ExpectedSlotImage(job));
}

// With no yes scripted for the truncation question the build fails, asks once, shows nothing, and
// leaves the 16-byte slot as it was.
TEST_F(SlotBuild, TruncationAnsweredNoFailsAndLeavesTheSlotImage) {
  WriteFlash(Code(9000));
  data_.FlashSize = 8192;
  slot_.SetSize(16);
  EXPECT_FALSE(Build(kProgrammerPortable));
  EXPECT_EQ(q_.asked.size(), 1U);
  EXPECT_TRUE(q_.told.empty());
  EXPECT_EQ(slot_.Size(), 16U);
}

// A new slot and a replaced slot report the same shortage in different words; 33700 bytes of code
// do not fit a 33792-byte slot.
TEST_F(SlotBuild, TooLittleSpaceNamesTheSlotSize) {
  WriteFlash(Code(64));
  data_.FlashSize = 262144;
  const struct {
    uint8_t edit_mode;
    const char* text;
  } cases[] = {{slots::kEditNew, "Space needed is larger than block Size -33792"},
               {slots::kEditReplace, "Code is bigger than slot Size.\rSlot Size is 33792"}};
  // The flash file is rewritten for each case, which replaces the 64 bytes written above.
  for (const auto& c : cases) {
    q_.told.clear();
    WriteFlash(Code(33700));
    geometry_ = ProgrammerGeometry::For(kProgrammerPortable);
    // After the failed build the geometry has been filled in with 1024-byte pages and an
    // 8192000-byte data flash, so each pass resets PageSize to 0 first.
    geometry_.PageSize = 0;  // the fallback geometry: slots of 33792 bytes
    ASSERT_NE(slots::EncodeSlotOptions(header_, c_, data_, kProgrammerPortable, q_), "ERROR");
    slots::TSlotBuild build{header_,     slot_,     entry_,       geometry_,
                            c.edit_mode, programs_, dir_.File("")};
    EXPECT_FALSE(slots::BuildSlotImage(build, data_, q_));
    EXPECT_EQ(
        q_.told,
        (std::vector<test::ToldMessage>{{slots::TSlotBox::Plain, "File Size Warning", c.text}}));
    EXPECT_EQ(geometry_.PageSize, 1024);
    EXPECT_EQ(geometry_.DataflashSize, 8192000);
  }
}

// A missing flash file is shown under the caption "Error" with a text that names the file.
TEST_F(SlotBuild, ErrorsWhileBuildingAreShownWithTheirOwnText) {
  WriteFlash(Code(64));
  data_.FlashFile = dir_.File("absent.hex");
  EXPECT_FALSE(Build(kProgrammerPortable));
  ASSERT_EQ(q_.told.size(), 1U);
  EXPECT_EQ(q_.told[0].caption, "Error");
  EXPECT_NE(q_.told[0].text.find("absent.hex"), std::string::npos) << q_.told[0].text;

  // A device whose flash does not fit the slot (fallback geometry, 33792-byte slots).
  q_.told.clear();
  data_.FlashFile = dir_.File("code.hex");
  header_.SetSize(kSlotHeaderSize);
  ASSERT_NE(slots::EncodeSlotOptions(header_, c_, data_, kProgrammerPortable, q_), "ERROR");
  // Every geometry field is cleared, so only the type and the zero page size, which selects the
  // fallback, reach the build.
  geometry_ = {};
  geometry_.ProgrammerType = kProgrammerPortable;
  geometry_.PageSize = 0;
  slots::TSlotBuild build{header_, slot_, entry_, geometry_, 0, programs_, dir_.File("")};
  // The 262144-byte device flash does not fit a 33792-byte slot, and the range error from THexList
  // is shown as it stands.
  EXPECT_FALSE(slots::BuildSlotImage(build, data_, q_));
  EXPECT_EQ(q_.told, (std::vector<test::ToldMessage>{{slots::TSlotBox::Plain, "Error",
                                                      THexList::SetValueRangeMessage(33792)}}));
}

// One byte past kFlashImageSize is enough to make the build fail with an error box.
TEST_F(SlotBuild, FlashFileBeyondTheFlashImageFails) {
  THexList big(kFlashImageSize + 16);
  big.SetValue(kFlashImageSize + 4, 0x55);
  ASSERT_EQ(TFileLoader::SaveFile(data_.FlashFile, big, 1), 0);
  EXPECT_FALSE(Build(kProgrammerPortable));
  ASSERT_EQ(q_.told.size(), 1U);
  EXPECT_EQ(q_.told[0].caption, "Error");
}

TEST_F(SlotBuild, FlashFileInNoHexFormatFailsInsteadOfGivingAnEmptyProgram) {
  std::ofstream(data_.FlashFile) << ":04000000010203\r\n";  // a record cut short
  EXPECT_FALSE(Build(kProgrammerPortable));
  EXPECT_EQ(q_.told,
            (std::vector<test::ToldMessage>{
                {slots::TSlotBox::Plain, "Error", data_.FlashFile + ":1: no known hex format"}}));
}

// Each text must be exactly eight hex digits; the cases cover too few digits, a non-hex digit and
// one digit short, and the messages call Fuse1 and Fuse2 "Fuse 0" and "Fuse 1".
TEST_F(SlotBuild, UnconvertibleTextsEndTheOperationNamingTextAndDevice) {
  WriteFlash(Code(64));
  const struct {
    std::string TData::*field;
    const char* text;
    const char* message;
  } cases[] = {
      {&TData::DeviceID, "FFFF",
       "Device ID of device 'ATSAMD21G18A': 'FFFF' is not 8 hexadecimal digits"},
      {&TData::DeviceID, "1001000G",
       "Device ID of device 'ATSAMD21G18A': '1001000G' is not 8 hexadecimal digits"},
      {&TData::Fuse1, "12", "Fuse 0 of device 'ATSAMD21G18A': '12' is not 8 hexadecimal digits"},
      {&TData::Fuse2, "FFFFFC5",
       "Fuse 1 of device 'ATSAMD21G18A': 'FFFFFC5' is not 8 hexadecimal digits"},
  };
  for (const auto& c : cases) {
    // A copy per case, so one bad text does not carry over into the next case.
    TData data = data_;
    data.*c.field = c.text;
    EXPECT_FAILS_WITH(slots::EncodeSlotOptions(header_, c_, data, kProgrammerPortable, q_),
                      slots::EConvertError, c.message);
  }
}

// A limit with an enabled lock asks first; declining returns "ERROR" and leaves the header all
// 0xFF, and the 8-way programmer's question adds a line about the last slot.
TEST_F(SlotBuild, RefusedLockWritesNothingMore) {
  WriteFlash(Code(64));
  c_.limitPrograms = c_.lockProgrammer1 = c_.lockProgrammer1Enabled = true;
  for (uint8_t type : {kProgrammerSingle, kProgrammer8Way}) {
    q_.asked.clear();
    header_.SetSize(kSlotHeaderSize);
    EXPECT_EQ(slots::EncodeSlotOptions(header_, c_, data_, type, q_), "ERROR");
    EXPECT_EQ(header_.Values(), std::vector<uint8_t>(kSlotHeaderSize, 0xFF));
    EXPECT_EQ(
        q_.asked,
        std::vector<std::string>{
            std::string("Locked Programmer Option is Checked.\rThis will Lock programmer and "
                        "prevent further loads or Copy\r") +
            (type == kProgrammer8Way ? "Only last slot should be locked to lock Programmer" : "") +
            "\r\rDo you want to Continue?"});
  }
  q_.answers = {true};
  header_.SetSize(kSlotHeaderSize);
  EXPECT_NE(slots::EncodeSlotOptions(header_, c_, data_, kProgrammer8Way, q_), "ERROR");
  // Accepting sets bits 0x01 and 0x04 above the 0x82 of the plain options.
  EXPECT_EQ(header_.GetValue(51), 0x87);
}

// The lock is asked about and set only when its control is enabled, so bit 0x04 stays clear here.
TEST_F(SlotBuild, LockProgrammerCheckedButDisabledAsksNothing) {
  WriteFlash(Code(64));
  c_.lockProgrammer1 = true;
  c_.lockProgrammer1Enabled = false;
  ASSERT_TRUE(Build(kProgrammerSingle));
  EXPECT_TRUE(q_.asked.empty());
  EXPECT_EQ(header_.GetValue(51) & 0x04, 0);
}

// A new program starts at the last listed program's NextPage, 516, and the header's bytes 0-1 take
// the new NextPage, 774.
TEST_F(SlotBuild, NewProgramFollowsTheLastProgramAndReplaceKeepsItsPages) {
  WriteFlash(Code(64));
  programs_.Add(std::make_unique<TProgramEntry>(0, 258, 258, "", "", "", SlotHeaderBytes{}));
  programs_.Add(std::make_unique<TProgramEntry>(258, 516, 258, "", "", "", SlotHeaderBytes{}));
  ASSERT_TRUE(Build(kProgrammerPortable));
  EXPECT_EQ(entry_.StartPage, 516);
  EXPECT_EQ(entry_.NextPage, 774);
  EXPECT_EQ(entry_.PageCount, 258);
  EXPECT_EQ(header_.GetValue(0) | header_.GetValue(1) << 8, 774U);

  // Replacing keeps the entry's own pages on every programmer type, whatever programs are listed.
  for (uint8_t type : {kProgrammerSingle, kProgrammer8Way, kProgrammerPortable}) {
    entry_ = TProgramEntry(258, 516, 258, slots::SlotDescription(2, "Pump"), "", "", {});
    header_.SetSize(kSlotHeaderSize);
    ASSERT_TRUE(Build(type, slots::kEditReplace));
    EXPECT_EQ(entry_.StartPage, 258);
    EXPECT_EQ(entry_.NextPage, 516);
    EXPECT_EQ(entry_.PageCount, 258);
    EXPECT_EQ(header_.GetValue(0) | header_.GetValue(1) << 8, 516U);
    EXPECT_EQ(header_.GetValue(3) | header_.GetValue(4) << 8, 258U);
  }
}

// On the single programmer the slot starts at page 0 even though a program is already listed, and
// the chain ends with FF FF 00 in the header.
TEST_F(SlotBuild, SingleProgrammerSlotStartsAtPageZeroAndEndsTheChain) {
  WriteFlash(Code(64));
  programs_.Add(std::make_unique<TProgramEntry>(0, 0xFFFF, 2048, "", "", "", SlotHeaderBytes{}));
  ASSERT_TRUE(Build(kProgrammerSingle));
  EXPECT_EQ(entry_.StartPage, 0);
  EXPECT_EQ(entry_.NextPage, 0xFFFFF);
  EXPECT_EQ(entry_.PageCount, 2048);
  EXPECT_EQ(header_.GetValue(0), 0xFF);
  EXPECT_EQ(header_.GetValue(1), 0xFF);
  EXPECT_EQ(header_.GetValue(2), 0x00);
}

// Only the file name, without its folder, goes into the slot; the row is the converted
// tl_eeprom.hex bytes padded with 0xFF to 256.
TEST_F(SlotBuild, UserRowFromTheConvertedFileIsIncludedEvenWhenItIsMissing) {
  WriteFlash(Code(64));
  data_.ProgramUserRow = true;
  data_.UserRowFile = "/somewhere/board.userpage";
  test::WriteFile(dir_.File("tl_eeprom.hex"), ":04000000112233445A\r\n:00000001FF\r\n");
  ASSERT_TRUE(Build(kProgrammerPortable));
  test::ExpectedJob job = Job(kProgrammerPortable);
  job.user_row_name = "board.userpage";
  job.user_row_bytes.assign(256, 0xFF);
  job.user_row_bytes[0] = 0x11;
  job.user_row_bytes[1] = 0x22;
  job.user_row_bytes[2] = 0x33;
  job.user_row_bytes[3] = 0x44;
  EXPECT_EQ(slot_.Values(), test::ExpectedSlotImage(job));

  // Without the converted file the build still succeeds and the row is all 0xFF.
  std::remove(dir_.File("tl_eeprom.hex").c_str());
  header_.SetSize(kSlotHeaderSize);
  ASSERT_TRUE(Build(kProgrammerPortable));
  job.user_row_bytes.assign(256, 0xFF);
  EXPECT_EQ(slot_.Values(), test::ExpectedSlotImage(job));
}

// Reading back the inspection files written during the build must give the header and slot
// exactly.
TEST_F(SlotBuild, InspectionFilesHoldTheHeaderAndTheSlot) {
  WriteFlash(Code(300));
  ASSERT_TRUE(Build(kProgrammer8Way));
  THexList header(kSlotHeaderSize);
  THexList slot(slot_.Size());
  EXPECT_EQ(TFileLoader::LoadFile(dir_.File("tl_header.hex"), header), 0);
  EXPECT_EQ(TFileLoader::LoadFile(dir_.File("tl_flash2.hex"), slot), 0);
  EXPECT_EQ(header.Values(), header_.Values());
  EXPECT_EQ(slot.Values(), slot_.Values());
}

// Four bytes are taken from eight digits in text order, and lower-case digits are read too; two
// bytes need four digits, so "FFF" fails.
TEST(SlotHeaderText, PutHexBytesTakesDigitPairsInTextOrder) {
  THexList header(kSlotHeaderSize);
  slots::PutHexBytes(header, 47, 4, "1001030a");
  EXPECT_EQ(header.GetValue(47), 0x10);
  EXPECT_EQ(header.GetValue(50), 0x0A);
  EXPECT_FAILS_WITH(slots::PutHexBytes(header, 0, 2, "FFF"), slots::EConvertError,
                    "'FFF' is not 4 hexadecimal digits");
}

// A three-digit slot number, a space and the text, padded with spaces or cut to 32 characters in
// all: 4 + 28 here.
TEST(SlotHeaderText, DescriptionIsTheSlotNumberAndTextInThirtyTwoCharacters) {
  EXPECT_EQ(slots::SlotDescription(7, "Pump"), "007 Pump                        ");
  EXPECT_EQ(slots::SlotDescription(12, std::string(40, 'x')), "012 " + std::string(28, 'x'));
}

}  // namespace
}  // namespace rizozu
