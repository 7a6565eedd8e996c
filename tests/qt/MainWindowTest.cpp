// The main window shows TMainForm's data and hands the person's input to its handlers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "app/ScriptedDialogs.h"
#include "app/progSelect.h"
#include "platform/Folders.h"
#include "qt/MainWindow.h"
#include "qt/ProgressWindow.h"
#include "qt/QtDialogs.h"
#include "qt/QtStartUpView.h"
#include "qt/ShortCutFilter.h"
#include "slots/editfuseform1.h"

namespace rizozu::qt {
namespace {

// Builds a real MainWindow over a TMainForm whose dialogs are scripted, so each test drives Qt
// widgets and checks both widgets and form fields. Members are built in declaration order:
// dialogs_ before form_, which takes it; form_ before window_; and window_ before keys_, whose
// lambda calls window_.Mirror(). Reordering them would hand a constructor an unbuilt member.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so no two tests, whether in one
    // process or several, share a data folder.
    data_folder_ = std::filesystem::temp_directory_path() /
                   ("rizozu-qt-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(data_folder_);
    // The folder is set before FormCreate runs, so whatever the form reads or writes through the
    // platform folders lands in this empty folder.
    platform::SetDataFolder(data_folder_.string());
    form_.FormCreate();
    window_.show();
    // The filter is installed on the application rather than the window, so key presses aimed at
    // any child, such as the ProgCaption edit, pass through keys_ first; the hidden-key test
    // depends on this.
    QApplication::instance()->installEventFilter(&keys_);
  }
  void TearDown() override {
    // The filter is taken off before keys_ is destroyed with the fixture, and the data folder is
    // reset so the next test starts without one.
    QApplication::instance()->removeEventFilter(&keys_);
    platform::SetDataFolder("");
    std::filesystem::remove_all(data_folder_);
  }

  // This uses EXPECT_NE because gtest's fatal assertions compile only in functions returning void.
  // A missing widget is reported by name and nullptr comes back, so the caller then fails on use.
  template <typename T>
  T* Find(const char* name) {
    T* widget = window_.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }

  std::filesystem::path data_folder_;
  ScriptedDialogs dialogs_;
  TMainForm form_{dialogs_, {}};
  MainWindow window_{form_};
  ShortCutFilter keys_{form_, [this] { window_.Mirror(); }};
};

TEST_F(MainWindowTest, ShowsTheControlData) {
  form_.Caption = "Lorvi USB Portable Darovirera Rizozu v5.0.0";
  form_.Label9.Caption = "Programmer is full and Locked";
  form_.editButton.Visible = false;
  form_.NewButton.Caption = "Load";
  form_.NewButton.Enabled = false;
  form_.lockDevice.Checked = false;
  form_.TrackBar1.Position = 120;
  form_.SpinEdit1.Position = 7;
  form_.progSpeed1.ItemIndex = 2;
  form_.Label20.Caption = "Filename Read (No path) : a.hex";
  // Cell takes the column first and the row second, so Cell(0, 2) becomes the table item at row 2,
  // column 0, while row 0 keeps its "Description" heading.
  form_.StringGrid1.SetRowCount(3);
  form_.StringGrid1.Cell(0, 2) = "002 Pump";
  form_.StringGrid1.Row = 2;
  // Mirror copies the form's fields into the widgets; the checks below read only the widgets.
  window_.Mirror();

  EXPECT_EQ(window_.windowTitle(), "Lorvi USB Portable Darovirera Rizozu v5.0.0");
  EXPECT_EQ(Find<QLabel>("Label9")->text(), "Programmer is full and Locked");
  EXPECT_FALSE(Find<QPushButton>("editButton")->isVisible());
  EXPECT_EQ(Find<QPushButton>("NewButton")->text(), "Load");
  EXPECT_FALSE(Find<QPushButton>("NewButton")->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>("lockDevice")->isChecked());
  EXPECT_EQ(Find<QSlider>("TrackBar1")->value(), 120);
  // The slider's minimum is mirrored along with its value.
  EXPECT_EQ(Find<QSlider>("TrackBar1")->minimum(), 83);
  EXPECT_EQ(Find<QSpinBox>("SpinEdit1")->value(), 7);
  // ItemIndex 2 shows as "Slower" in the speed list.
  EXPECT_EQ(Find<QComboBox>("progSpeed1")->currentText(), "Slower");
  EXPECT_TRUE(Find<QLabel>("Label20")->styleSheet().contains("#c00000"));
  auto* grid = Find<QTableWidget>("StringGrid1");
  ASSERT_EQ(grid->rowCount(), 3);
  EXPECT_EQ(grid->item(0, 0)->text(), "Description");
  EXPECT_EQ(grid->item(2, 0)->text(), "002 Pump");
  EXPECT_EQ(grid->currentRow(), 2);
  EXPECT_FALSE(Find<QPushButton>("Button4")->isVisible());
  EXPECT_EQ(Find<QPushButton>("EraseButton")->toolTip(),
            "These buttons modify the whole programmer, so use with care");
}

TEST_F(MainWindowTest, ClicksAndEditsReachTheHandlers) {
  form_.Button4.Visible = true;
  window_.Mirror();
  // Button4 is hidden by default (see the previous test), so it is made visible and mirrored
  // before the click; the click flips ForceUpdate and the button's caption.
  QTest::mouseClick(Find<QPushButton>("Button4"), Qt::LeftButton);
  EXPECT_TRUE(form_.ForceUpdate());
  EXPECT_EQ(Find<QPushButton>("Button4")->text(), "Force Update On");

  // limitProgramsClick enables the lock once the limit is ticked.
  form_.limitProgramsClick();
  window_.Mirror();
  EXPECT_FALSE(Find<QCheckBox>("lockProgrammer1")->isEnabled());
  // No Mirror runs between the click and the check, so the lock box's enabled state follows from
  // the click handler alone.
  QTest::mouseClick(Find<QCheckBox>("limitPrograms"), Qt::LeftButton);
  EXPECT_TRUE(form_.limitPrograms.Checked);
  EXPECT_TRUE(Find<QCheckBox>("lockProgrammer1")->isEnabled());

  auto* caption = Find<QLineEdit>("ProgCaption");
  caption->clear();
  // Typing reaches ProgCaption.Caption at once without a Mirror, so edits flow from the widget to
  // the form on each change.
  QTest::keyClicks(caption, "Pump 2");
  EXPECT_EQ(form_.ProgCaption.Caption, "Pump 2");

  form_.StringGrid1.SetRowCount(3);
  form_.StringGrid1.Cell(0, 2) = "002 Pump controller";
  window_.Mirror();
  auto* grid = Find<QTableWidget>("StringGrid1");
  const QRect cell = grid->visualItemRect(grid->item(2, 0));
  // The click goes to the viewport at the centre of the item's rectangle, because that is where
  // QTableWidget takes its mouse events.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(form_.StringGrid1.Row, 2);
  EXPECT_EQ(Find<QLabel>("Label13")->text(), "002");  // StringGrid1Click ran
  // From "002 Pump controller" the click puts "002" in Label13 and the rest, without the
  // separating space, in ProgCaption.
  EXPECT_EQ(form_.ProgCaption.Caption, "Pump controller");
}

TEST_F(MainWindowTest, ChoosingADeviceAppliesIt) {
  // familyClick fills form_.deviceList, so the combo box has more than one entry to choose from.
  form_.familyClick();
  window_.Mirror();
  auto* devices = Find<QComboBox>("deviceList");
  ASSERT_GT(devices->count(), 1);
  devices->setCurrentIndex(1);
  // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice, so the
  // signal is emitted by hand to reach the handler.
  Q_EMIT devices->activated(1);
  EXPECT_EQ(form_.deviceList.ItemIndex, 1);
  EXPECT_EQ(form_.Data.DeviceName, devices->itemText(1).toStdString());
  // Applying the device sets the form's fuse word and, in the same step, the label that shows it.
  EXPECT_EQ(Find<QLabel>("fuseLabel1")->text().toStdString(), form_.Data.Fuse1);
}

TEST_F(MainWindowTest, JobPanelInputReachesItsHandlers) {
  form_.familyClick();
  // LastFolder ends with a slash, and Edit1Change puts it in front of the typed name, giving
  // /jobs/pump.hex.
  form_.LastFolder = "/jobs/";
  window_.Mirror();
  auto* edit1 = Find<QLineEdit>("Edit1");
  QTest::keyClicks(edit1, "pump.hex");
  EXPECT_EQ(form_.Data.FlashFile, "/jobs/pump.hex");  // Edit1Change

  auto* vcc = Find<QLineEdit>("vcc");
  vcc->selectAll();
  // selectAll makes the typed text replace the old value. "3.00" puts the bar at 153, in line with
  // the other pairs in these suites (100 shows 1.96, 150 shows 2.94).
  QTest::keyClicks(vcc, "3.00");
  EXPECT_EQ(form_.TrackBar1.Position, 153);
  EXPECT_EQ(Find<QSlider>("TrackBar1")->value(), 153);

  // The scripted fuse editor answers "12" and "34"; after the edit the first fuse word shows as
  // 12FFFFFF.
  dialogs_.fuse_keys = {ScriptedDialogs::FuseKeys{"12", "34"}};
  QTest::mouseClick(Find<QPushButton>("EditFuses"), Qt::LeftButton);
  EXPECT_EQ(Find<QLabel>("fuseLabel1")->text(), "12FFFFFF");
  EXPECT_EQ(Find<QLabel>("Label23")->text(), "Fuses Edited");
  EXPECT_TRUE(Find<QCheckBox>("progUserID")->isChecked());

  // ClearUsefile undoes the edit: the label goes back to the default fuses and the user row box is
  // unticked.
  QTest::mouseClick(Find<QPushButton>("ClearUsefile"), Qt::LeftButton);
  EXPECT_EQ(Find<QLabel>("Label23")->text(), "Default Fuses");
  EXPECT_FALSE(Find<QCheckBox>("progUserID")->isChecked());
}

TEST_F(MainWindowTest, HiddenKeysNeedCtrlAndShiftAndSwallowEveryKey) {
  form_.ProgCaption.Caption.clear();
  window_.Mirror();
  auto* caption = Find<QLineEdit>("ProgCaption");
  caption->setFocus();
  // Control alone leaves the erase button hidden; it takes Control together with Shift.
  QTest::keyClick(caption, Qt::Key_F3, Qt::ControlModifier);
  EXPECT_FALSE(Find<QPushButton>("EraseButton")->isVisible());
  QTest::keyClick(caption, Qt::Key_F3, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(form_.EraseButton.Visible);
  EXPECT_TRUE(Find<QPushButton>("EraseButton")->isVisible());
  EXPECT_TRUE(Find<QPushButton>("CopyButton")->isVisible());

  // Control+Shift+A is swallowed and types nothing into the focused edit, while a plain A still
  // types and reaches the form.
  QTest::keyClick(caption, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(caption->text().isEmpty());
  QTest::keyClick(caption, Qt::Key_A);
  EXPECT_EQ(caption->text(), "a");
  EXPECT_EQ(form_.ProgCaption.Caption, "a");
}

TEST_F(MainWindowTest, NoInputWhileAnOperationRuns) {
  // Busy disables the whole window on Mirror, so the click and the hidden key below must change
  // nothing.
  form_.Busy = true;
  window_.Mirror();
  EXPECT_FALSE(window_.isEnabled());
  form_.Button4.Visible = true;
  window_.Mirror();
  QTest::mouseClick(Find<QPushButton>("Button4"), Qt::LeftButton);
  EXPECT_FALSE(form_.ForceUpdate());
  // The key is sent to the disabled window; Button5 stays hidden, so nothing acted on the key.
  QTest::keyClick(&window_, Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(form_.Button5.Visible);
  form_.Busy = false;
  window_.Mirror();
  EXPECT_TRUE(window_.isEnabled());
}

TEST_F(MainWindowTest, ProgressWindowShowsWhileTheOperationRunsAndCannotBeClosed) {
  // The progress form shares the main form's session. Pointing form_.Progress at it while Busy
  // makes Mirror show a ProgressWindow.
  TForm1 operation(dialogs_, *form_.Session);
  operation.Caption = "Copying Programmer";
  operation.messageLabel.Caption = "Reading Programmer....";
  operation.MainProgress.Max = 10;
  operation.MainProgress.Position = 4;
  operation.Visible = true;
  form_.Progress = &operation;
  form_.Busy = true;
  window_.Mirror();
  // The window is looked for as the active modal widget or, failing that, among visible top-level
  // widgets named Form1; since it must not be modal, the second path is the one expected to find
  // it.
  auto* shown = qobject_cast<ProgressWindow*>(QApplication::activeModalWidget());
  ProgressWindow* progress = shown;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (progress == nullptr && top->objectName() == "Form1" && top->isVisible()) {
      progress = qobject_cast<ProgressWindow*>(top);
    }
  }
  ASSERT_NE(progress, nullptr);
  EXPECT_FALSE(progress->isModal());
  EXPECT_TRUE(progress->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(progress->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(progress->windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_EQ(progress->windowTitle(), "Copying Programmer");
  EXPECT_EQ(progress->findChild<QLabel*>("messageLabel")->text(), "Reading Programmer....");
  // close() returning false means the window refused to close, and Escape, which closes a dialog,
  // leaves it shown.
  EXPECT_FALSE(progress->close());
  QTest::keyClick(progress, Qt::Key_Escape);
  EXPECT_TRUE(progress->isVisible());
  EXPECT_FALSE(window_.isEnabled());

  // Once Progress and Busy are cleared, one more Mirror must hide every Form1 window.
  form_.Progress = nullptr;
  form_.Busy = false;
  window_.Mirror();
  for (QWidget* top : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(top->objectName() == "Form1" && top->isVisible());
  }
}

TEST_F(MainWindowTest, MainWindowHasAFixedBorderAndOnlyAMinimiseBox) {
  // Equal minimum and maximum sizes keep the window from being resized.
  EXPECT_EQ(window_.minimumSize(), window_.maximumSize());
  EXPECT_TRUE(window_.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window_.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(MainWindowTest, ClosingTheWindowRunsTheFormsClose) {
  // Closing runs the form's close handler, which shows exactly one message through the scripted
  // dialogs.
  window_.close();
  EXPECT_TRUE(form_.Closed);
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, "Unplug Programmer to exit Loader Mode");
}

TEST(QtDialogsTest, MessagesBreakLinesWhereTheTextHasCarriageReturns) {
  EXPECT_EQ(ShownText("Programmer is Locked\rUse Erase Button to Clear Lock"),
            "Programmer is Locked\nUse Erase Button to Clear Lock");
  // A "\r\n" pair counts as one line break and each lone "\r" as one, so "a\r\nb\r\r" gives three
  // breaks.
  EXPECT_EQ(ShownText("a\r\nb\r\r"), "a\nb\n\n");
  // Each name and pattern pair between pipes becomes Qt's "Name (pattern)" entry, and the entries
  // are joined by ";;".
  EXPECT_EQ(QtFilter("PRG|*.prg|All Files|*.*"), "PRG (*.prg);;All Files (*.*)");
}

TEST(QtDialogsTest, ProgrammerTypeDialogReturnsTheChosenType) {
  QtDialogs dialogs;
  TProgrammerTypeForm form;
  // ShowProgrammerType blocks in the dialog's own event loop; the zero-delay timer runs this
  // lambda inside that loop, once the dialog is the active modal widget. An ASSERT here leaves
  // only the lambda.
  QTimer::singleShot(0, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Programmer Type");
    dialog->findChild<QRadioButton*>("Progs2")->click();
    dialog->findChild<QPushButton*>("Button1")->click();
  });
  dialogs.ShowProgrammerType(form);
  EXPECT_TRUE(form.Closed);
  // Choosing Progs2 gives type 2.
  EXPECT_EQ(form.ChosenType(), 2);
}

TEST(QtDialogsTest, FuseDialogTakesHexDigitsInCapitalsAndOkReturnsThem) {
  QtDialogs dialogs;
  slots::TeditFuseForm form;
  form.fuseEdit1 = "D8E0C7FF";
  form.fuseEdit2 = "FFFFFC5D";
  QTimer::singleShot(0, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Edit Fuses");
    auto* box = dialog->findChild<QLineEdit*>("fuseEdit1");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "D8E0C7FF");
    box->setFocus();
    box->selectAll();
    // Delete carries no character but must still work as an editing key.
    QTest::keyClick(box, Qt::Key_Delete);  // no character: still edits
    QTest::keyClicks(box, "1g2-a z");
    QTest::keyClick(box, Qt::Key_Backspace);  // discarded like every other non-digit
    // From "1g2-a z" only the hex digits survive, with "a" made upper case; g, the minus, the
    // space, z and the Backspace are all dropped.
    EXPECT_EQ(box->text(), "12A");
    QTest::keyClicks(box, "3456789ab");
    // The box holds at most eight digits, so of "3456789ab" only 34567 fit after "12A".
    EXPECT_EQ(box->text(), "12A34567");
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  });
  ASSERT_TRUE(dialogs.ShowEditFuses(form));
  EXPECT_EQ(form.fuseEdit1, "12A34567");
  // Only the edited box changes; fuseEdit2 comes back as it went in.
  EXPECT_EQ(form.fuseEdit2, "FFFFFC5D");
}

TEST(QtDialogsTest, MessageBoxOffersTheAskedButtonsWithTheDefault) {
  QtDialogs dialogs;
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "No USB Dongle available\nTry again");
    EXPECT_EQ(box->standardButtons(),
              QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Retry));
    box->button(QMessageBox::Ignore)->click();
  });
  // The carriage return becomes a newline in the box, mbRetry is the default button, and clicking
  // Ignore returns mrIgnore.
  EXPECT_EQ(dialogs.MessageDlg("No USB Dongle available\rTry again", TMsgDlgType::mtError,
                               mbAbort | mbRetry | mbIgnore, mbRetry),
            TModalResult::mrIgnore);
}

TEST(QtDialogsTest, MissingManualIsReportedAsFileNotFound) {
  QtDialogs dialogs;
  // A PDF that does not exist gives kDocumentFileNotFound, and nothing is opened.
  EXPECT_EQ(dialogs.OpenDocument("/nonexistent/SAM-RVT-QUICK-START-GUIDE.pdf"),
            kDocumentFileNotFound);
}

}  // namespace
}  // namespace rizozu::qt

// A QT_QPA_PLATFORM that is already set is left alone; only an unset one becomes offscreen, so the
// tests can still be run on a real display.
int main(int argc, char* argv[]) {
  // Test discovery runs the program too; it needs no display either.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication must exist before any widget is made, and it removes the Qt options from argv;
  // InitGoogleTest then removes the gtest ones.
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
