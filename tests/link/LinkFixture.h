#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ProgrammerSession.h"
#include "link/FtdiApi.h"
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

// A programmer session as every front end opens it, on a virtual clock, with the installation's
// settings file beside the tests and its own data folder. Until a test plugs a backend in, the
// session has none.
class LinkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = std::filesystem::temp_directory_path() /
                ("rizozu_link_" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(data_dir_);
    platform::SetDataFolder(data_dir_.string());
    platform::SetProgramFolder(RIZOZU_TEST_PROGRAM_FOLDER);
    Plug(nullptr);
  }
  void TearDown() override {
    session_.reset();
    platform::SetDataFolder("");
    platform::SetProgramFolder("");
    std::filesystem::remove_all(data_dir_);
  }

  // A new session on `backend`.
  void Plug(std::unique_ptr<FtdiApi> backend) {
    session_.reset();
    session_ = std::make_unique<ProgrammerSession>(view_, data_, std::move(backend));
  }
  TReadProg& prog() { return session_->Prog(); }
  ProgrammerGeometry& geometry() { return session_->Prog().Geometry; }
  D2XXUnit& usb() { return session_->Prog().Usb; }

  platform::ScopedVirtualClock clock_;
  RecordingView view_;
  TData data_;
  std::unique_ptr<ProgrammerSession> session_;
  std::filesystem::path data_dir_;
};

}  // namespace rizozu::testing
