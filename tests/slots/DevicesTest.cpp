// The device definitions: the list of a family, applying a device, the look-up by identity, and
// the shipped definitions file.
#include "slots/Devices.h"

#include <gtest/gtest.h>

#include <map>

#include "image/TempDir.h"

namespace rizozu {
namespace {

// Builds the definitions from ini text held in memory, so each test states its devices inline.
slots::TDeviceDefinitions Definitions(std::string_view text) {
  platform::IniFile ini;
  ini.LoadText(text);
  return slots::TDeviceDefinitions(std::move(ini));
}

// The sections come in file order b, A, c. b and c share one DeviceID, A holds every value the
// tests read, and c has only its DeviceID, so c shows the defaults.
constexpr const char* kThree =
    "[b]\nDeviceID=10010005\nFlashSize=262144\nMIN_VOLTAGE=100\n"
    "[A]\nDeviceID=10010000\nFlashSize=131072\nFuse1=11223344\nFuse2=55667788\nRowSize=64\n"
    "[c]\nDeviceID=10010005\n";

TEST(DeviceList, IsSortedAndSelectsTheSavedIndexWhenItExists) {
  const auto devices = Definitions(kThree);
  const struct {
    int32_t saved;
    const char* chosen;
  } cases[] = {{1, "b"}, {7, "A"}, {-1, "A"}, {2, "c"}};
  for (const auto& c : cases) {
    slots::TSlotControls controls;
    TData data;
    controls.SamDevice = c.saved;
    slots::familyClick(controls, data, devices);
    EXPECT_EQ(controls.deviceListItems, (std::vector<std::string>{"A", "b", "c"}));
    EXPECT_EQ(data.DeviceName, c.chosen) << c.saved;
    EXPECT_EQ(controls.deviceListText, c.chosen);
    // SamDevice is rewritten to the index actually chosen, so an out-of-range saved value does not
    // survive.
    EXPECT_EQ(controls.SamDevice, controls.deviceListIndex);
    EXPECT_EQ(data.Family, "0");
    EXPECT_EQ(controls.SpinEdit1Hint, slots::kOldErrorCodesHint);
  }
}

TEST(DeviceList, ChoosingADeviceFillsTheJobWithItsValuesOrTheDefaults) {
  const auto devices = Definitions(kThree);
  slots::TSlotControls controls;
  TData data;
  controls.SamDevice = 0;
  slots::familyClick(controls, data, devices);
  // Index 0 is A, whose section supplies every value read here.
  EXPECT_EQ(data.DeviceID, "10010000");
  EXPECT_EQ(data.FlashSize, 131072U);
  EXPECT_EQ(data.RowSize, 64U);
  EXPECT_EQ(data.Fuse1, "11223344");
  EXPECT_EQ(data.Fuse2, "55667788");

  // c has only a DeviceID, so FlashSize drops to 0, RowSize to 256, the fuses to the default pair
  // and the slider floor back to 83.
  controls.deviceListIndex = 2;
  slots::deviceListChange(controls, data, devices);
  EXPECT_EQ(data.DeviceName, "c");
  EXPECT_EQ(data.FlashSize, 0U);
  EXPECT_EQ(data.RowSize, 256U);
  EXPECT_EQ(data.Fuse1, "D8E0C7FF");
  EXPECT_EQ(data.Fuse2, "FFFFFC5D");
  EXPECT_EQ(controls.TrackBar1Min, 83);
}

TEST(DeviceList, WithoutDefinitionsNothingIsChosen) {
  slots::TSlotControls controls;
  TData data;
  slots::familyClick(controls, data, Definitions(""));
  EXPECT_TRUE(controls.deviceListItems.empty());
  // With no sections the list is empty, the index is -1, the name is empty and the identity is
  // FFFF.
  EXPECT_EQ(controls.deviceListIndex, -1);
  EXPECT_EQ(data.DeviceName, "");
  EXPECT_EQ(data.DeviceID, "FFFF");
}

TEST(DeviceList, MinimumVoltageRaisesALowerPosition) {
  const auto devices = Definitions(kThree);
  slots::TSlotControls controls;
  TData data;
  // Position 90 is below b's MIN_VOLTAGE of 100, so both the minimum and the position rise to 100,
  // and the text follows at 1.96.
  controls.TrackBar1 = 90;
  controls.deviceListItems = {"A", "b", "c"};
  controls.deviceListIndex = 1;
  slots::deviceListChange(controls, data, devices);
  EXPECT_EQ(controls.TrackBar1Min, 100);
  EXPECT_EQ(controls.TrackBar1, 100);
  EXPECT_EQ(controls.vcc, "1.96");
}

TEST(DeviceList, ChoosingADeviceUnloadsTheUserPageFileUnlessASlotIsBeingShown) {
  const auto devices = Definitions(kThree);
  // With loading_details true, the user page file and its fuse label stay as they were. With
  // false, choosing a device drops the file and shows the new device's own fuses, here A's
  // 11223344 and 55667788.
  for (bool loading_details : {false, true}) {
    slots::TSlotControls controls;
    TData data;
    controls.deviceListItems = {"A", "b", "c"};
    controls.deviceListIndex = 0;
    controls.Edit2 = "board.userpage";
    controls.Label23 = {"Fuses from User Page File", slots::TLabelColour::WindowText};
    controls.Label24.Caption = "note";
    controls.progUserID = true;
    data.UserRowFile = "/x/board.userpage";
    slots::deviceListChange(controls, data, devices, loading_details);
    if (loading_details) {
      EXPECT_EQ(data.UserRowFile, "/x/board.userpage");
      EXPECT_TRUE(data.ProgramUserRow);
      EXPECT_EQ(controls.Label23.Caption, "Fuses from User Page File");
    } else {
      EXPECT_EQ(data.UserRowFile, "");
      EXPECT_EQ(controls.Edit2, "");
      EXPECT_FALSE(controls.progUserID);
      EXPECT_FALSE(data.ProgramUserRow);
      EXPECT_EQ(controls.Label23,
                (slots::TLabel{"Default Fuses", slots::TLabelColour::WindowText}));
      EXPECT_EQ(controls.Label24.Caption, "");
      EXPECT_EQ(controls.fuseLabel1, "11223344");
      EXPECT_EQ(controls.fuseLabel2, "55667788");
    }
  }
}

TEST(DeviceList, CheckBoxesReachTheJob) {
  slots::TSlotControls controls;
  TData data;
  controls.lockDevice = false;
  controls.matchDeviceID = true;
  controls.progUserID = true;
  controls.progUserIDEnabled = false;
  // With loading_details true the user page state is not cleared (see the previous test), so the
  // result comes from the boxes alone; the ticked but disabled user row box still gives false.
  slots::familyClick(controls, data, Definitions(kThree), /*loading_details=*/true);
  EXPECT_FALSE(data.LockDevice);
  EXPECT_TRUE(data.MatchDeviceID);
  EXPECT_FALSE(data.ProgramUserRow);  // the box is disabled
}

TEST(DeviceList, BuildReadsTheFileAgainWithItsOwnDefaults) {
  TData data;
  data.DeviceName = "c";
  data.RowSize = 256;
  // ReadDeviceForBuild has its own defaults: c's missing RowSize gives 1 here, against 256 from
  // deviceListChange, and an unknown name gives DeviceID FFFF.
  slots::ReadDeviceForBuild(Definitions(kThree), data);
  EXPECT_EQ(data.DeviceID, "10010005");
  EXPECT_EQ(data.FlashSize, 0U);
  EXPECT_EQ(data.RowSize, 1U);
  data.DeviceName = "gone";
  slots::ReadDeviceForBuild(Definitions(kThree), data);
  EXPECT_EQ(data.DeviceID, "FFFF");
}

TEST(DeviceLookUp, FirstInFileOrderAndCaseMatters) {
  const auto devices = Definitions(kThree);
  // b and c share 10010005, and b comes first in the file, so b is returned.
  EXPECT_EQ(slots::FindDeviceById(devices, "10010005"), "b");
  EXPECT_EQ(slots::FindDeviceById(devices, "10010000"), "A");
  // The match is case-sensitive, so the lower-case id misses 1001000A, and an id that matches
  // nothing comes back as the name itself.
  EXPECT_EQ(slots::FindDeviceById(Definitions("[x]\nDeviceID=1001000A\n"), "1001000a"), "1001000a");
  EXPECT_EQ(slots::FindDeviceById(devices, "20010005"), "20010005");
  // A section without DeviceID stands for FFFFFFFF.
  EXPECT_EQ(slots::FindDeviceById(Definitions("[x]\n[y]\n"), "FFFFFFFF"), "x");
}

TEST(DeviceLookUp, AnotherSiliconRevisionOfAPartFindsThePart) {
  const auto devices = Definitions("[G18]\nDeviceID=10010005\n[G18D]\nDeviceID=10010305\n");
  EXPECT_EQ(slots::FindDeviceById(devices, "10010305"), "G18D");  // an exact match comes first
  // 10010405 differs from G18's id only in the sixth hex digit and still finds it, while 10011005
  // differs in the fifth and finds nothing.
  EXPECT_EQ(slots::FindDeviceById(devices, "10010405"), "G18");
  EXPECT_EQ(slots::FindDeviceById(devices, "10011005"), "10011005");  // another die is no match
}

TEST(DeviceLookUp, FindsTheFileWhateverTheCaseOfItsName) {
  test::TempDir dir;
  test::WriteFile(dir.File("devices.ini"), kThree);
  // Names keeps file order (b, A, c), unlike the sorted device list, and the file is found from
  // the folder path alone.
  EXPECT_EQ(slots::TDeviceDefinitions::ReadFrom(dir.File("")).Names(),
            (std::vector<std::string>{"b", "A", "c"}));
}

TEST(DeviceClipboard, OneNamePerLineAndTheListHint) {
  // Each name, the last one included, is followed by CRLF.
  EXPECT_EQ(slots::DeviceListClipboardText({"A", "b"}), "A\r\nb\r\n");
  EXPECT_STREQ(slots::kDeviceListHint,
               "Some devices have F and LF versions.\r\nMake sure you choose the correct one\r\nor "
               "you will get an ID mismatch");
}

// What each shipped part reports in the DSU device identification register.
TEST(ShippedDefinitions, EveryIdentityDecodesToItsPart) {
  // RIZOZU_DATA_DIR comes from the build; a slash is added so that ReadFrom gets a folder path
  // ending in one.
  const auto devices = slots::TDeviceDefinitions::ReadFrom(std::string(RIZOZU_DATA_DIR) + "/");
  const std::map<std::string, uint32_t> series{{"D20", 0}, {"D21", 1}, {"D10", 2}, {"D11", 3}};
  // Device select per part, as the data sheets list them.
  const std::map<std::string, uint32_t> select{
      {"ATSAMD21J18A", 0x00},   {"ATSAMD21J17A", 0x01},   {"ATSAMD21J16A", 0x02},
      {"ATSAMD21J15A", 0x03},   {"ATSAMD21G18A", 0x05},   {"ATSAMD21G17A", 0x06},
      {"ATSAMD21G16A", 0x07},   {"ATSAMD21G15A", 0x08},   {"ATSAMD21E18A", 0x0A},
      {"ATSAMD21E17A", 0x0B},   {"ATSAMD21E16A", 0x0C},   {"ATSAMD21E15A", 0x0D},
      {"ATSAMD20J18A", 0x00},   {"ATSAMD20J17A", 0x01},   {"ATSAMD20J16A", 0x02},
      {"ATSAMD20J15A", 0x03},   {"ATSAMD20J14A", 0x04},   {"ATSAMD20G18A", 0x05},
      {"ATSAMD20G17A", 0x06},   {"ATSAMD20G16A", 0x07},   {"ATSAMD20G15A", 0x08},
      {"ATSAMD20G14A", 0x09},   {"ATSAMD20E18A", 0x0A},   {"ATSAMD20E17A", 0x0B},
      {"ATSAMD20E16A", 0x0C},   {"ATSAMD20E15A", 0x0D},   {"ATSAMD20E14A", 0x0E},
      {"ATSAMD10D14AM", 0x00},  {"ATSAMD10D13AM", 0x01},  {"ATSAMD10D12AM", 0x02},
      {"ATSAMD10D14ASS", 0x03}, {"ATSAMD10D13ASS", 0x04}, {"ATSAMD10D12ASS", 0x05},
      {"ATSAMD10C14A", 0x06},   {"ATSAMD10C13A", 0x07},   {"ATSAMD10C12A", 0x08},
      {"ATSAMD11D14AM", 0x00},  {"ATSAMD11D14ASS", 0x03}, {"ATSAMD11C14A", 0x06}};
  // Equal sizes, together with the contains check below, mean the file and the table list the same
  // parts, with none missing on either side.
  ASSERT_EQ(devices.Names().size(), select.size());
  for (const std::string& name : devices.Names()) {
    SCOPED_TRACE(name);
    const std::string text = devices.Ini().ReadString(name, "DeviceID", "");
    // Each id must be exactly eight upper-case hex digits before decoding, because stoul would
    // also accept shorter or lower-case text.
    ASSERT_EQ(text.size(), 8U);
    ASSERT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    const slots::TDeviceIdFields f =
        slots::DecodeDeviceId(static_cast<uint32_t>(std::stoul(text, nullptr, 16)));
    EXPECT_EQ(f.Processor, 1U);  // Cortex-M0+
    EXPECT_EQ(f.Family, 0U);     // SAM D
    // Characters 5 to 7 of the name give the series, so "ATSAMD21J18A" yields "D21".
    EXPECT_EQ(f.Series, series.at(name.substr(5, 3)));
    EXPECT_EQ(f.Die, name.substr(5, 3) == "D20" ? 1U : 0U);
    EXPECT_EQ(f.Revision, 0U);
    ASSERT_TRUE(select.contains(name));
    EXPECT_EQ(f.DeviceSelect, select.at(name));
    // Characters 9 and 10 give FlashSize as a power of two: "18" in ATSAMD21J18A means 1 << 18 =
    // 262144, and "14" in ATSAMD10D14AM means 16384.
    EXPECT_EQ(devices.Ini().ReadInteger(name, "FlashSize", 0), 1 << std::stoi(name.substr(9, 2)));
  }
}

}  // namespace
}  // namespace rizozu
