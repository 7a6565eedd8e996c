/*
 * Gives every front end one set of programmer operations over a single TReadProg built on the
 * session's own backend. Most operations end in CloseChecked, which closes the dongle and then
 * raises any failure the close recorded. WriteImage and ReadUnitPages lend the programmer object
 * temporary state and take it back on every exit through local Release guards. The firmware update
 * closes the main link and runs a separate TUpdateProg on the same backend.
 */
#include "app/ProgrammerSession.h"

#include <utility>

#include "dongle/Dongle.h"
#include "firmware/updateProgrammer.h"
#include "link/Exceptions.h"
#include "link/FtdiApi.h"
#include "link/PageImageScope.h"

namespace rizozu {
namespace {

// A close that failed since the last check may have lost what the programmer was told: the user
// hears of it.
void RaiseFailedClose(TReadProg& prog) {
  // std::exchange empties FailedClose as it reads it, so the same failure is raised only once.
  if (!prog.FailedClose.empty()) throw EISPException1(std::exchange(prog.FailedClose, {}));
}

void CloseChecked(TReadProg& prog) {
  prog.CloseDongle(false);
  RaiseFailedClose(prog);
}

}  // namespace

ProgrammerSession::ProgrammerSession(ILinkView& view, TData& data, const std::string& dongle)
    : ProgrammerSession(view, data, OpenDongleBackend(dongle)) {}

// prog_ is declared after backend_, so backend_ is already set when its raw pointer is handed to
// the programmer object.
ProgrammerSession::ProgrammerSession(ILinkView& view, TData& data, std::unique_ptr<FtdiApi> backend)
    : view_(view),
      data_(data),
      backend_(std::move(backend)),
      prog_(std::make_unique<TReadProg>(view, data, backend_.get())) {
  // The protocol's waits after a page write and between the halves of an 8-way page.
  prog_->PostWriteWait = 40;
  prog_->HalfPageWait = 15;
  prog_->UpdateMode = false;
  prog_->ProgrammerTag = 0;
}

ProgrammerSession::~ProgrammerSession() {
  try {
    Close();
  } catch (const EISPException1&) {
    // Only an operation's own close can still tell the user; this one has nobody to tell.
  }
}

std::string ProgrammerSession::ErrorDetail() const {
  return backend_ ? backend_->ErrorDetail() : std::string();
}

void ProgrammerSession::SetUsbErrorBox(std::function<void(const std::string&)> box) {
  prog_->Usb.SetUsbErrorBox(std::move(box));
}

void ProgrammerSession::SetProgressCallback(ProgressCallback callback) {
  prog_->SetProgressCallback(std::move(callback));
}

void ProgrammerSession::SetDeviceLookup(DeviceLookup lookup) {
  prog_->LookUpDevice = std::move(lookup);
}

void ProgrammerSession::Identify() {
  prog_->IdentifyProgrammer();
}

bool ProgrammerSession::CheckTag() {
  return prog_->CheckProgrammerTag();
}

void ProgrammerSession::List(TProgramEntryList& list) {
  prog_->IdentifyProgrammer();
  prog_->ReadProgramList(list);
  CloseChecked(*prog_);
}

void ProgrammerSession::ReadProgramList(TProgramEntryList& list) {
  prog_->ReadProgramList(list);
}

void ProgrammerSession::Erase() {
  prog_->EraseDataflash();
  CloseChecked(*prog_);
}

int32_t ProgrammerSession::UpdateFirmware(const std::string& firmware_path,
                                          ProgressCallback progress) {
  // The update opens the dongle itself; the programmer object lets go of it first.
  Close();
  TUpdateProg update(view_, data_, backend_.get());
  update.SetProgressCallback(std::move(progress));
  try {
    const int32_t result = update.UpdateFirmware(firmware_path);
    // A failed close raises here even though the update returned, and the result is then not
    // returned.
    CloseChecked(update);
    return result;
  } catch (...) {
    // On any failure the link is closed unchecked, so a close failure cannot replace the exception
    // being rethrown.
    if (update.LinkOpen) update.CloseDongle(false);
    throw;
  }
}

bool ProgrammerSession::WriteImage(const THexList& image, const TProgramEntry& entry) {
  prog_->SlotImage = &image;
  prog_->CurrentEntry = &entry;
  // Clears the pointers to the caller's image and entry on every exit, thrown or not, so prog_
  // never keeps them past this call.
  struct Release {
    TReadProg& prog;
    ~Release() {
      prog.SlotImage = nullptr;
      prog.CurrentEntry = nullptr;
    }
  } release{*prog_};
  return prog_->WriteImagePages();
}

std::unique_ptr<THexList> ProgrammerSession::ReadUnitPages(
    int32_t pages, const std::function<void(int32_t, int32_t)>& progress) {
  const ProgrammerGeometry& g = prog_->Geometry;
  prog_->PageImage = std::make_unique<THexList>(static_cast<uint32_t>(g.DataflashSize));
  prog_->WholeReadMode = true;
  struct Release {
    TReadProg& prog;
    ~Release() {
      prog.WholeReadMode = false;
      prog.PageImage.reset();
    }
  } release{*prog_};
  for (int32_t page = 0; page < pages; ++page) {
    // An 8-way programmer reads each page in two halves of PageSize / 2 bytes, in modes 1 and 2;
    // any other type reads the whole page in mode 1.
    const bool read =
        g.ProgrammerType == kProgrammer8Way
            ? prog_->ReadPage(page, g.PageSize / 2, 1) && prog_->ReadPage(page, g.PageSize / 2, 2)
            : prog_->ReadPage(page, g.PageSize, 1);
    if (!read) return nullptr;
    if (progress) progress(page, pages);
  }
  // Moving the buffer out leaves PageImage empty, so the guard's reset has nothing to free. On a
  // refused read, the guard frees the partial image instead.
  return std::move(prog_->PageImage);
}

int32_t ProgrammerSession::FirstDifferingPage(const THexList& image, int32_t first_page,
                                              int32_t count) {
  prog_->IdentifyProgrammer();
  const ProgrammerGeometry& g = prog_->Geometry;
  const auto page_size = static_cast<uint32_t>(g.PageSize);
  const bool halves = g.ProgrammerType == kProgrammer8Way;
  const PageImageScope page_image(prog_->PageImage, page_size);
  int32_t differing = -1;
  for (int32_t i = 0; i < count && differing < 0; ++i) {
    // Offsets in `image` count from first_page. For example, with 512-byte pages, i = 2 compares
    // page first_page + 2 against image bytes 1024 to 1535.
    const uint32_t offset = static_cast<uint32_t>(i) * page_size;
    if (IsBlankPage(image, offset, g.PageSize)) continue;
    const int32_t page = first_page + i;
    const uint32_t part = halves ? page_size / 2 : page_size;
    for (int32_t mode = 1; mode <= (halves ? 2 : 1) && differing < 0; ++mode) {
      if (!prog_->ReadPage(page, static_cast<int32_t>(part), mode)) {
        // The link is closed unchecked so that the read error, and not a close failure, reaches
        // the caller.
        prog_->CloseDongle(false);
        throw EISPException1("Error reading Programmer Page" + std::to_string(page));
      }
      // The buffer holds only the half just read, so mode 2 compares it with the image's second
      // half: with 512-byte pages, bytes offset + 256 to offset + 511.
      const uint32_t from = offset + (mode == 2 ? part : 0);
      for (uint32_t b = 0; b < part; ++b) {
        if (prog_->PageImage->GetValue(b) != image.GetValue(from + b)) {
          differing = page;
          break;
        }
      }
    }
  }
  CloseChecked(*prog_);
  return differing;
}

bool ProgrammerSession::SaveDiagnosticBlock(const std::string& file_name) {
  return prog_->SaveDiagnosticBlock(file_name);
}

void ProgrammerSession::CloseDongle() {
  CloseChecked(*prog_);
}

void ProgrammerSession::Close() {
  if (prog_->LinkOpen) CloseChecked(*prog_);
}

}  // namespace rizozu
