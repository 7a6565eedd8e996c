// The main window's single-program editing: New and Replace through the add flow, the program
// entry they write, and a slot's stored options loaded back into the job controls.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/FormGuards.h"
#include "app/mainVavezoz.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/ScopedFlag.h"
#include "slots/Devices.h"
#include "slots/SlotImage.h"

namespace rizozu {
namespace {

constexpr uint8_t kEditNew = 0;
constexpr uint8_t kEditReplace = 1;
// Without a programmer, New and Replace on anything but an 8-way or portable programmer build
// for this geometry.
constexpr int32_t kDemoDataflashSize = 270336;
constexpr int32_t kDemoSlotSize = 270336;
constexpr int32_t kDemoPageSize = 264;
constexpr size_t kFileNameWidth = 20;

// Header fields a slot's options are read back from.
constexpr size_t kOptionFlags = 51;
constexpr size_t kVoltageCode = 58;
constexpr size_t kLedRepeat = 59;
constexpr size_t kUserRowFileName = 99;
constexpr size_t kFuseWords = 119;
constexpr size_t kCountLimit = 158;

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

std::string ThreeDigits(int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", number);
  return text;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The stored user-row file name as the programmer's display shows it.
std::string DisplayText(const SlotHeaderBytes& header, size_t first, size_t count) {
  std::string text;
  for (size_t i = first; i < first + count; ++i) {
    const uint8_t b = header[i];
    const bool kept = b == 45 || b == 46 || (b >= 48 && b <= 57) || (b >= 64 && b <= 93) ||
                      b == 95 || (b >= 97 && b <= 125);
    text += kept ? static_cast<char>(b) : ' ';
  }
  return text;
}

}  // namespace

// Operation claims Busy for the whole click; when another operation already holds it, the click
// returns at once.
void TMainForm::NewButtonClick() {
  const Operation operation(Busy);
  if (!operation.Started()) return;
  EditMode = kEditNew;
  RunAddFlow();
}

void TMainForm::editButtonClick() {
  const Operation operation(Busy);
  if (!operation.Started()) return;
  // Replace needs a description typed over an emptied slot, so a caption still holding "Empty" is
  // refused before the add flow runs.
  if (Contains(ProgCaption.Caption, "Empty")) {
    return dialogs_.ShowMessage("Please enter a new description");
  }
  EditMode = kEditReplace;
  RunAddFlow();
}

void TMainForm::uploadClick() {
  const Operation operation(Busy);
  if (!operation.Started()) return;
  // Upload sets no EditMode, so it runs the add flow in whichever mode was set last.
  RunAddFlow();
}

void TMainForm::RunAddFlow() {
  // With no device chosen the flow stops without a message; the other refusals below each explain
  // themselves.
  if (Data.DeviceName.empty()) return;
  if (Data.FlashFile.empty()) return dialogs_.ShowMessage("No filename set");
  if (Data.ProgrammerLocked) {
    return dialogs_.ShowMessage("Programmer Locked. Unit must be erased before Reload");
  }
  if (Contains(ProgCaption2.Caption, "Empty") && EditMode == kEditNew) {
    return dialogs_.ShowMessage("To load Empty slot, Please use Replace Program");
  }
  ProgrammerGeometry& geometry = Session->Prog().Geometry;
  const uint8_t type = geometry.ProgrammerType;
  const bool slotted = type == kProgrammer8Way || type == kProgrammerPortable;
  // Demo mode refuses the 8-way and portable types outright; for any other type it writes the
  // fixed demo sizes into the session geometry, so the slot build below has sizes to work with.
  if (DemoMode) {
    if (slotted) return dialogs_.ShowMessage("No Programmer Data. Read Programmer First");
    geometry.DataflashSize = kDemoDataflashSize;
    geometry.SlotSize = kDemoSlotSize;
    geometry.PageSize = kDemoPageSize;
  }
  // Anything but New on a multi-slot programmer needs a grid row that names a listed program: row
  // 0 is the header and row n is list index n-1. A single programmer always replaces its one
  // program.
  if (EditMode != kEditNew && type != kProgrammerSingle &&
      (StringGrid1.Row < 1 || StringGrid1.Row > ProgramList.Count())) {
    return;  // nothing to replace is selected
  }
  // The window offers no New once the programmer is full; a New that comes another way (Load
  // Lots, the command line) must not write past the last slot either.
  if (EditMode == kEditNew && slotted && ProgrammerFull()) {
    return dialogs_.ShowMessage("Programmer is full");
  }
  // On a portable programmer the user may cancel on a duplicate file name or description; QuietAdd
  // skips these questions.
  if (type == kProgrammerPortable && !QuietAdd && !DuplicatesAccepted()) return;

  THexList header(kSlotHeaderSize);
  // The order matters: PrepareProgramEntry sets ProgramList.SelectedIndex and CurrentEntry, and
  // the slot build, the write and the list update below all rely on them.
  if (!PrepareProgramEntry()) return;
  if (BuildJobSlot(*CurrentEntry, header, SlotImage) != TSlotBuildResult::Built) return;
  // WriteSlotToProgrammer hands ListedProgrammerType to the programming window, so it is set
  // before the write.
  ListedProgrammerType = type;
  if (!WriteSlotToProgrammer()) return;

  // The list changes only after a successful write. A copy of CurrentEntry is stored, so
  // CurrentEntry itself stays usable.
  auto written = std::make_unique<TProgramEntry>(*CurrentEntry);
  if (type == kProgrammerSingle) {
    // The single programmer holds this one program whatever the button.
    ProgramList.Clear();
    ProgramList.Add(std::move(written));
  } else if (EditMode == kEditNew) {
    ProgramList.Add(std::move(written));
  } else {
    // Replace swaps the entry in place, at the index PrepareProgramEntry chose.
    ProgramList.Delete(ProgramList.SelectedIndex);
    ProgramList.Insert(ProgramList.SelectedIndex, std::move(written));
  }
  ShowPrograms();
}

bool TMainForm::DuplicatesAccepted() {
  // A program matched only by itself is no duplicate of the program replacing it.
  const int32_t replaced = EditMode == kEditNew ? -1 : StringGrid1.Row - 1;
  // The dialog defaults to No, so only an explicit Yes lets the add go on.
  const auto ask = [this](const std::string& what, const std::string& slot) {
    return dialogs_.MessageDlg(
               what + " already exists\rSlot number " + slot + "\r\rDo you want to continue?",
               TMsgDlgType::mtWarning, mbYes | mbNo, mbNo) == TModalResult::mrYes;
  };
  // An empty text would be found in every program.
  const std::string file = platform::FileNamePart(Data.FlashFile);
  if (!file.empty()) {
    const int32_t found = ProgramList.Find(file, FindKind::FileName, 0, true, false, true);
    // A match at the replaced index is ignored; a No to the question aborts the add.
    if (found >= 0 && found != replaced &&
        !ask("This filename", ProgramList.Items(found).Description.substr(0, 3))) {
      return false;
    }
  }
  const std::string& text = ProgCaption.Caption;
  if (!text.empty()) {
    const int32_t found = ProgramList.Find(text, FindKind::Description, 0, true, false, true);
    if (found >= 0 && found != replaced) {
      const std::string& description = ProgramList.Items(found).Description;
      // A matched empty slot carries no slot number in its description, so one is made from its
      // 1-based position: index 4 gives "005". Otherwise the first three characters of the
      // description are used.
      const std::string slot =
          Contains(description, "Empty") ? ThreeDigits(found + 1) : description.substr(0, 3);
      if (!ask("This Description", slot)) return false;
    }
  }
  return true;
}

bool TMainForm::PrepareProgramEntry() {
  const std::string& text = ProgCaption.Caption;
  if (!IsProgramDescription(text)) {
    dialogs_.ShowMessage("Please enter a Program Description");
    return false;
  }
  const uint8_t type = Session->Geometry().ProgrammerType;
  // For Replace the slot number is the selected row (for a single programmer always index 0,
  // number 1). For New on a multi-slot programmer with rows listed it is the next one, so 3
  // programs give 4. Otherwise it is 1.
  int32_t number = 1;
  if (EditMode != kEditNew) {
    ProgramList.SelectedIndex = type == kProgrammerSingle ? 0 : StringGrid1.Row - 1;
    number = ProgramList.SelectedIndex + 1;
  } else if (type != kProgrammerSingle && StringGrid1.RowCount() > 1) {
    number = ProgramList.Count() + 1;
  }
  const std::string description = slots::SlotDescription(number, text);
  // The full description goes straight into ProgCaption2, which RunAddFlow's Empty test reads on
  // the next add.
  ProgCaption2.Caption = description;

  int32_t start = 0;
  int32_t next = 0;
  int32_t pages = 0;
  // Replace reuses the start, next and page count of the slot it replaces. New starts at the last
  // program's NextPage with zero pages, or at page 0 when the list is empty. An index past the
  // list leaves all three at zero.
  if (EditMode != kEditNew && ProgramList.SelectedIndex < ProgramList.Count()) {
    const TProgramEntry& replaced = ProgramList.Items(ProgramList.SelectedIndex);
    start = replaced.StartPage;
    next = replaced.NextPage;
    pages = replaced.PageCount;
  } else if (ProgramList.Count() > 0) {
    start = next = ProgramList.Items(ProgramList.Count() - 1).NextPage;
  }
  std::string file = platform::FileNamePart(Data.FlashFile);
  // Names shorter than kFileNameWidth are padded with spaces; longer names are kept whole.
  if (file.size() < kFileNameWidth) file.resize(kFileNameWidth, ' ');
  // BuildJobSlot takes this entry by non-const reference, so the build can still change it before
  // the write.
  CurrentEntry = std::make_unique<TProgramEntry>(start, next, pages, description, file,
                                                 Data.DeviceName, SlotHeaderBytes{});
  return true;
}

void TMainForm::ApplySlotJob(const TSlotJob& job) {
  ShowSlotControls(job.Controls);
  // Every data field comes from the job except the lock state, the firmware file and version and
  // the hardware version; those keep their current values.
  TData data = job.Data;
  data.ProgrammerLocked = Data.ProgrammerLocked;
  data.FirmwareFile = Data.FirmwareFile;
  data.FirmwareVersionText = Data.FirmwareVersionText;
  data.HardwareVersion = Data.HardwareVersion;
  Data = data;
  ApplyLinkTuning(job.Link);
}

void TMainForm::ShowDetails1Click() {
  if (Busy) return;
  // More than one grid row means at least one program sits below the header.
  if (StringGrid1.RowCount() > 1) ShowSlotDetails(StringGrid1.Row);
}

void TMainForm::ShowSlotDetails(int32_t row) {
  // LoadingDetails stays set for the whole call, through the familyClick and deviceListChange runs
  // below that pass it to the slot logic, and is restored on every return.
  const platform::ScopedFlag loading(LoadingDetails);
  if (ProgramList.Count() == 0) return;
  if (Data.ProgrammerLocked) {
    return dialogs_.ShowMessage("Programmer Locked. Unit can only be erased");
  }
  if (row < 1 || row > ProgramList.Count()) return;
  // A copy of the entry; h below refers into this copy.
  const TProgramEntry entry = ProgramList.Items(row - 1);
  const std::string description = Trimmed(entry.Description);
  if (description == "Empty") return;
  const SlotHeaderBytes& h = entry.Header;
  // Drops the first four characters of the stored description (DuplicatesAccepted reads the first
  // three as the slot number). A description of four characters or fewer gives an empty caption.
  ProgCaption.Caption = description.size() > 4 ? description.substr(4) : "";

  // Resetting the family first rebuilds deviceList, so the search below looks in the list as it is
  // now.
  family.ItemIndex = 0;
  familyClick();
  // The device by its stored name, else as the list reader names it: by its identity word.
  const std::vector<std::string>& items = deviceList.Items;
  auto found = std::find(items.begin(), items.end(), Trimmed(entry.Device));
  if (found == items.end()) {
    const std::string by_id = slots::FindDeviceById(
        slots::TDeviceDefinitions::ReadFrom(platform::ProgramFolder()), DeviceIdText(h));
    found = std::find(items.begin(), items.end(), by_id);
  }
  // When neither the name nor the identity word matches, no device is selected (index -1).
  deviceList.ItemIndex = found == items.end() ? -1 : static_cast<int32_t>(found - items.begin());
  deviceListChange();

  // Each stored option is put on its control and then its handler runs, so Data and the dependent
  // controls follow as they would after a user change.
  TrackBar1.Position = h[kVoltageCode];
  TrackBar1Change();
  const uint8_t flags = h[kOptionFlags];
  matchDeviceID.Checked = (flags & 0x10) != 0;
  matchDeviceIDClick();
  // The user-row flag and its filename line are restored only when the current device has
  // progUserID enabled.
  if (progUserID.Enabled) {
    progUserID.Checked = (flags & 0x08) != 0;
    Label24.Caption = progUserID.Checked
                          ? "Filename read: " + DisplayText(h, kUserRowFileName, kFileNameWidth)
                          : "";
    progUserIDClick();
  }
  lockDevice.Checked = (flags & 0x20) != 0;
  lockDeviceClick();
  // PP_Led_on has no control assigned in this file, so it is set on a controls value and kept in
  // job_values_ through ShowSlotControls.
  if (Session->Geometry().IsPortable()) {
    slots::TSlotControls c = SlotControls();
    c.PP_Led_on = (flags & 0x40) != 0;
    ShowSlotControls(c);
  }
  if ((flags & 0x01) != 0) {
    // The limit is stored high byte first: bytes 0x01 and 0x2C give 300.
    const int32_t limit = h[kCountLimit] << 8 | h[kCountLimit + 1];
    ProgCount.Position = limit;
    limitPrograms.Checked = true;
    Label11.Visible = true;
    Label11.Caption = "Current : " + std::to_string(limit);
  } else {
    limitPrograms.Checked = false;
    Label11.Visible = false;
    // Without a stored limit the counter goes back to 10.
    ProgCount.Position = 10;
  }
  limitProgramsClick();
  Label20.Caption = "Filename Read (No path) : " + entry.Filename;
  Label20.Color = TColor::Red;
  SpinEdit1.Position = h[kLedRepeat];

  Label23.Caption = "Fuses Read From Slot";
  Label23.Color = TColor::Red;
  std::string digits;
  // Each fuse byte goes into Data and adds two hex digits. With eight bytes, fuseLabel1 shows
  // bytes 0–3 and fuseLabel2 bytes 4–7, and Data.Fuse1 and Data.Fuse2 copy those labels.
  for (size_t i = 0; i < Data.FuseBytes.size(); ++i) {
    Data.FuseBytes[i] = h[kFuseWords + i];
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", h[kFuseWords + i]);
    digits += pair;
  }
  fuseLabel1.Caption = digits.substr(0, 8);
  fuseLabel2.Caption = digits.substr(8, 8);
  Data.Fuse1 = fuseLabel1.Caption;
  Data.Fuse2 = fuseLabel2.Caption;
}

}  // namespace rizozu
