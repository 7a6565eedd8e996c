#include "app/ProgMain.h"

#include "link/Exceptions.h"
#include "platform/Files.h"
#include "platform/Folders.h"

namespace rizozu {

TForm1::TForm1(IDialogs& dialogs, FirmwareUpdateProcedure update)
    : dialogs_(dialogs), update_(std::move(update)) {}

void TForm1::UpdateStat(int32_t position, int32_t maximum) {
  MainProgress.Max = maximum;
  MainProgress.Position = position;
  dialogs_.ProcessMessages();
}

void TForm1::SetStatus(const std::string& text) {
  messageLabel.Caption = text;
  dialogs_.ProcessMessages();
}

bool TForm1::execute() {
  // Without a firmware unit there is nothing that could rewrite the controller; saying so beats
  // reporting an update that never happened.
  if (!update_) throw EFirmwareUpdate("Firmware update is not available in this version");
  Visible = true;
  dialogs_.ProcessMessages();
  const int32_t result =
      update_(*this, platform::JoinPath(platform::ProgramFolder(), FirmwareFile));
  Visible = false;
  return result != 0;
}

}  // namespace rizozu
