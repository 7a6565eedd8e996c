// TMainForm's job panel: the device, the flash and user page files, the fuses, the slot options
// and the profiles. Each handler takes the controls as the slot logic's values, runs the logic
// and shows the result.
#include <filesystem>

#include "app/mainVavezoz.h"

#include "app/FormGuards.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "slots/Devices.h"
#include "slots/Settings.h"
#include "slots/UserRow.h"
#include "slots/editfuseform1.h"

namespace rizozu {

namespace {

// Each filter pairs a label with its pattern, separated by bars.
constexpr const char* kFlashFileFilter = "Hex|*.hex|All Files|*.*";
constexpr const char* kUserPageFilter = "Userpage|*.userpage|Hex|*.hex|All Files|*.*";

// A chosen file's folder becomes the process's current one; a folder that cannot be entered
// leaves it as it was.
void EnterFolderOf(const std::string& path) {
  // An empty folder part leaves the current folder unchanged. The error_code overload turns a
  // failed change into no change instead of an exception.
  const std::string folder = FolderOf(path);
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::current_path(folder, ec);
}

// The definitions as they are on disk now.
slots::TDeviceDefinitions Devices() {
  return slots::TDeviceDefinitions::ReadFrom(platform::ProgramFolder());
}

slots::TLabel LabelOf(const TControl& control) {
  // Any colour other than red reads back as WindowText.
  return {control.Caption, control.Color == TColor::Red ? slots::TLabelColour::Red
                                                        : slots::TLabelColour::WindowText};
}

void ShowLabel(TControl& control, const slots::TLabel& label) {
  control.Caption = label.Caption;
  control.Color = label.Colour == slots::TLabelColour::Red ? TColor::Red : TColor::WindowText;
}

}  // namespace

slots::TSlotControls TMainForm::SlotControls() const {
  // Starting from job_values_ carries along the fields that have no control here. ShowSlotControls
  // must write back every field read here, so a new field has to be added to both methods.
  slots::TSlotControls c = job_values_;
  c.family = family.ItemIndex;
  c.deviceListItems = deviceList.Items;
  c.deviceListIndex = deviceList.ItemIndex;
  c.deviceListText = deviceList.Caption;
  c.SamDevice = SamDevice;
  c.matchDeviceIDEnabled = matchDeviceID.Enabled;
  c.SpinEdit1Hint = SpinEdit1.Hint;
  c.Edit1 = Edit1.Caption;
  c.LastFolder = LastFolder;
  c.Edit2 = Edit2.Caption;
  c.fuseLabel1 = fuseLabel1.Caption;
  c.fuseLabel2 = fuseLabel2.Caption;
  c.Label23 = LabelOf(Label23);
  c.Label24 = LabelOf(Label24);
  c.lockDevice = lockDevice.Checked;
  c.matchDeviceID = matchDeviceID.Checked;
  c.progUserID = progUserID.Checked;
  c.progUserIDEnabled = progUserID.Enabled;
  c.limitPrograms = limitPrograms.Checked;
  c.Label7Enabled = Label7.Enabled;
  c.ProgCountEnabled = ProgCount.Enabled;
  c.ProgCount = ProgCount.Position;
  c.lockProgrammer1 = lockProgrammer1.Checked;
  c.lockProgrammer1Enabled = lockProgrammer1.Enabled;
  c.SpinEdit1 = SpinEdit1.Position;
  c.TrackBar1 = TrackBar1.Position;
  c.TrackBar1Min = TrackBar1.Min;
  c.vcc = vcc.Caption;
  c.progSpeed1 = progSpeed1.ItemIndex;
  c.ComboBox1 = ComboBox1.ItemIndex;
  c.DataFlashDel = DataFlashDel.Position;
  c.HalfDelay = HalfDelay.Position;
  return c;
}

void TMainForm::ShowSlotControls(const slots::TSlotControls& c) {
  // Storing c keeps the control-less fields for the next SlotControls call.
  job_values_ = c;
  family.ItemIndex = c.family;
  deviceList.Items = c.deviceListItems;
  deviceList.ItemIndex = c.deviceListIndex;
  deviceList.Caption = c.deviceListText;
  SamDevice = c.SamDevice;
  matchDeviceID.Enabled = c.matchDeviceIDEnabled;
  SpinEdit1.Hint = c.SpinEdit1Hint;
  Edit1.Caption = c.Edit1;
  LastFolder = c.LastFolder;
  Edit2.Caption = c.Edit2;
  fuseLabel1.Caption = c.fuseLabel1;
  fuseLabel2.Caption = c.fuseLabel2;
  ShowLabel(Label23, c.Label23);
  ShowLabel(Label24, c.Label24);
  lockDevice.Checked = c.lockDevice;
  matchDeviceID.Checked = c.matchDeviceID;
  progUserID.Checked = c.progUserID;
  progUserID.Enabled = c.progUserIDEnabled;
  limitPrograms.Checked = c.limitPrograms;
  Label7.Enabled = c.Label7Enabled;
  ProgCount.Enabled = c.ProgCountEnabled;
  ProgCount.Position = c.ProgCount;
  lockProgrammer1.Checked = c.lockProgrammer1;
  lockProgrammer1.Enabled = c.lockProgrammer1Enabled;
  SpinEdit1.Position = c.SpinEdit1;
  TrackBar1.Position = c.TrackBar1;
  TrackBar1.Min = c.TrackBar1Min;
  vcc.Caption = c.vcc;
  progSpeed1.ItemIndex = c.progSpeed1;
  ComboBox1.ItemIndex = c.ComboBox1;
  DataFlashDel.Position = c.DataFlashDel;
  HalfDelay.Position = c.HalfDelay;
}

slots::TLinkTuning TMainForm::LinkTuning() const {
  const TReadProg& prog = Session->Prog();
  // The programmer timing is handed over as the slot logic's signed values; ApplyLinkTuning casts
  // them back.
  return {static_cast<int32_t>(prog.ClockDivisor), static_cast<int32_t>(prog.PostWriteWait),
          static_cast<int32_t>(prog.HalfPageWait)};
}

void TMainForm::ApplyLinkTuning(const slots::TLinkTuning& link) {
  TReadProg& prog = Session->Prog();
  prog.ClockDivisor = static_cast<uint32_t>(link.ClockDivisor);
  prog.PostWriteWait = static_cast<uint32_t>(link.PostWriteWait);
  prog.HalfPageWait = static_cast<uint32_t>(link.HalfPageWait);
}

bool TMainForm::JobQuestions::AskYesNo(const std::string& text) {
  // The dialog defaults to No.
  return dialogs_.MessageDlg(text, TMsgDlgType::mtWarning, mbYes | mbNo, mbNo) ==
         TModalResult::mrYes;
}

void TMainForm::JobQuestions::Tell(slots::TSlotBox kind, const std::string& caption,
                                   const std::string& text) {
  // A caption means a plain message box with that caption, whatever kind is given.
  if (!caption.empty()) {
    dialogs_.MessageBox(text, caption);
    return;
  }
  switch (kind) {
    case slots::TSlotBox::Error:
      dialogs_.MessageDlg(text, TMsgDlgType::mtError, mbOK, mbOK);
      break;
    case slots::TSlotBox::Warning:
      dialogs_.MessageDlg(text, TMsgDlgType::mtWarning, mbOK, mbOK);
      break;
    case slots::TSlotBox::Information:
      dialogs_.MessageDlg(text, TMsgDlgType::mtInformation, mbOK, mbOK);
      break;
    case slots::TSlotBox::Plain:
      dialogs_.ShowMessage(text);
      break;
  }
}

void TMainForm::ShowOptionsForType() {
  const uint8_t type = Session->Geometry().ProgrammerType;
  // An unknown programmer type leaves option visibility as it was.
  if (type == kProgrammerUnknown) return;
  const slots::TOptionVisibility shown = slots::OptionVisibilityFor(type);
  limitPrograms.Visible = shown.limitPrograms;
  Label7.Visible = shown.Label7;
  ProgCount.Visible = shown.ProgCount;
  lockProgrammer1.Visible = shown.lockProgrammer1;
  SpinEdit1.Visible = shown.SpinEdit1;
  Label6.Visible = shown.Label6;
  Label7.Caption = shown.Label7Caption;
  Label18.Caption = shown.Label18Caption;
}

void TMainForm::familyClick() {
  slots::TSlotControls c = SlotControls();
  // LoadingDetails is passed along; ShowSlotDetails sets it while it restores a stored slot.
  slots::familyClick(c, Data, Devices(), LoadingDetails);
  ShowSlotControls(c);
}

void TMainForm::deviceListChange() {
  slots::TSlotControls c = SlotControls();
  slots::deviceListChange(c, Data, Devices(), LoadingDetails);
  ShowSlotControls(c);
}

void TMainForm::Copy1Click() {
  dialogs_.SetClipboardText(slots::DeviceListClipboardText(deviceList.Items));
}

void TMainForm::Button1Click() {
  const auto file = dialogs_.OpenFile({kFlashFileFilter, LastFolder, ""});
  if (!file) return;
  // Data gets the full path, Edit1 only the name, and LastFolder the folder that Edit1Change joins
  // the name to.
  Data.FlashFile = *file;
  EnterFolderOf(*file);
  LastFolder = FolderOf(*file);
  Edit1.Caption = platform::FileNamePart(*file);
}

void TMainForm::Edit1Change() {
  // The path is rebuilt from LastFolder, so a typed name is looked up in the last folder chosen.
  Data.FlashFile = LastFolder + Edit1.Caption;
}

void TMainForm::Button2Click() {
  const auto file = dialogs_.OpenFile({kUserPageFilter, LastFolder, ""});
  if (!file) return;
  EnterFolderOf(*file);
  slots::TSlotControls c = SlotControls();
  try {
    slots::UserPageFileChosen(*file, c, Data, platform::DataFolder());
  } catch (...) {
    // On an exception the controls still show what the logic changed before it threw; the error is
    // then passed on.
    ShowSlotControls(c);
    throw;
  }
  ShowSlotControls(c);
}

void TMainForm::ClearUsefileClick() {
  slots::TSlotControls c = SlotControls();
  slots::ClearUsefileClick(c, Data, Devices());
  ShowSlotControls(c);
}

void TMainForm::EditFusesClick() {
  slots::TSlotControls c = SlotControls();
  slots::EditFusesClick(
      c, Data, [this](slots::TeditFuseForm& form) { return dialogs_.ShowEditFuses(form); });
  ShowSlotControls(c);
}

void TMainForm::SaveProfileClick() {
  const auto file =
      dialogs_.SaveFile({slots::kProfileFilter, LastFolder, slots::kProfileExtension});
  if (!file) return;
  // LastFolder follows the chosen file even if the save fails later.
  LastFolder = FolderOf(*file);
  slots::TSlotControls c = SlotControls();
  JobQuestions questions(dialogs_);
  slots::SaveProfileClick(*file, c, Data, questions);
  ShowSlotControls(c);
}

void TMainForm::LoadProfileClick() {
  const auto file = dialogs_.OpenFile({slots::kProfileFilter, LastFolder, ""});
  if (!file) return;
  LastFolder = FolderOf(*file);
  LoadSettingsFile(*file);
}

void TMainForm::LoadSettingsFile(const std::string& path) {
  slots::TSlotControls c = SlotControls();
  slots::TLinkTuning link = LinkTuning();
  const slots::TDeviceDefinitions devices = Devices();
  // What was applied before a failure stays applied.
  try {
    // Controls and link timing go to the loader together and are pushed back to the form and
    // session afterwards, on success or on a throw.
    slots::LoadSettings(path, c, Data,
                        {devices, platform::ProgramFolder(), platform::DataFolder(), link});
  } catch (...) {
    ShowSlotControls(c);
    ApplyLinkTuning(link);
    throw;
  }
  ShowSlotControls(c);
  ApplyLinkTuning(link);
}

bool TMainForm::SaveSettingsFile(const std::string& path) {
  JobQuestions questions(dialogs_);
  // The current control values are saved directly; nothing is shown back.
  return slots::SaveSettings(path, SlotControls(), Data, questions);
}

void TMainForm::lockDeviceClick() {
  // These option handlers change only Data; the controls are not written back.
  slots::lockDeviceClick(SlotControls(), Data);
}

void TMainForm::matchDeviceIDClick() {
  slots::matchDeviceIDClick(SlotControls(), Data);
}

void TMainForm::progUserIDClick() {
  slots::progUserIDClick(SlotControls(), Data);
}

void TMainForm::limitProgramsClick() {
  slots::TSlotControls c = SlotControls();
  // The limit handler works on the controls only, so Data is not passed.
  slots::limitProgramsClick(c);
  ShowSlotControls(c);
}

void TMainForm::TrackBar1Change() {
  slots::TSlotControls c = SlotControls();
  slots::TrackBar1Change(c, TrackBar1.Position);
  ShowSlotControls(c);
}

void TMainForm::vccChange() {
  slots::TSlotControls c = SlotControls();
  slots::vccChange(c, vcc.Caption);
  ShowSlotControls(c);
}

void TMainForm::ComboBox1Change() {
  slots::TSlotControls c = SlotControls();
  slots::TLinkTuning link = LinkTuning();
  // Both the controls and the link timing are read, changed by the logic, and then written back to
  // the form and the session.
  slots::ComboBox1Change(c, ComboBox1.ItemIndex, link);
  ShowSlotControls(c);
  ApplyLinkTuning(link);
}

void TMainForm::DataFlashDelChange() {
  slots::TSlotControls c = SlotControls();
  slots::TLinkTuning link = LinkTuning();
  slots::DataFlashDelChange(c, DataFlashDel.Position, link);
  ShowSlotControls(c);
  ApplyLinkTuning(link);
}

void TMainForm::HalfDelayChange() {
  slots::TSlotControls c = SlotControls();
  slots::TLinkTuning link = LinkTuning();
  slots::HalfDelayChange(c, HalfDelay.Position, link);
  ShowSlotControls(c);
  ApplyLinkTuning(link);
}

TSlotBuildResult TMainForm::BuildJobSlot(TProgramEntry& entry, THexList& header, THexList& slot) {
  // A copy of the geometry is used. The target carries EditMode and the program list, so the build
  // can tell New from Replace and see the existing slots.
  ProgrammerGeometry geometry = Session->Geometry();
  TSlotTarget target{geometry.ProgrammerType, entry, geometry, EditMode, ProgramList,
                     platform::DataFolder()};
  JobQuestions questions(dialogs_);
  // The controls are read at build time, so the slot is built from what the job panel shows at
  // that moment.
  return BuildSlotJob(SlotControls(), Data, Devices(), target, questions, header, slot);
}

}  // namespace rizozu
