#pragma once
// The progress window of the running operation: TForm1's status and bar, on top of the other
// windows, not modal, with no close box and nothing that closes it.
#include <QDialog>

#include "app/ProgMain.h"

class QLabel;
class QProgressBar;

namespace rizozu::qt {

class ProgressWindow : public QDialog {
  Q_OBJECT

 public:
  ProgressWindow();

  // Shows the window's data.
  void Mirror(const TForm1& form);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QLabel* label1_;
  QLabel* message_;
  QProgressBar* bar_;
};

}  // namespace rizozu::qt
