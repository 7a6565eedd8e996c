#include "cli/TerminalDialogs.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "app/mainVavezoz.h"
#include "cli/Commands.h"

namespace rizozu::cli {

namespace {

// The errors that mean the programmer wants new firmware (or a battery) before anything else.
bool NeedsFirmware(const std::string& text) {
  return text == kNeedsUpdateOrBattery || text == "Programmer Firmware update Requested" ||
         text.starts_with("Programmer Needs Firmware update");
}

}  // namespace

// Whether stderr is a terminal is decided once, here. Piped output never gets a progress bar.
TerminalDialogs::TerminalDialogs(bool yes, std::optional<std::string> file)
    : yes_(yes), file_(std::move(file)), tty_(isatty(2) == 1) {}

// Ends an unfinished bar so later output starts on a fresh line.
TerminalDialogs::~TerminalDialogs() {
  EndBar();
}

void TerminalDialogs::Print(const std::string& text) {
  EndBar();
  std::cerr << Printable(text) << '\n';
}

void TerminalDialogs::EndBar() {
  // A bar_percent_ of -1 means no bar is on screen. Otherwise the newline closes the line that the
  // bar kept rewriting with carriage returns.
  if (bar_percent_ < 0) return;
  std::fputc('\n', stderr);
  bar_percent_ = -1;
  bar_label_.clear();
}

TModalResult TerminalDialogs::MessageDlg(const std::string& text, TMsgDlgType type,
                                         TMsgDlgButtons buttons, TMsgDlgBtn) {
  // Any dialog offering Yes counts as a question. The answer is printed after the text, and a no
  // marks the command as refused.
  if ((buttons & mbYes) != 0) {
    Print(text + (yes_ ? " yes" : " no"));
    if (!yes_) refused_ = true;
    return yes_ ? TModalResult::mrYes : TModalResult::mrNo;
  }
  Print(text);
  if (type == TMsgDlgType::mtError) {
    failed_ = true;
    // Once set, needs_update_ stays set, even if later errors are not about firmware.
    needs_update_ = needs_update_ || NeedsFirmware(text);
  }
  // Information texts are kept for Status, which looks among them for the success message.
  if (type == TMsgDlgType::mtInformation) informations_.push_back(text);
  return TModalResult::mrOk;
}

void TerminalDialogs::ShowMessage(const std::string& text) {
  Print(text);
  // A plain message from the window counts as a refusal, and MessageBox below counts as a failure.
  refused_ = true;
}

void TerminalDialogs::MessageBox(const std::string& text, const std::string& title) {
  Print(title + ": " + text);
  failed_ = true;
}

std::optional<std::string> TerminalDialogs::OpenFile(const TFileDialog&) {
  return file_;
}

std::optional<std::string> TerminalDialogs::SaveFile(const TFileDialog&) {
  return file_;
}

// The command line never runs a start-up read, the only place that asks for a type.
void TerminalDialogs::ShowProgrammerType(TProgrammerTypeForm&) {}

void TerminalDialogs::ShowFindDialog(TFindDialog&) {}

void TerminalDialogs::SetClipboardText(const std::string& text) {
  std::cout << text << '\n';
}

void TerminalDialogs::ProcessMessages() {
  // Draws nothing when not on a terminal, when no form was set, or when the form has no progress
  // window.
  if (!tty_ || form_ == nullptr || form_->Progress == nullptr) return;
  const TForm1& window = *form_->Progress;
  const int32_t maximum = window.MainProgress.Max;
  if (maximum <= 0) return;
  // The position is clamped into 0..Max and widened before multiplying by 100, so large maxima
  // cannot overflow. For example, 50 of 200 gives 25%, which fills 10 of the 40 cells.
  const int percent = static_cast<int>(
      int64_t{std::clamp(window.MainProgress.Position, 0, maximum)} * 100 / maximum);
  const std::string& label = window.messageLabel.Caption;
  // Redraws only when the percentage or the label changes.
  if (percent == bar_percent_ && label == bar_label_) return;
  const int filled = percent * 40 / 100;
  // The carriage return rewrites the same line. The label is padded or cut to 24 characters so the
  // bar stays in one column.
  std::fprintf(stderr, "\r%-24.24s [%-40s] %3d%%", label.c_str(),
               std::string(static_cast<size_t>(filled), '#').c_str(), percent);
  std::fflush(stderr);
  bar_percent_ = percent;
  bar_label_ = label;
}

int32_t TerminalDialogs::OpenDocument(const std::string&) {
  return kDocumentNoAssociation;
}

int TerminalDialogs::Status(const std::string& success) const {
  // The checks are ordered: firmware beats any other error, and any error beats a refusal. An
  // error needing firmware together with a "no" answer gives 4.
  if (needs_update_) return 4;
  if (failed_) return 1;
  const bool succeeded =
      std::any_of(informations_.begin(), informations_.end(),
                  [&success](const std::string& text) { return text.starts_with(success); });
  // Without a matching success message the result is 3, even when nothing was refused.
  if (refused_ || !succeeded) return 3;
  return 0;
}

}  // namespace rizozu::cli
