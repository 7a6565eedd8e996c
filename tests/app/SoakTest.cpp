// A seeded random run of the window's operations on a virtual programmer that fails now and then:
// after every step the DataFlash, the list in memory and the unit files equal what a simple model
// of the programmer says, so nothing is lost or changed without the person being told.
//
// RIZOZU_SOAK_STEPS (default 40) and RIZOZU_SOAK_SEED (default 1) choose a longer or another run;
// the seed is printed, so a failing run can be repeated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <random>

#include "WindowFixture.h"
#include "app/UnitImage.h"

namespace rizozu {
namespace {

namespace fs = std::filesystem;
using testing::WindowFixture;

uint32_t FromEnvironment(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  return text == nullptr || *text == '\0' ? fallback
                                          : static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

std::string Padded(std::string text) {
  text.resize(32, ' ');
  return text;
}

// What the programmer holds: its bytes, the slots whose bytes an interrupted write left unknown,
// and the program list the window shows.
struct Model {
  std::vector<uint8_t> dataflash;
  std::set<int32_t> unknown;
  std::vector<std::string> list;
};

class Soak : public WindowFixture, public ::testing::Test {
 protected:
  void SetUp() override { SetUpFolders(); }
  void TearDown() override { TearDownFolders(); }

  int32_t Random(int32_t below) {
    return std::uniform_int_distribution<int32_t>(0, below - 1)(random_);
  }
  bool Chance(int32_t percent) { return Random(100) < percent; }

  const ProgrammerGeometry& G() const { return geometry_; }
  int32_t SlotPages() const { return G().SlotSize / G().PageSize; }
  size_t SlotBytes() const { return static_cast<size_t>(G().SlotSize); }

  // The slot's bytes of the DataFlash now become the model's.
  void TakeSlot(int32_t slot) {
    const auto at = static_cast<size_t>(slot) * SlotBytes();
    std::copy_n(Board().DataFlash().begin() + static_cast<std::ptrdiff_t>(at), SlotBytes(),
                model_.dataflash.begin() + static_cast<std::ptrdiff_t>(at));
    model_.unknown.erase(slot);
  }

  // A write fault somewhere in `slot` (or none).
  std::string WriteFault(int32_t slot) {
    return Chance(25) ? "fault=write@" + std::to_string(slot * SlotPages() + Random(SlotPages()))
                      : "";
  }

  bool Shown(const std::string& text) const {
    const auto texts = dialogs_.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  void AddOrReplace(int32_t step) {
    const auto count = static_cast<int32_t>(model_.list.size());
    const bool add = count == 0 || (count < G().SlotCount && Chance(60));
    const int32_t slot = add ? count : Random(count);
    Reattach(WriteFault(slot));
    const std::string file = "f" + std::to_string(step) + ".hex";
    Flash(file, static_cast<uint32_t>(500 + Random(40000)));
    const std::string description = "P" + std::to_string(step);
    if (add) {
      New(file, description);
    } else {
      Replace(slot + 1, file, description);
    }
    if (Shown(add ? "Program loaded successfully" : "Program replaced successfully")) {
      TakeSlot(slot);
      char number[16];
      std::snprintf(number, sizeof number, "%03d ", slot + 1);
      const std::string entry = Padded(number + description);
      if (add) {
        model_.list.push_back(entry);
      } else {
        model_.list[static_cast<size_t>(slot)] = entry;
      }
    } else {
      model_.unknown.insert(slot);
    }
  }

  void Delete() {
    const int32_t slot = Random(static_cast<int32_t>(model_.list.size()));
    Reattach(WriteFault(slot));
    WindowFixture::Delete(slot + 1);
    if (Shown("Program deleted successfully")) {
      TakeSlot(slot);
      model_.list[static_cast<size_t>(slot)] = Padded("Empty");
    } else {
      model_.unknown.insert(slot);
    }
  }

  void EraseUnit() {
    const int32_t steps = G().DataflashSize / G().PageSize / 8;
    Reattach(Chance(25) ? "fault=erase@" + std::to_string(Random(steps)) : "");
    Erase();
    if (Shown("Programmer Erased")) {
      std::fill(model_.dataflash.begin(), model_.dataflash.end(), 0xFF);
      model_.unknown.clear();
      model_.list.clear();
    } else {
      for (int32_t slot = 0; slot < G().SlotCount; ++slot) model_.unknown.insert(slot);
    }
  }

  void CopyUnit(int32_t step) {
    const auto count = static_cast<int32_t>(model_.list.size());
    Reattach(Chance(25) ? "fault=read@" + std::to_string(Random(count * SlotPages())) : "");
    const std::string file = File("unit" + std::to_string(step) + ".prg");
    Copy(file);
    if (!Shown("Programmer Copied successfully\r" + file)) {
      EXPECT_FALSE(fs::exists(file));
      return;
    }
    // The copy holds each program's slot as the programmer holds it.
    THexList unit(static_cast<uint32_t>(G().DataflashSize));
    ASSERT_EQ(TFileLoader::LoadFile(file, unit), 0);
    for (int32_t slot = 0; slot < count; ++slot) {
      if (model_.unknown.contains(slot)) continue;
      const auto at = static_cast<size_t>(slot) * SlotBytes();
      for (size_t a = at; a < at + SlotBytes(); ++a) {
        ASSERT_EQ(unit.GetValue(static_cast<uint32_t>(a)), model_.dataflash[a])
            << "copy " << file << " address " << a;
      }
    }
    copies_[file] = {model_.list, model_.unknown};
  }

  void LoadUnit() {
    auto chosen = copies_.begin();
    std::advance(chosen, Random(static_cast<int32_t>(copies_.size())));
    THexList unit(static_cast<uint32_t>(G().DataflashSize));
    ASSERT_EQ(TFileLoader::LoadFile(chosen->first, unit), 0);
    const int32_t pages = UnitPageCount(unit, G());
    Reattach(Chance(25) ? "fault=write@" + std::to_string(Random(pages)) : "");
    Load(chosen->first);
    if (Shown("Programmer Loaded successfully\r" + chosen->first)) {
      // Blank pages past the device's flash and user row, counted from page 0, are not
      // written: they keep what they held. Every other page is the copy's.
      const auto page_size = static_cast<size_t>(G().PageSize);
      const size_t limit = form_->Data.FlashSize + form_->Data.RowSize + page_size;
      std::set<int32_t> written_whole;
      for (int32_t slot = 0; slot * SlotPages() < pages; ++slot) written_whole.insert(slot);
      for (int32_t page = 0; page < pages; ++page) {
        const size_t at = static_cast<size_t>(page) * page_size;
        bool blank = true;
        for (size_t a = at; a < at + page_size; ++a) {
          const uint8_t value = unit.GetValue(static_cast<uint32_t>(a));
          blank = blank && (value == 0xFF || value == 0x3F);
        }
        if (blank && static_cast<size_t>(page) * page_size > limit) {
          written_whole.erase(page / SlotPages());
          continue;
        }
        for (size_t a = at; a < at + page_size; ++a) {
          model_.dataflash[a] = unit.GetValue(static_cast<uint32_t>(a));
        }
      }
      for (const int32_t slot : written_whole) model_.unknown.erase(slot);
      // A copy made while some slot was unknown holds whatever the programmer held then; its
      // bytes are checked above, and the list is what they say.
      if (chosen->second.unknown.empty()) {
        model_.list = chosen->second.list;
      } else {
        model_.list.clear();
        for (int32_t i = 0; i < form_->ProgramList.Count(); ++i) {
          model_.list.push_back(form_->ProgramList.Items(i).Description);
        }
      }
    } else {
      for (int32_t slot = 0; slot * SlotPages() < pages; ++slot) model_.unknown.insert(slot);
    }
  }

  // A forced update, which reads the list again. A failed one closes the window; the person
  // starts it again and updates without the fault.
  void UpdateFirmware() {
    const uint8_t version = Board().FirmwareVersion();
    const int32_t fault = Random(3);
    Reattach(fault == 0   ? "fault=verify@" + std::to_string(Random(4096))
             : fault == 1 ? "fault=wrong-signature"
                          : "");
    Update();
    if (fault != 2) {
      ASSERT_GE(dialogs_.messages.size(), 2u);
      EXPECT_EQ(dialogs_.messages[1].type, TMsgDlgType::mtError);
      Reattach("");
      form_->Closed = false;  // started again
      dialogs_.messages.clear();
      Update();
    }
    EXPECT_EQ(Board().FirmwareVersion(), version);
    EXPECT_FALSE(form_->DemoMode);
  }

  // Everything the model says, byte for byte.
  void Check(int32_t step, const std::string& operation) {
    SCOPED_TRACE("step " + std::to_string(step) + " " + operation + " seed " +
                 std::to_string(seed_));
    ExpectLinkClosed();
    const std::vector<uint8_t>& actual = Board().DataFlash();
    for (size_t a = 0; a < actual.size(); ++a) {
      if (model_.unknown.contains(static_cast<int32_t>(a / SlotBytes()))) continue;
      ASSERT_EQ(actual[a], model_.dataflash[a]) << "address " << a;
    }
    std::vector<std::string> shown;
    for (int32_t i = 0; i < form_->ProgramList.Count(); ++i) {
      shown.push_back(form_->ProgramList.Items(i).Description);
    }
    ASSERT_EQ(shown, model_.list);
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      ASSERT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos);
    }
  }

  std::mt19937 random_;
  uint32_t seed_ = 0;
  ProgrammerGeometry geometry_;
  Model model_;
  // Each unit file with the list and the unknown slots when it was made.
  struct UnitCopy {
    std::vector<std::string> list;
    std::set<int32_t> unknown;
  };
  std::map<std::string, UnitCopy> copies_;
};

TEST_F(Soak, RandomOperationsWithFaultsKeepTheProgrammerAsTheModelSays) {
  seed_ = FromEnvironment("RIZOZU_SOAK_SEED", 1);
  const uint32_t steps = FromEnvironment("RIZOZU_SOAK_STEPS", 40);
  std::cout << "soak seed " << seed_ << ", " << steps << " steps\n";
  random_.seed(seed_);
  Open(seed_ % 2 == 0 ? "8way" : "portable");
  geometry_ = form_->Session->Geometry();
  form_->Verify = true;
  model_.dataflash = Board().DataFlash();
  model_.list.clear();

  for (int32_t step = 0; step < static_cast<int32_t>(steps); ++step) {
    dialogs_.messages.clear();
    // The operations that apply now; adding and replacing are the common ones.
    std::vector<std::string> choices = {"add or replace", "add or replace", "add or replace",
                                        "erase"};
    if (!model_.list.empty()) {
      choices.insert(choices.end(), {"delete", "copy"});
    }
    if (!copies_.empty()) choices.push_back("load");
    // The update reads the list again, which agrees with the model only when every slot is
    // known.
    if (model_.unknown.empty()) choices.push_back("update");
    const std::string operation =
        choices[static_cast<size_t>(Random(static_cast<int32_t>(choices.size())))];
    if (operation == "add or replace") {
      AddOrReplace(step);
    } else if (operation == "delete") {
      Delete();
    } else if (operation == "erase") {
      EraseUnit();
    } else if (operation == "copy") {
      CopyUnit(step);
    } else if (operation == "load") {
      LoadUnit();
    } else {
      UpdateFirmware();
    }
    Check(step, operation);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace rizozu
