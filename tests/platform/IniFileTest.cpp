/*
 * Checks IniFile on text loaded in memory and on one save and load round trip. Section and key
 * names match without regard to case, integers parse from decimal, $ hex and 0x hex with the
 * default used for anything else, sections and keys keep their file order, and writing a key
 * changes that key or adds it to its section while leaving the other lines in place.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace rizozu::platform {
namespace {

TEST(IniFileTest, NamesAreMatchedWithoutRegardToCase) {
  IniFile ini;
  ini.LoadText("[AppSetting]\nPCMERRO=5.1.2\n");
  // The stored spelling differs from the one asked for.
  EXPECT_EQ(ini.ReadString("appsetting", "pcmerro", "x"), "5.1.2");
  EXPECT_EQ(ini.ReadString("APPSETTING", "Missing", "fallback"), "fallback");
}

TEST(IniFileTest, IntegersAcceptDecimalAndBothHexForms) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  } cases[] = {
      {"13", 13},          {"$C1", 0xC1},         {"0x82", 0x82},
      {"-5", -5},          {" 26 ", 26},          {"", std::nullopt},
      {"$", std::nullopt}, {"12a", std::nullopt}, {"five", std::nullopt},
  };
  // Surrounding spaces are allowed, but an empty text, a lone "$" or trailing letters give no
  // value.
  for (const Case& c : cases) EXPECT_EQ(IniFile::ParseInteger(c.text), c.value) << c.text;
}

TEST(IniFileTest, UnusableIntegerGivesTheDefault) {
  IniFile ini;
  ini.LoadText("[S]\nFASTEST=fast\nSLOW=$1A\n");
  // "fast" does not parse, so the default 1 comes back; "$1A" reads as 26.
  EXPECT_EQ(ini.ReadInteger("S", "FASTEST", 1), 1);
  EXPECT_EQ(ini.ReadInteger("S", "SLOW", 0), 26);
}

TEST(IniFileTest, SectionsAndKeysComeInFileOrder) {
  IniFile ini;
  ini.LoadText("[Zeta]\nb=1\na=2\n[Alpha]\nx=1\n[Mid]\n");
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Zeta", "Alpha", "Mid"}));
  EXPECT_EQ(ini.Keys("zeta"), (std::vector<std::string>{"b", "a"}));
}

TEST(IniFileTest, WritingAKeyKeepsTheRestOfTheFile) {
  IniFile ini;
  ini.LoadText("[A]\nfirst=1\n; a comment\nsecond=2\n[B]\nthird=3\n");
  // "a" and "SECOND" find the existing entry in section A, so its value changes instead of a new
  // key being added.
  ini.WriteString("a", "SECOND", "22");
  ini.WriteInteger("B", "fourth", 4);
  const std::string text = ini.Text();
  EXPECT_NE(text.find("first=1"), std::string::npos);
  EXPECT_NE(text.find("; a comment"), std::string::npos);
  EXPECT_NE(text.find("second=22"), std::string::npos);
  EXPECT_NE(text.find("third=3"), std::string::npos);
  EXPECT_NE(text.find("fourth=4"), std::string::npos);
  // The changed key stays in section A, before the [B] header.
  EXPECT_LT(text.find("second=22"), text.find("[B]"));
}

TEST(IniFileTest, SavedFileLoadsBack) {
  // A fixed name in the shared temporary folder, removed again at the end.
  const auto path = std::filesystem::temp_directory_path() / "rizozu_ini_roundtrip.ini";
  IniFile ini;
  ini.WriteString("ProgSettings", "Device", "ATSAMD21G18A");
  ASSERT_TRUE(ini.Save(path.string()));
  IniFile again;
  ASSERT_TRUE(again.Load(path.string()));
  EXPECT_EQ(again.ReadString("progsettings", "device", ""), "ATSAMD21G18A");
  std::filesystem::remove(path);
  // Once the file is gone, Load reports failure.
  EXPECT_FALSE(again.Load(path.string()));
}

}  // namespace
}  // namespace rizozu::platform
