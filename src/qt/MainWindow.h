#pragma once
// The main window: shows TMainForm's controls and routes input to its handlers.
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

// moc cannot parse the core's nested namespace definitions; it needs only the names.
#ifndef Q_MOC_RUN
#include "app/mainVavezoz.h"
#else
namespace rizozu {
class TMainForm;
struct TControl;
}  // namespace rizozu
#endif

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTableWidget;

namespace rizozu::qt {

class ProgressWindow;

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(TMainForm& form, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Shows the control data; runs after every handler and in every message pass.
  void Mirror();
  // Runs one of the form's handlers as a click would.
  void Run(void (TMainForm::*handler)());

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The flash file box taking the focus.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A handler of the form as a plain call; empty for none.
  std::function<void()> Call(void (TMainForm::*handler)());
  // Runs a handler as the form runs every handler, then shows the result.
  void Handle(const std::function<void()>& handler);

  QLabel* Label(TControl& control, const char* name);
  QPushButton* Button(TControl& control, const char* name, void (TMainForm::*handler)());
  QCheckBox* Check(TControl& control, const char* name, void (TMainForm::*handler)());
  QSpinBox* Spin(TControl& control, const char* name, void (TMainForm::*handler)());
  QComboBox* Combo(TControl& control, const char* name, void (TMainForm::*handler)());
  // `handler` runs after each change the person makes to the text.
  QLineEdit* Edit(TControl& control, const char* name, bool read_only,
                  void (TMainForm::*handler)() = nullptr);
  QSlider* Slider(TControl& control, const char* name, void (TMainForm::*handler)());
  QTableWidget* Grid();
  void ShowControl(QWidget* widget, const TControl& control);

  TMainForm& form_;
  QLineEdit* edit1_ = nullptr;
  std::unique_ptr<ProgressWindow> progress_;
  std::vector<std::function<void()>> mirrors_;
  bool mirroring_ = false;
};

}  // namespace rizozu::qt
