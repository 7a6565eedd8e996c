#pragma once
// A headless main window on a virtual programmer whose state lives in a folder of the test's own,
// so the programmer can be attached again with other faults between operations (as a flaky
// programmer meets the product), with scripted dialogs, the shipped settings and the build's demo
// firmware.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TestFolders.h"
#include "app/FirmwareUpdate.h"
#include "app/ScriptedDialogs.h"
#include "app/mainVavezoz.h"
#include "image/FileLoader.h"
#include "platform/Clock.h"
#include "platform/Folders.h"
#include "virtual/VirtualFtdiApi.h"

namespace rizozu::testing {

namespace fs = std::filesystem;

// Dialogs that can run a step on every message pass, as a person clicking during an operation.
class ClickingDialogs : public ScriptedDialogs {
 public:
  void ProcessMessages() override {
    ScriptedDialogs::ProcessMessages();
    if (on_messages && !in_messages_) {
      in_messages_ = true;
      on_messages();
      in_messages_ = false;
    }
  }
  std::function<void()> on_messages;

 private:
  bool in_messages_ = false;
};

class WindowFixture : public TestFolders {
 public:
  void TearDownFolders() {
    form_.reset();
    RestoreFolders();
  }

  // "virtual:TYPE,state=..." with `extra` ("fault=...", "version=...") appended.
  std::string Dongle(const std::string& type, const std::string& extra = "") const {
    return "virtual:" + type + ",state=" + (root_ / "state").string() +
           (extra.empty() ? "" : "," + extra);
  }

  // A window on a fresh programmer of `type` after a Read, its job on the ATSAMD21G18A.
  void Open(const std::string& type) {
    type_ = type;
    TMainFormParts parts;
    parts.SaveSettings = [](const std::string&) {};
    parts.UpdateFirmware =
        SessionFirmwareUpdate([this]() -> ProgrammerSession& { return *form_->Session; });
    form_ = std::make_unique<TMainForm>(dialogs_, std::vector<std::string>{}, parts, Dongle(type));
    form_->FormCreate();
    form_->ReadProgrammerList();
    form_->familyClick();
    const auto& items = form_->deviceList.Items;
    const auto found = std::find(items.begin(), items.end(), "ATSAMD21G18A");
    ASSERT_NE(found, items.end());
    form_->deviceList.ItemIndex = static_cast<int32_t>(found - items.begin());
    form_->deviceListChange();
    dialogs_.messages.clear();
  }

  // The same programmer attached again through a new dongle with `extra` options; what the
  // window learnt at its last Read (type, tag) stays, as it does when the cable is re-plugged.
  void Reattach(const std::string& extra) {
    const ProgrammerGeometry geometry = form_->Session->Geometry();
    const uint16_t tag = form_->Session->Prog().ProgrammerTag;
    form_->Session.reset();  // saves the state
    form_->Session = std::make_unique<ProgrammerSession>(*form_, form_->Data, Dongle(type_, extra));
    form_->Session->Prog().Geometry = geometry;
    form_->Session->Prog().ProgrammerTag = tag;
  }

  virt::VirtualFtdiApi& Board() {
    return dynamic_cast<virt::VirtualFtdiApi&>(form_->Session->Backend());
  }

  // Neither the link nor the dongle's programmer channel is left open.
  void ExpectLinkClosed() {
    EXPECT_FALSE(form_->Session->Prog().LinkOpen);
    for (const char* serial : {"MTLA", "FTX7QA"}) {
      FtHandle handle = 0;
      const FtStatus status = Board().OpenBySerial(serial, handle);
      EXPECT_NE(status, FT_DEVICE_NOT_OPENED) << serial << " left open";
      if (status == FT_OK) Board().Close(handle);
    }
  }

  // The window's own operations, each answering its questions yes.
  void New(const std::string& file, const std::string& description) {
    form_->Data.FlashFile = Flash(file);
    form_->ProgCaption.Caption = description;
    dialogs_.answers = {TModalResult::mrYes, TModalResult::mrYes};
    form_->NewButtonClick();
  }
  void Replace(int32_t row, const std::string& file, const std::string& description) {
    form_->StringGrid1.Row = row;
    form_->StringGrid1Click();
    form_->Data.FlashFile = Flash(file);
    form_->ProgCaption.Caption = description;
    dialogs_.answers = {TModalResult::mrYes, TModalResult::mrYes};
    form_->editButtonClick();
  }
  void Delete(int32_t row) {
    form_->StringGrid1.Row = row;
    dialogs_.answers = {TModalResult::mrYes};
    form_->DeleteProgramButtonClick();
  }
  void Erase() {
    dialogs_.answers = {TModalResult::mrYes};
    form_->EraseButtonClick();
  }
  void Copy(const std::string& file) {
    dialogs_.answers = {TModalResult::mrYes};
    dialogs_.files = {file};
    form_->CopyButtonClick();
  }
  void Load(const std::string& file) {
    dialogs_.answers = {TModalResult::mrYes};
    dialogs_.files = {file};
    form_->LoadButtonClick();
  }
  // A forced firmware update through Read, its question answered OK.
  void Update() {
    form_->Button4Click();
    dialogs_.answers = {TModalResult::mrOk};
    form_->ReadProgButtonClick();
  }

  // The files in the folder of the test's own files (inputs and outputs).
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root_ / "files")) {
      files.insert(entry.path().string());
    }
    return files;
  }

  std::string File(const std::string& name) const { return (root_ / "files" / name).string(); }

  std::string type_;
  platform::ScopedVirtualClock clock_;
  ClickingDialogs dialogs_;
  std::unique_ptr<TMainForm> form_;
};

}  // namespace rizozu::testing
