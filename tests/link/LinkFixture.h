#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "link/D2XXUnit.h"
#include "link/LinkView.h"
#include "link/ReadProgrammer.h"
#include "platform/Clock.h"
#include "platform/Folders.h"

namespace rizozu::testing {

// Records what the link asks of the user interface.
class RecordingView : public ILinkView {
 public:
  std::vector<std::string> boxes;
  std::string title;
  int count_limit_visible = -1;  // -1 never told
  bool force_update = false;
  int processed = 0;
  std::vector<std::string> status;

  void ShowBox(LinkBox, const std::string& text) override { boxes.push_back(text); }
  void SetWindowTitle(const std::string& t) override { title = t; }
  void ShowCountLimitControls(bool visible) override { count_limit_visible = visible ? 1 : 0; }
  bool ForceUpdate() const override { return force_update; }
  void SwitchOffForceUpdate() override { force_update = false; }
  void SetStatusText(const std::string& text) override { status.push_back(text); }
  void ProcessMessages() override { ++processed; }
};

// A TReadProg as the main window creates it, on a virtual clock, with the installation's
// settings file beside the tests and its own data folder.
class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = std::filesystem::temp_directory_path() /
                ("rizozu_link_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(data_dir_);
    platform::SetDataFolder(data_dir_.string());
    platform::SetProgramFolder(RIZOZU_TEST_PROGRAM_FOLDER);
    ShowUsbErrors = true;
    SetUsbErrorBox(nullptr);
    prog_.PostWriteWait = 40;
    prog_.HalfPageWait = 15;
  }
  void TearDown() override {
    SetFtdiApi(nullptr);
    platform::SetDataFolder("");
    platform::SetProgramFolder("");
    std::filesystem::remove_all(data_dir_);
  }

  platform::ScopedVirtualClock clock_;
  RecordingView view_;
  TData data_;
  TReadProg prog_{view_, data_};
  std::filesystem::path data_dir_;
};

}  // namespace rizozu::testing
