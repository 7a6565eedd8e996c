#pragma once
// Scoped guards of the main window's operations, and their small helpers.
#include <string>

#include "app/Dialogs.h"
#include "app/ProgMain.h"
#include "platform/Files.h"

namespace rizozu {

// Shows the wait cursor for its lifetime, however the operation ends.
class WaitCursor {
 public:
  explicit WaitCursor(IDialogs& dialogs) : dialogs_(dialogs) { dialogs_.SetWaitCursor(true); }
  ~WaitCursor() { dialogs_.SetWaitCursor(false); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  IDialogs& dialogs_;
};

// Marks the window busy; a handler that finds it busy starts nothing.
class Operation {
 public:
  explicit Operation(bool& busy) : busy_(busy), started_(!busy) { busy_ = true; }
  ~Operation() {
    if (started_) busy_ = false;
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
  bool Started() const { return started_; }

 private:
  bool& busy_;
  bool started_;
};

// The folder part of a path, with its separator.
inline std::string FolderOf(const std::string& path) {
  return path.substr(0, path.size() - platform::FileNamePart(path).size());
}

// The running operation's progress window, known to the main window while it exists.
class ProgressWindowScope {
 public:
  ProgressWindowScope(TForm1*& slot, TForm1& window) : slot_(slot) { slot_ = &window; }
  ~ProgressWindowScope() { slot_ = nullptr; }
  ProgressWindowScope(const ProgressWindowScope&) = delete;
  ProgressWindowScope& operator=(const ProgressWindowScope&) = delete;

 private:
  TForm1*& slot_;
};

}  // namespace rizozu
