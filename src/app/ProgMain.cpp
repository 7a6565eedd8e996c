/*
 * Runs each long programmer operation inside the progress window, calling the session in a fixed
 * order and echoing each step to the message label and progress bar. The write and the erase make
 * the window the session's progress target, set the wait cursor and identify first. Any
 * EISPException1 or EFirmwareUpdate goes through Fail, which tidies up and rethrows an
 * EISPException1.
 */
#include "app/ProgMain.h"

#include "app/ProgrammerSession.h"
#include "app/UnitImage.h"
#include "image/FileLoader.h"
#include "link/Exceptions.h"
#include "platform/Files.h"
#include "platform/Folders.h"

namespace rizozu {
namespace {

// The window's progress step for the session's reports, taken back however the operation ends.
class ProgressScope {
 public:
  ProgressScope(ProgrammerSession& session, TForm1& window) : session_(session) {
    session_.SetProgressCallback(
        [&window](int32_t position, int32_t maximum) { window.UpdateStat(position, maximum); });
  }
  // Clearing the callback on every exit, thrown ones included, stops the session from calling into
  // the window after the operation that installed it.
  ~ProgressScope() { session_.SetProgressCallback(nullptr); }
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  ProgrammerSession& session_;
};

}  // namespace

TForm1::TForm1(IDialogs& dialogs, FirmwareUpdateProcedure update)
    : dialogs_(dialogs), update_(std::move(update)) {}

TForm1::TForm1(IDialogs& dialogs, ProgrammerSession& session)
    : dialogs_(dialogs), session_(&session) {}

// Max is set before Position so the position lands in the new range; ProcessMessages lets the
// window repaint during a blocking call.
void TForm1::UpdateStat(int32_t position, int32_t maximum) {
  MainProgress.Max = maximum;
  MainProgress.Position = position;
  dialogs_.ProcessMessages();
}

void TForm1::SetStatus(const std::string& text) {
  messageLabel.Caption = text;
  dialogs_.ProcessMessages();
}

// Shows `shown`, clears the wait cursor and closes the dongle before throwing `raised`. If that
// close fails, its own EISPException1 about the failed close leaves instead. It dereferences
// session_, so only windows built with a session may call it.
void TForm1::Fail(const std::string& shown, const std::string& raised) {
  SetStatus(shown);
  dialogs_.SetWaitCursor(false);
  session_->CloseDongle();
  throw EISPException1(raised);
}

bool TForm1::LoadProgrammer(const THexList& image, const TProgramEntry& entry) {
  const ProgressScope progress(*session_, *this);
  messageLabel.Caption = "Checking Programmer";
  Caption = "Loading Programmer";
  dialogs_.SetWaitCursor(true);
  Visible = true;
  dialogs_.ProcessMessages();
  bool written = false;
  try {
    session_->Identify();
    // Only a portable programmer is tag-checked; a false tag means another unit replaced the one
    // last read, so the write stops before anything is written.
    if (session_->Geometry().IsPortable() && !session_->CheckTag()) {
      throw EISPException1(kProgrammerChanged);
    }
    SetStatus("Loading Programmer");
    if (session_->Geometry().ProgrammerType != ListedProgrammerType) {
      throw EISPException1(kProgrammerTypeChanged);
    }
    written = session_->WriteImage(image, entry);
    if (written && Verify) {
      SetStatus("Verifying Programmer");
      const int32_t page = session_->FirstDifferingPage(image, entry.StartPage, entry.PageCount);
      if (page >= 0) {
        throw EISPException1("Programmer verify failed at page " + std::to_string(page));
      }
    }
    SetStatus(" Updating Program List");
    dialogs_.SetWaitCursor(false);
  } catch (const EISPException1& e) {
    // Fail never returns, so the status and cursor lines after the try block run only on success.
    Fail(e.what(), e.what());
  } catch (const EFirmwareUpdate& e) {
    // The firmware error's own text is shown, but the caller receives the fixed advice
    // kNeedsUpdateOrBattery.
    Fail(e.what(), kNeedsUpdateOrBattery);
  }
  dialogs_.SetWaitCursor(false);
  session_->CloseDongle();
  return written;
}

bool TForm1::CopyProgrammer(const std::string& file_name, int32_t program_count) {
  if (!session_->Prog().LinkOpen) session_->Identify();
  const ProgrammerGeometry& g = session_->Geometry();
  // The division comes first. For example, a SlotSize of 65536 with a PageSize of 512 gives 128
  // pages per slot, so 3 programs read 384 pages.
  const int32_t pages = g.SlotSize / g.PageSize * program_count;
  SetStatus("Reading Programmer....");
  UpdateStat(0, pages);
  std::unique_ptr<THexList> unit = session_->ReadUnitPages(
      pages, [this](int32_t page, int32_t maximum) { UpdateStat(page, maximum); });
  // The dongle is closed before the result is checked, so a refused read still releases it; a
  // failed close raises from here.
  session_->CloseDongle();
  if (!unit) return false;
  MarkEmptySlots(*unit, g, program_count);
  std::string reason;
  if (TFileLoader::SaveFile(file_name, *unit, 1, &reason) != 0) {
    throw EISPException1("Unable to save " + file_name + "\r" + reason);
  }
  return true;
}

bool TForm1::EraseProgrammer() {
  const ProgressScope progress(*session_, *this);
  messageLabel.Caption = "Checking Programmer";
  Caption = "Erasing Programmer";
  dialogs_.SetWaitCursor(true);
  Visible = true;
  dialogs_.ProcessMessages();
  try {
    session_->Identify();
    SetStatus("Erasing Programmer");
    session_->Erase();
  } catch (const EISPException1& e) {
    Fail(e.what(), e.what());
  } catch (const EFirmwareUpdate& e) {
    // Unlike the write, an EFirmwareUpdate here, such as a refused erase step, shows and raises
    // its own text.
    Fail(e.what(), e.what());
  }
  dialogs_.SetWaitCursor(false);
  session_->CloseDongle();
  return true;
}

bool TForm1::execute() {
  // Without a firmware unit there is nothing that could rewrite the controller; saying so beats
  // reporting an update that never happened.
  if (!update_) throw EFirmwareUpdate("Firmware update is not available in this version");
  Visible = true;
  dialogs_.ProcessMessages();
  const int32_t result =
      update_(*this, platform::JoinPath(platform::ProgramFolder(), FirmwareFile));
  // Reached only when the update returns; an exception from it leaves the window visible.
  Visible = false;
  return result != 0;
}

}  // namespace rizozu
