#include <gtest/gtest.h>

#include <vector>

#include "image/Hexlist2.h"
#include "image/ISPDefs.h"

namespace rizozu {
namespace {

std::vector<uint8_t> Erased(size_t size) {
  return std::vector<uint8_t>(size, 0xFF);
}

TEST(HexList, NewImageHasNoAddresses) {
  THexList image;
  EXPECT_EQ(image.Size(), 0u);
  EXPECT_EQ(image.LastUsedAddress(), -1);
  EXPECT_TRUE(image.FileName().empty());
  EXPECT_THROW(image.GetValue(0), EISPException);
  EXPECT_THROW(image.SetValue(0, 0x12), EISPException);
}

TEST(HexList, SetSizeErasesEveryAddressAndDropsEarlierContents) {
  THexList image(64);
  for (uint32_t a = 0; a < 64; ++a) {
    image.SetValue(a, static_cast<uint8_t>(a));
    image.SetStatus(a, TProgStatus{ps_programmed, ps_failed});
  }
  image.SetSize(48);
  EXPECT_EQ(image.Size(), 48u);
  EXPECT_EQ(image.Values(), Erased(48));
  EXPECT_EQ(image.Status(), std::vector<uint8_t>(48, 0x01));

  image.SetValue(5, 0);
  image.SetSize(48);
  EXPECT_EQ(image.GetValue(5), 0xFF);
}

TEST(HexList, ClearKeepsSizeAndErases) {
  THexList image(32);
  image.SetValue(31, 0);
  image.SetStatus(3, TProgStatus{ps_read});
  image.Clear();
  EXPECT_EQ(image.Values(), Erased(32));
  EXPECT_EQ(image.GetStatus(3), TProgStatus{ps_normal});
}

struct RangeCase {
  const char* name;
  void (*access)(THexList&, uint32_t);
  const char* message;
};

TEST(HexList, OutOfRangeAccessRaisesWithTheAddressAndChangesNothing) {
  const RangeCase cases[] = {
      {"GetValue", [](THexList& l, uint32_t a) { (void)l.GetValue(a); },
       "THexList:GetValue:0000ABC0 out of range"},
      {"SetValue", [](THexList& l, uint32_t a) { l.SetValue(a, 0); },
       "Set Value of Address: 0000ABC0 out of range"},
      {"SetStatus", [](THexList& l, uint32_t a) { l.SetStatus(a, TProgStatus{ps_read}); },
       "Set Status of Address: 0000ABC0 out of range"},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    THexList image(0xABC0);
    image.SetValue(0xABBF, 0x5A);  // the last valid address works
    const auto values = image.Values();
    const auto status = image.Status();
    try {
      c.access(image, 0xABC0);
      ADD_FAILURE() << "no exception";
    } catch (const EISPException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(image.Values(), values);
    EXPECT_EQ(image.Status(), status);
  }
}

TEST(HexList, SetValuesStoresWhatFitsThenRaisesAtTheFirstAddressOutside) {
  THexList image(16);
  const uint8_t bytes[] = {1, 2, 3, 4};
  try {
    image.SetValues(14, bytes);
    ADD_FAILURE() << "no exception";
  } catch (const EISPException& e) {
    EXPECT_STREQ(e.what(), "Set Value of Address: 00000010 out of range");
  }
  EXPECT_EQ(image.GetValue(14), 1);
  EXPECT_EQ(image.GetValue(15), 2);
  EXPECT_THROW(image.SetValues(0x1'0000'0000ULL, bytes), EISPException);
}

TEST(HexList, LastUsedAddressEndsTheLineOfTheHighestUsedByte) {
  struct Case {
    uint32_t size;
    std::vector<std::pair<uint32_t, uint8_t>> writes;
    int64_t expected;
  };
  const Case cases[] = {
      {64, {}, -1},
      {64, {{0x12, 0}}, 0x1F},
      {64, {{0x10, 0}}, 0x1F},
      {64, {{0x00, 0x7F}}, 0x0F},
      {64, {{0x3F, 0}}, 0x3F},
      {64, {{0x05, 0}, {0x21, 0}}, 0x2F},
      {64, {{0x05, 0}, {0x30, 0xFF}}, 0x0F},  // a written 0xFF counts as erased
      {0x13, {{0x12, 0}}, 0x1F},              // the line may reach past the image
      {4099, {{1, 0}}, 0x0F},                 // long erased top, odd size
  };
  for (const Case& c : cases) {
    THexList image(c.size);
    for (const auto& [address, value] : c.writes) image.SetValue(address, value);
    EXPECT_EQ(image.LastUsedAddress(), c.expected) << "size " << c.size;
  }
}

TEST(HexList, ValuesAtGivesTheImageBytesInPlace) {
  THexList image(32);
  image.ValuesAt(8)[2] = 0x42;
  EXPECT_EQ(image.GetValue(10), 0x42);
  EXPECT_EQ(*image.ValuesAt(10), 0x42);
}

TEST(ProgStatus, EachFlagIsOneBitInFlagOrder) {
  EXPECT_EQ(TProgStatus{ps_normal}.Byte(), 0x01);
  EXPECT_EQ(TProgStatus{ps_programmed}.Byte(), 0x02);
  EXPECT_EQ(TProgStatus{ps_verified}.Byte(), 0x04);
  EXPECT_EQ(TProgStatus{ps_failed}.Byte(), 0x08);
  EXPECT_EQ(TProgStatus{ps_read}.Byte(), 0x10);
  TProgStatus s{ps_programmed, ps_verified};
  s.Exclude(ps_programmed);
  EXPECT_TRUE(s.Contains(ps_verified));
  EXPECT_FALSE(s.Contains(ps_programmed));

  THexList image(4);
  image.SetStatus(2, TProgStatus{ps_programmed, ps_verified});
  EXPECT_EQ(image.Status()[2], 0x06);
}

TEST(BitOperations, WorkOnTheNumberedBitOfOneByte) {
  EXPECT_TRUE(TestBit(3, 0x08));
  EXPECT_FALSE(TestBit(3, 0xF7));
  EXPECT_TRUE(TestBit(0, 0x01));
  EXPECT_FALSE(TestBit(7, 0x7F));
  EXPECT_EQ(SetBit(0x00, 7), 0x80);
  EXPECT_EQ(SetBit(0x80, 7), 0x80);
  EXPECT_EQ(SetBit(0x01, 4), 0x11);
  EXPECT_EQ(ClearBit(0xFF, 0), 0xFE);
  EXPECT_EQ(ClearBit(0x00, 5), 0x00);
  EXPECT_EQ(ClearBit(0xA5, 7), 0x25);
}

TEST(OSVersion, ClassifiesEveryKnownWindowsVersion) {
  struct Case {
    bool nt;
    uint32_t major, minor;
    const char* servicePack;
    int code;
  };
  const Case cases[] = {
      {true, 4, 0, "", 5},      {true, 4, 7, "", 5},    {true, 5, 0, "", 6},
      {true, 5, 1, "", 7},      {true, 5, 2, "", 8},    {true, 5, 3, "", 0},
      {true, 6, 0, "", 9},      {true, 6, 1, "", 10},   {true, 6, 2, "", 11},
      {true, 6, 3, "", 11},     {true, 6, 4, "", 11},   {true, 6, 5, "", 0},
      {true, 10, 0, "", 12},    {true, 10, 9, "", 12},  {true, 3, 51, "", 0},
      {true, 11, 0, "", 0},     {false, 4, 0, "", 1},   {false, 4, 10, "", 2},
      {false, 4, 10, " A ", 3}, {false, 4, 10, "A", 3}, {false, 4, 10, "B", 2},
      {false, 4, 10, "AA", 2},  {false, 4, 90, "", 4},  {false, 4, 1, "", 0},
      {false, 0, 0, "", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetOSVersionCode(c.nt, c.major, c.minor, c.servicePack), c.code)
        << (c.nt ? "NT " : "9x ") << c.major << "." << c.minor << " '" << c.servicePack << "'";
  }
}

TEST(DataFolder, PerUserFolderOnlyForVersionsThatHaveOne) {
  const std::string local = "C:\\Users\\op\\AppData\\Local";
  const std::string program = "C:\\Program Files\\Rizozu\\";
  for (int code = 0; code <= 12; ++code) {
    const bool perUser = code == 6 || code == 7 || code >= 9;
    EXPECT_EQ(UsesPerUserDataFolder(code), perUser) << code;
    EXPECT_EQ(WindowsDataFolder(code, local, program),
              perUser ? local + "\\Lorvi\\ZIZIZI\\" : program)
        << code;
  }
}

TEST(DataFolder, SystemFolderIsTakenAsTheShellGivesIt) {
  EXPECT_EQ(SpecialFolderPathFrom(kCsidlSystem, "C:\\Windows\\system32"), "C:\\Windows\\system32");
  EXPECT_EQ(SpecialFolderPathFrom(kCsidlLocalAppData, "D:\\L"), "D:\\L\\Lorvi\\ZIZIZI\\");
}

}  // namespace
}  // namespace rizozu
