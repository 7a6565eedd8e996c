// rizozu: the main window application, on the dongle named by RIZOZU_DONGLE.
#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <stdexcept>

#include "app/Rizozu.h"
#include "dongle/Dongle.h"
#include "link/D2XXUnit.h"
#include "qt/MainWindow.h"
#include "qt/QtDialogs.h"
#include "qt/Windows.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  std::unique_ptr<rizozu::FtdiApi> backend;
  try {
    backend = rizozu::OpenDongleBackend("");
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QStringLiteral("Error"), QString::fromUtf8(e.what()));
    return EXIT_FAILURE;
  }

  rizozu::qt::QtDialogs dialogs;
  rizozu::SetUsbErrorBox([&dialogs](const std::string& text) {
    dialogs.MessageDlg(text, rizozu::TMsgDlgType::mtError, rizozu::mbOK, rizozu::mbOK);
  });
  std::vector<std::string> arguments(argv + 1, argv + argc);
  rizozu::TMainForm form(dialogs, std::move(arguments));
  rizozu::qt::MainWindow window(form);
  dialogs.SetParent(&window);
  dialogs.SetBeforeMessages([&window] { window.Mirror(); });
  rizozu::qt::ShortCutFilter keys(form, [&window] { window.Mirror(); });
  application.installEventFilter(&keys);

  rizozu::qt::QtStartUpView start_up;
  int result = EXIT_SUCCESS;
  if (rizozu::StartApplication(form, start_up)) {
    window.Mirror();
    window.show();
    result = QApplication::exec();
  }
  rizozu::SetUsbErrorBox(nullptr);
  rizozu::SetFtdiApi(nullptr);
  return result;
}
