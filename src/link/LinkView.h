#pragma once
// What the programmer link needs from the user interface. The main window implements it; the
// command line and tests have their own. The link never shows anything itself.
#include <string>

namespace rizozu {

enum class LinkBox { Error, Information };

class ILinkView {
 public:
  virtual ~ILinkView() = default;
  // A modal box with one OK button.
  virtual void ShowBox(LinkBox kind, const std::string& text) = 0;
  virtual void SetWindowTitle(const std::string& title) = 0;
  // Shows or hides the program-count limit controls (limitPrograms, ProgCount, Label7).
  virtual void ShowCountLimitControls(bool visible) = 0;
  virtual bool ForceUpdate() const = 0;
  // The same action as the user switching the forced update off.
  virtual void SwitchOffForceUpdate() = 0;
  // The progress window's status line.
  virtual void SetStatusText(const std::string& text) = 0;
  // Lets the window handle pending messages during long transfers.
  virtual void ProcessMessages() = 0;
};

// Shows nothing, never forces an update.
class NullLinkView : public ILinkView {
 public:
  void ShowBox(LinkBox, const std::string&) override {}
  void SetWindowTitle(const std::string&) override {}
  void ShowCountLimitControls(bool) override {}
  bool ForceUpdate() const override { return false; }
  void SwitchOffForceUpdate() override {}
  void SetStatusText(const std::string&) override {}
  void ProcessMessages() override {}
};

}  // namespace rizozu
