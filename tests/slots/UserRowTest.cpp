// The user page file, its fuse words, the fuse dialog and the panel's labels.
#include "slots/UserRow.h"

#include <gtest/gtest.h>

#include "image/TempDir.h"
#include "link/Exceptions.h"
#include "slots/Devices.h"
#include "slots/editfuseform1.h"
#include "support/ExpectFailure.h"

namespace rizozu {
namespace {

// Writes the user page text to a file, records its path, and loads it so that tests can check the
// fields and the converted tl_eeprom.hex in the same folder.
class UserRow : public testing::Test {
 protected:
  void Load(std::string_view text) {
    data_.UserRowFile = dir_.File("board.userpage");
    test::WriteFile(data_.UserRowFile, text);
    slots::LoadUserRowFile(c_, data_, dir_.File(""));
  }
  std::string Converted() const { return test::ReadFile(dir_.File("tl_eeprom.hex")); }

  test::TempDir dir_;
  slots::TSlotControls c_;
  TData data_;
};

// The 04 record sets the upper address to 0x0080, so the data record lies at 0x00804000; its bytes
// FF C7 E0 D8 and 5D FC FF FF, read as words least significant first, give D8E0C7FF and FFFFFC5D.
TEST_F(UserRow, FuseRecordGivesBothFuseWordsAndChecksTheBox) {
  data_.Fuse1 = "00000000";
  Load(":0200000400807A\r\n:10400000FFC7E0D85DFCFFFFFFFFFFFFFFFFFFFF08\r\n:00000001FF\r\n");
  EXPECT_EQ(data_.Fuse1, "D8E0C7FF");
  EXPECT_EQ(data_.Fuse2, "FFFFFC5D");
  EXPECT_EQ(c_.fuseLabel1, "D8E0C7FF");
  EXPECT_EQ(c_.fuseLabel2, "FFFFFC5D");
  EXPECT_TRUE(c_.progUserID);
  EXPECT_TRUE(data_.ProgramUserRow);
  EXPECT_EQ(c_.Label23,
            (slots::TLabel{"Fuses from User Page File", slots::TLabelColour::WindowText}));
  EXPECT_EQ(c_.Label24.Caption, "");
}

// Only the 04 record is dropped and the 0x4000 and 0x4010 addresses become 0x0000 and 0x0010; the
// data and checksum digits are copied, and lines end in CRLF.
TEST_F(UserRow, ConversionMovesTheRowToAddressZeroAndKeepsChecksums) {
  Load(
      ":0200000400807A\n:10400000FFC7E0D85DFCFFFFFFFFFFFFFFFFFFFF08\n"
      ":10401000000102030405060708090A0B0C0D0E0F28\n:00000001FF\n");
  EXPECT_EQ(Converted(),
            ":10000000FFC7E0D85DFCFFFFFFFFFFFFFFFFFFFF08\r\n"
            ":10001000000102030405060708090A0B0C0D0E0F28\r\n:00000001FF\r\n");
}

// With no record at the fuse address nothing about the fuses changes, but the file is still
// converted.
TEST_F(UserRow, FileWithoutAFuseRecordLeavesTheFuseWordsAndTheBox) {
  data_.Fuse1 = "D8E0C7FF";
  c_.Label23.Caption = "Default Fuses";
  Load(":10401000000102030405060708090A0B0C0D0E0F28\n");
  EXPECT_EQ(data_.Fuse1, "D8E0C7FF");
  EXPECT_FALSE(c_.progUserID);
  EXPECT_EQ(c_.Label23.Caption, "Default Fuses");
  EXPECT_EQ(Converted(), ":10001000000102030405060708090A0B0C0D0E0F28\r\n");
}

// A record cut short, a line that is not a record, and a missing file all fail with the same
// message naming the path, and the path stays recorded.
TEST_F(UserRow, UnreadableOrBadFilesFailNamingTheFile) {
  const std::string path = dir_.File("board.userpage");
  for (const char* text :
       std::initializer_list<const char*>{":10400000FFC7E0D8\n", "ab\n", nullptr}) {
    data_.UserRowFile = path;
    std::remove(path.c_str());
    if (text != nullptr) test::WriteFile(path, text);
    EXPECT_FAILS_WITH(slots::LoadUserRowFile(c_, data_, dir_.File("")), EISPException1,
                      "Error opening file or bad data \r" + path);
    EXPECT_EQ(data_.UserRowFile, path);
  }
  // The converted file cannot be written.
  test::WriteFile(path, ":00000001FF\n");
  // A folder that does not exist makes the converted file unwritable, which gives the same
  // message.
  EXPECT_FAILS_WITH(slots::LoadUserRowFile(c_, data_, dir_.File("missing/")), EISPException1,
                    "Error opening file or bad data \r" + path);
}

TEST_F(UserRow, ChoosingAFileShowsItsNameAndRemembersItsFolder) {
  const std::string path = dir_.File("board.userpage");
  test::WriteFile(path, ":00000001FF\n");
  // Edit2 shows the file name alone and LastFolder takes its folder, as dir_.File("") gives it.
  slots::UserPageFileChosen(path, c_, data_, dir_.File(""));
  EXPECT_EQ(c_.Edit2, "board.userpage");
  EXPECT_EQ(c_.LastFolder, dir_.File(""));
  EXPECT_EQ(data_.UserRowFile, path);
}

// Hex digits pass in capitals, and every other key, backspace included, becomes '\0'.
TEST(FuseDialog, KeyFilterTakesHexDigitsInCapitals) {
  const struct {
    char key;
    char shown;
  } cases[] = {{'0', '0'},  {'9', '9'},   {'A', 'A'},  {'f', 'F'}, {'c', 'C'},
               {'g', '\0'}, {'\b', '\0'}, {' ', '\0'}, {'x', '\0'}};
  for (const auto& c : cases) {
    EXPECT_EQ(slots::TeditFuseForm::fuseEdit1KeyPress(c.key), c.shown) << int(c.key);
    EXPECT_EQ(slots::TeditFuseForm::fuseEdit2KeyPress(c.key), c.shown) << int(c.key);
  }
  std::string box;
  // Type drops the 'g' and stops at eight characters, so "9" and "a" are lost.
  for (char key : std::string("12g3456789a")) slots::TeditFuseForm::Type(box, key);
  EXPECT_EQ(box, "12345678");
}

// Boxes shorter than eight characters are padded with 'F' on the right, and an empty box becomes
// all 'F'.
TEST(FuseDialog, ShortBoxesAreFilledWithF) {
  slots::TeditFuseForm form;
  TData data;
  form.fuseEdit1 = "";
  form.fuseEdit2 = "12";
  form.UpdateFuses(data);
  EXPECT_EQ(data.Fuse1, "FFFFFFFF");
  EXPECT_EQ(data.Fuse2, "12FFFFFF");
}

TEST(FuseDialog, OkShowsEditedFusesAndCancelChangesNothing) {
  slots::TSlotControls c;
  TData data;
  data.Fuse1 = "D8E0C7FF";
  data.Fuse2 = "FFFFFC5D";
  // The callback sees the form filled with the current fuses; returning false cancels, so its
  // edits are thrown away.
  slots::EditFusesClick(c, data, [](slots::TeditFuseForm& form) {
    EXPECT_EQ(form.fuseEdit1, "D8E0C7FF");
    form.fuseEdit1 = "1234";
    return false;
  });
  EXPECT_EQ(data.Fuse1, "D8E0C7FF");
  EXPECT_FALSE(c.progUserID);

  c.Label24.Caption = "Filename read: x";
  slots::EditFusesClick(c, data, [](slots::TeditFuseForm& form) {
    form.fuseEdit1 = "1234";
    return true;
  });
  // On OK, "1234" is padded to "1234FFFF", the labels follow the data, the file-name label is
  // cleared and the user row is switched on.
  EXPECT_EQ(data.Fuse1, "1234FFFF");
  EXPECT_EQ(c.fuseLabel1, "1234FFFF");
  EXPECT_EQ(c.fuseLabel2, "FFFFFC5D");
  EXPECT_EQ(c.Label23, (slots::TLabel{"Fuses Edited", slots::TLabelColour::WindowText}));
  EXPECT_EQ(c.Label24.Caption, "");
  EXPECT_TRUE(c.progUserID);
  EXPECT_TRUE(data.ProgramUserRow);
}

// Clearing the user page file brings back the fuses from the device definitions, not the edited
// ones, and clears the file name and both user row flags.
TEST(FuseDialog, UnloadAfterEditingBringsBackTheDefaultFuses) {
  platform::IniFile ini;
  ini.LoadText("[dev]\nDeviceID=10010005\nFuse1=01020304\nFuse2=05060708\n");
  const slots::TDeviceDefinitions devices(std::move(ini));
  slots::TSlotControls c;
  TData data;
  slots::familyClick(c, data, devices);
  slots::EditFusesClick(c, data, [](slots::TeditFuseForm& form) {
    form.fuseEdit1 = "AB";
    return true;
  });
  data.UserRowFile = "/x/board.userpage";
  c.Edit2 = "board.userpage";
  slots::ClearUsefileClick(c, data, devices);
  EXPECT_EQ(data.Fuse1, "01020304");
  EXPECT_EQ(c.fuseLabel1, "01020304");
  EXPECT_EQ(c.Label23.Caption, "Default Fuses");
  EXPECT_EQ(c.Edit2, "");
  EXPECT_EQ(data.UserRowFile, "");
  EXPECT_FALSE(c.progUserID);
  EXPECT_FALSE(data.ProgramUserRow);
}

TEST(FuseLabels, TextAndColourFollowTheSourceOfTheFuses) {
  using slots::TFuseSource;
  using slots::TLabelColour;
  EXPECT_EQ(slots::Label23For(TFuseSource::DeviceDefaults),
            (slots::TLabel{"Default Fuses", TLabelColour::WindowText}));
  EXPECT_EQ(slots::Label23For(TFuseSource::UserPageFile),
            (slots::TLabel{"Fuses from User Page File", TLabelColour::WindowText}));
  EXPECT_EQ(slots::Label23For(TFuseSource::Edited),
            (slots::TLabel{"Fuses Edited", TLabelColour::WindowText}));
  EXPECT_EQ(slots::Label23For(TFuseSource::ReadFromSlot),
            (slots::TLabel{"Fuses Read From Slot", TLabelColour::Red}));
  // When the flag is true, '~' and '^' become spaces in the name shown; other characters and the
  // trailing spaces stay as they are.
  EXPECT_EQ(slots::Label24For(TFuseSource::ReadFromSlot, true, "a~b^c@d]e.hex       "),
            (slots::TLabel{"Filename read: a b c@d]e.hex       ", TLabelColour::Red}));
  EXPECT_EQ(slots::Label24For(TFuseSource::ReadFromSlot, false, "x.hex"),
            (slots::TLabel{"", TLabelColour::Red}));
  EXPECT_EQ(slots::Label24For(TFuseSource::Edited), (slots::TLabel{"", TLabelColour::Red}));
}

}  // namespace
}  // namespace rizozu
