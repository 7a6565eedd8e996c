#include "app/ProgrammerSession.h"

#include "dongle/Dongle.h"
#include "firmware/updateProgrammer.h"
#include "link/FtdiApi.h"

namespace rizozu {

ProgrammerSession::ProgrammerSession(ILinkView& view, TData& data, const std::string& dongle)
    : ProgrammerSession(view, data, OpenDongleBackend(dongle)) {}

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
  Close();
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
  prog_->CloseDongle(false);
}

void ProgrammerSession::ReadProgramList(TProgramEntryList& list) {
  prog_->ReadProgramList(list);
}

void ProgrammerSession::Erase() {
  prog_->EraseDataflash();
  prog_->CloseDongle(false);
}

int32_t ProgrammerSession::UpdateFirmware(const std::string& firmware_path,
                                          ProgressCallback progress) {
  // The update opens the dongle itself; the programmer object lets go of it first.
  Close();
  TUpdateProg update(view_, data_, backend_.get());
  update.SetProgressCallback(std::move(progress));
  try {
    const int32_t result = update.UpdateFirmware(firmware_path);
    update.CloseDongle(false);
    return result;
  } catch (...) {
    if (update.LinkOpen) update.CloseDongle(false);
    throw;
  }
}

bool ProgrammerSession::SaveDiagnosticBlock(const std::string& file_name) {
  return prog_->SaveDiagnosticBlock(file_name);
}

void ProgrammerSession::CloseDongle() {
  prog_->CloseDongle(false);
}

void ProgrammerSession::Close() {
  if (prog_->LinkOpen) prog_->CloseDongle(false);
}

}  // namespace rizozu
