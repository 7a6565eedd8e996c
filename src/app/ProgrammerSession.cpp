#include "app/ProgrammerSession.h"

#include "dongle/Dongle.h"
#include "link/FtdiApi.h"

namespace rizozu {

ProgrammerSession::ProgrammerSession(ILinkView& view, TData& data, const std::string& dongle)
    : ProgrammerSession(view, data, OpenDongleBackend(dongle)) {}

ProgrammerSession::ProgrammerSession(ILinkView& view, TData& data, std::unique_ptr<FtdiApi> backend)
    : backend_(std::move(backend)), prog_(std::make_unique<TReadProg>(view, data, backend_.get())) {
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
