// rizozu: the main window application, on the dongle named by RIZOZU_DONGLE.
#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <stdexcept>

#include "app/FirmwareUpdate.h"
#include "app/Rizozu.h"
#include "qt/MainWindow.h"
#include "qt/QtDialogs.h"
#include "qt/QtStartUpView.h"
#include "qt/ShortCutFilter.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  rizozu::qt::QtDialogs dialogs;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  std::unique_ptr<rizozu::TMainForm> owner;
  rizozu::TMainFormParts parts;
  // The lambda reads owner each time it is called, so it may run only after owner is set below.
  parts.UpdateFirmware = rizozu::SessionFirmwareUpdate(
      [&owner]() -> rizozu::ProgrammerSession& { return *owner->Session; });
  try {
    // The constructor may throw; in that case an error box is shown and the program exits with
    // failure.
    owner = std::make_unique<rizozu::TMainForm>(dialogs, std::move(arguments), std::move(parts));
  } catch (const std::exception& e) {
    // The dongle named by RIZOZU_DONGLE is unknown, or its trace file cannot be made.
    QMessageBox::critical(nullptr, QStringLiteral("Error"), QString::fromUtf8(e.what()));
    return EXIT_FAILURE;
  }
  rizozu::TMainForm& form = *owner;
  rizozu::qt::MainWindow window(form);
  dialogs.SetParent(&window);
  // These hooks are set before StartApplication, so its messages and event passes already mirror
  // the window.
  dialogs.SetBeforeMessages([&window] { window.Mirror(); });
  dialogs.SetFindHandler([&window] { window.Run(&rizozu::TMainForm::FindDialog1Find); });
  rizozu::qt::ShortCutFilter keys(form, [&window] { window.Mirror(); });
  // Installed on the application, the filter sees key events for every widget.
  application.installEventFilter(&keys);

  rizozu::qt::QtStartUpView start_up;
  int result = EXIT_SUCCESS;
  // If start-up fails, the window is never shown and the exit code stays EXIT_SUCCESS.
  if (rizozu::StartApplication(form, start_up)) {
    window.Mirror();
    window.show();
    result = QApplication::exec();
  }
  return result;
}
