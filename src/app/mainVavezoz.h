#pragma once
// TMainForm: the main window's logic. Its controls are plain data; the window layer mirrors them
// and calls the handlers. It owns the programmer object, the program list, the whole-unit image
// and the job record, and it is the link's view.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Controls.h"
#include "app/Dialogs.h"
#include "app/ProgMain.h"
#include "app/ProgrammerSession.h"
#include "app/SlotJob.h"
#include "image/Hexlist2.h"
#include "link/LinkView.h"
#include "link/ProgramEntry.h"
#include "link/TData.h"
#include "slots/SlotOptions.h"
#include "slots/SlotQuestions.h"

namespace rizozu {

// Calls into the parts of the main window that other units provide. An empty procedure does
// nothing.
struct TMainFormParts {
  std::function<void(const std::string& path)> LoadSettings;  // may raise; FormShow then stops
  std::function<void(const std::string& path)> SaveSettings;
  FirmwareUpdateProcedure UpdateFirmware;
};

// The keys the hidden service functions listen to.
enum class TShortCutKey { F1, F2, F3, F4, F5, F6, F7, F8, Other };

class TMainForm : public ILinkView {
 public:
  // `arguments` are the command-line arguments without the program name; `dongle` names the
  // dongle as ProgrammerSession takes it (and throws as it does).
  TMainForm(IDialogs& dialogs, std::vector<std::string> arguments, TMainFormParts parts = {},
            const std::string& dongle = "");
  ~TMainForm() override;
  TMainForm(const TMainForm&) = delete;
  TMainForm& operator=(const TMainForm&) = delete;

  // Window.
  std::string Caption;
  bool Closed = false;  // the window was closed; the application ends
  // An operation runs: the window takes no input and no handler starts a second one.
  bool Busy = false;

  // Program list and status.
  TStringGrid StringGrid1{
      .Hint = "Right Click to Show Details and Copy",
      .PopupItems = {"Copy All To Clipboard", "Show Slot Details", "Copy Cell"}};
  TControl Label9, Label10, Label11, Label13, Label16;
  TControl Label19{.Caption = "Program Operations", .Left = 346};
  TControl ProgCaption{.Caption = "*Enter Program Description *", .Hint = "Maximum 28 Characters"};
  TControl ProgCaption2{.Enabled = false, .Color = TColor::Grey};
  TControl ReadProgButton{.Caption = "Read"};
  TControl NewButton{.Caption = "New"};
  TControl editButton{.Caption = "Replace"};
  TControl DeleteProgramButton{.Caption = "Delete"};
  TControl upload{.Caption = "Upload", .Visible = false};
  TControl BitBtn1{.Caption = "Show Slot Details",
                   .Hint = "Show highlighted slot details - all settings will be updated"};
  TControl FindButton{.Caption = "Find Name",
                      .Hint = "This buttons searches the whole programmer list"};
  TControl cancel{.Caption = "Close"};
  TControl manualButton{.Caption = "Manual", .Hint = "Opens the quick start guide"};
  TControl Panel2;

  // Job: device, files, user row.
  TControl family{.Caption = "ARM Family", .Items = {"SAMD"}, .ItemIndex = 0};
  TControl deviceList{.Hint =
                          "Some devices have F and LF versions.\r\nMake sure you choose the "
                          "correct one\r\nor you will get an ID mismatch",
                      .Items = {}};
  TControl Edit1{.Hint = "File Name"};
  TControl Button1{.Caption = "Browse"};
  TControl Edit2;
  TControl Button2{.Caption = "Load File"};
  TControl ClearUsefile{.Caption = "Unload File"};
  TControl EditFuses{.Caption = "Edit Fuses"};
  TControl fuseLabel1, fuseLabel2;
  TControl Label23{.Caption = "Default Fuses"};
  TControl Label24{.Color = TColor::Red};
  TControl Label20{.Color = TColor::Red};
  TControl SaveProfile{.Caption = "Save Profile",
                       .Hint = "Saves filename, device and programming checkboxes and options"};
  TControl LoadProfile{.Caption = "Load Profile",
                       .Hint = "Loads filename, device and programming checkboxes and options"};

  // Slot options.
  TControl Label18{.Caption = "Program Options"};
  TControl lockDevice{.Caption = "Lock Device", .Checked = true};
  TControl matchDeviceID{.Caption = "Match Device ID"};
  TControl progUserID{.Caption = "Program User ROW"};
  TControl limitPrograms{.Caption = "Limit Programs Allowed"};
  TControl Label7{.Caption = "Number of Programs"};
  TControl ProgCount{.Hint = kOldErrorCodes, .Min = 1, .Max = 65535, .Position = 10};
  TControl lockProgrammer1{.Caption = "Lock Programmer"};
  TControl Label6{.Caption = "LED (Error)  Repeat No.", .Hint = kErrorCodes};
  TControl SpinEdit1{.Hint = kErrorCodes, .Min = 0, .Max = 255, .Position = 10};
  TControl TrackBar1{.Caption = "Voltage Output", .Min = 83, .Max = 185, .Position = 185};
  TControl vcc{.Caption = "3.63"};
  TControl progSpeed1{
      .Caption = "Programmer Speed", .Items = {"Fastest", "Standard", "Slower"}, .ItemIndex = 1};

  // Link tuning, shown by the service keys.
  TControl Label8{.Caption = "Speed", .Visible = false};
  TControl ComboBox1{.Hint = "Loader Speed",
                     .Visible = false,
                     .Items = {"0 - Fastest", "1 - Fast", "2 - Medium Fast", "3 - Medium",
                               "4 - Medium Slow", "5 - Slow", "6 - Very Slow", "7 - Slowest"},
                     .ItemIndex = 1};
  TControl Label14{.Caption = "Page Delay", .Visible = false};
  TControl DataFlashDel{
      .Hint = "Dataflash delay", .Visible = false, .Min = 1, .Max = 255, .Position = 40};
  TControl Label15{.Caption = "Half Delay", .Visible = false};
  TControl HalfDelay{
      .Hint = "Dataflash delay", .Visible = false, .Min = 1, .Max = 255, .Position = 10};

  // Whole-unit group and the hidden functions.
  TControl Panel1{.Caption = "Complete Programmer Functions",
                  .Hint = "Advanced Functions - Modify Whole Programmer"};
  TControl Label17{.Caption = "These buttons modify the whole programmer, so use with care"};
  TControl EraseButton{.Caption = "Erase Unit", .Hint = kWholeUnitHint, .Visible = false};
  TControl LoadButton{.Caption = "Load Unit", .Hint = kWholeUnitHint};
  TControl CopyButton{.Caption = "Copy Unit", .Hint = kWholeUnitHint, .Visible = false};
  TControl Button4{.Caption = "Force Update Off", .Visible = false};
  TControl Button5{.Caption = "Load Lots", .Visible = false};

  // Main-window state.
  bool DemoMode = false;
  bool ClosingDown = false;
  bool CommandLineMode = false;
  bool QuietAdd = false;
  uint8_t EditMode = 0;
  bool LoadingDetails = false;
  std::string HandheldVersion;
  std::string PortableVersion;
  std::string LastFolder;
  int32_t SamDevice = 0;

  TData Data;
  std::unique_ptr<ProgrammerSession> Session;
  // The type at the last list read; writes compare it with a fresh identification.
  uint8_t ListedProgrammerType = kProgrammerUnknown;
  TProgramEntryList ProgramList;
  std::unique_ptr<THexList> Image;
  TForm1* Progress = nullptr;  // the progress window of the running operation
  // The program being written and its slot image (or the whole unit's pages for Load Unit).
  std::unique_ptr<TProgramEntry> CurrentEntry;
  THexList SlotImage;
  // Read written pages back and compare them; a difference fails the write.
  bool Verify = false;
  // The window's place on the screen, for the find dialog.
  int32_t Left = 0;
  int32_t Top = 0;
  TFindDialog FindDialog1;
  int32_t FindStart = 0;  // where the next find request starts

  // Start-up and shutdown.
  void FormCreate();
  void FormShow();
  void FormClose();
  void Close();
  void cancelClick() { Close(); }
  void ReadProgButtonClick();
  void RunFirstRead();

  // Presentation by programmer type, the view of the list.
  void ApplyProgrammerType();
  void ShowSingleProgram();
  void ShowProgramList();
  void StringGrid1Click();
  // The option controls a programmer type shows.
  void ShowOptionsForType();

  // Service functions.
  bool ApplicationEvents1ShortCut(TShortCutKey key, bool shift, bool ctrl);
  void ApplicationEvents2Exception(const std::exception& e);
  // Runs a handler for the window layer; what escapes it reaches ApplicationEvents2Exception.
  void Dispatch(const std::function<void()>& handler);
  void manualButtonClick();
  void SaveDiagnosticBlock();
  void Button4Click();

  // Identifies the programmer and shows its program list as a Read does once the programmer
  // answered, without start-up's questions (the command line). Raises EISPException1 or
  // EFirmwareUpdate; the link is closed however it ends.
  void ReadProgrammerList();

  // Whole unit.
  void EraseButtonClick();
  void CopyButtonClick();
  void LoadButtonClick();
  void Button5Click();

  // The grid: find, clipboard, delete.
  void FindButtonClick();
  void FindDialog1Show() { FindStart = 0; }
  void FindDialog1Find();
  void CopyToClipboard1Click();
  void CopyCell1Click();
  void DeleteProgramButtonClick();
  // Writes the current entry's pages of the slot image through a progress window; false when
  // the write failed (the person was told).
  bool WriteSlotToProgrammer();

  // Editing: New appends the job after the last program, Replace overwrites the selected one;
  // both run the add flow (uploadClick, which keeps the mode in EditMode).
  void NewButtonClick();
  void editButtonClick();
  void uploadClick();
  // The current entry of the program being written; false when the description is refused.
  bool PrepareProgramEntry();
  // The selected slot's stored options loaded back into the job controls.
  void ShowDetails1Click();
  void ShowSlotDetails(int32_t row);

  // Job panel: device, files, user row and fuses, options, profiles.
  void familyClick();
  void deviceListChange();
  void Copy1Click();
  void Button1Click();
  void Edit1Change();
  void Edit1Enter() { Edit1Change(); }
  void Button2Click();
  void ClearUsefileClick();
  void EditFusesClick();
  void SaveProfileClick();
  void LoadProfileClick();
  void lockDeviceClick();
  void matchDeviceIDClick();
  void progUserIDClick();
  void limitProgramsClick();
  void TrackBar1Change();
  void vccChange();
  void ComboBox1Change();
  void DataFlashDelChange();
  void HalfDelayChange();

  // The job controls as the slot logic takes them (with the values that have no control), and
  // the slot logic's result shown in the controls. Every job handler goes through these two.
  slots::TSlotControls SlotControls() const;
  void ShowSlotControls(const slots::TSlotControls& c);
  // setting.ini or a profile applied to the job controls, and the job controls saved into one.
  // Loading raises EISPException1 when the user page file cannot be converted.
  void LoadSettingsFile(const std::string& path);
  bool SaveSettingsFile(const std::string& path);
  // The job's slot for `entry` on the identified programmer, the definitions read again just
  // before; questions and refusals go to the person. A DeviceID or fuse text that cannot be
  // converted raises slots::EConvertError, which Dispatch reports.
  TSlotBuildResult BuildJobSlot(TProgramEntry& entry, THexList& header, THexList& slot);
  // A job set up outside the window (a profile on the command line) in the job controls, the
  // job record and the link tuning; the programmer's lock and firmware facts stay.
  void ApplySlotJob(const TSlotJob& job);

  // ILinkView
  void ShowBox(LinkBox kind, const std::string& text) override;
  void SetWindowTitle(const std::string& title) override { Caption = title; }
  void ShowCountLimitControls(bool visible) override;
  bool ForceUpdate() const override { return force_update_; }
  void SwitchOffForceUpdate() override;
  void SetStatusText(const std::string& text) override;
  void ProcessMessages() override { dialogs_.ProcessMessages(); }

  static constexpr const char* kErrorCodes =
      "Red Error Codes: Solid - Overcurrent, 2- SWD Error, 3- Erase, 4- Flash, 5- User Row, 6- "
      "Count, 7- Device ID, 8 -  Slot Empty (8-way),  9 - Header Checksum Error, 10 - Flash "
      "Checksum Error";
  static constexpr const char* kOldErrorCodes =
      "Red Error Codes: 2- ICSP Entry Fail, 3- Data, 4- Code, 5- User ID, 6- Config, 7- Device "
      "ID, 8- Count Limit Reached, 9- Programmer or Slot Empty";
  static constexpr const char* kWholeUnitHint =
      "These buttons modify the whole programmer, so use with care";

 private:
  enum class ReadOutcome { Read, Demo, Close };
  ReadOutcome IdentifyForFirstRead(bool& update_done);
  ReadOutcome ReadListAfterIdentify(bool update_done);
  void ShowLockState(const TProgramEntry& entry);
  void TitleForType();
  void RunLoadUnit();
  // The view for the programmer type: one program or the list.
  void ShowPrograms();
  // No further program fits: the slots are all used or the last one ends the DataFlash.
  bool ProgrammerFull() const;
  void RunAddFlow();
  // The file and description questions of a portable programmer; false when one was answered no.
  bool DuplicatesAccepted();

  // The message boxes the slot logic asks and tells through.
  class JobQuestions : public slots::ISlotQuestions {
   public:
    explicit JobQuestions(IDialogs& dialogs) : dialogs_(dialogs) {}
    bool AskYesNo(const std::string& text) override;
    void Tell(slots::TSlotBox kind, const std::string& caption, const std::string& text) override;

   private:
    IDialogs& dialogs_;
  };
  slots::TLinkTuning LinkTuning() const;
  void ApplyLinkTuning(const slots::TLinkTuning& link);

  bool force_update_ = false;  // set and cleared through Button4Click
  // The job values without a control (erase sizes, reset pulse, ...), kept between handlers.
  slots::TSlotControls job_values_;

  IDialogs& dialogs_;
  std::vector<std::string> arguments_;
  TMainFormParts parts_;
};

}  // namespace rizozu
