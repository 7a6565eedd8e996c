/*
 * Builds the main window as a view of a TMainForm, which keeps all state in plain TControl fields.
 * Each widget factory wires the widget's user signal so it copies the new value into its TControl
 * and then runs a form handler through Handle. Each factory also pushes a closure onto mirrors_
 * that copies the TControl back into the widget. Handle dispatches the handler and then calls
 * Mirror, which runs every closure, so after each user action the whole window is refreshed from
 * the form. The closures hold the form and its controls by reference, so the form must outlive the
 * window.
 */
#include "qt/MainWindow.h"

#include <functional>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "qt/ProgressWindow.h"
#include "qt/QtDialogs.h"
#include "slots/Devices.h"

namespace rizozu::qt {

namespace {

QString Text(const std::string& text) {
  return ShownText(text);
}

// The title doubles as the object name.
QGroupBox* Group(const QString& title, QWidget* parent) {
  auto* group = new QGroupBox(title, parent);
  group->setObjectName(title);
  return group;
}

}  // namespace

// The window has a title, system menu, minimise and close buttons but no maximise button, matching
// the fixed size set at the end.
MainWindow::MainWindow(TMainForm& form, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      form_(form) {
  setObjectName(QStringLiteral("MainForm"));
  // These rules select widgets by object name, so names passed to the factories, such as
  // ReadProgButton and Label9, must stay as written for the styling to apply.
  setStyleSheet(QStringLiteral(
      "QGroupBox { font-weight: bold; border: 1px solid #b8c4d0; border-radius: 6px;"
      " margin-top: 10px; padding: 8px 6px 6px 6px; background: #f7f9fb; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: #1f4e79; }"
      "QPushButton { padding: 5px 12px; }"
      "QPushButton#ReadProgButton { font-weight: bold; font-size: 14px; padding: 8px 22px;"
      " background: #2e75b6; color: white; border-radius: 4px; }"
      "QPushButton#ReadProgButton:disabled { background: #9db7d1; }"
      "QLabel#Label9 { font-size: 15px; font-weight: bold; color: #1f4e79; }"
      "QLabel#Label10 { font-size: 13px; color: #1f4e79; }"
      "QLabel#Label13 { font-size: 15px; font-weight: bold; }"));

  auto* root = new QVBoxLayout(this);

  // Status bar of the programmer: what it holds and what to do next.
  auto* top = new QHBoxLayout;
  top->addWidget(Button(form_.ReadProgButton, "ReadProgButton", &TMainForm::ReadProgButtonClick));
  auto* status = new QVBoxLayout;
  status->addWidget(Label(form_.Label9, "Label9"));
  status->addWidget(Label(form_.Label10, "Label10"));
  top->addLayout(status, 1);
  top->addWidget(Label(form_.Label11, "Label11"));
  top->addWidget(Button(form_.manualButton, "manualButton", &TMainForm::manualButtonClick));
  root->addLayout(top);

  auto* columns = new QHBoxLayout;
  root->addLayout(columns, 1);

  // Left: the programmer's programs and the single-program operations.
  auto* programs = Group(QStringLiteral("Programmer Contents"), this);
  auto* programs_layout = new QVBoxLayout(programs);
  programs_layout->addWidget(Grid(), 1);
  auto* caption_row = new QHBoxLayout;
  caption_row->addWidget(Label(form_.Label13, "Label13"));
  caption_row->addWidget(Edit(form_.ProgCaption, "ProgCaption", false), 1);
  programs_layout->addLayout(caption_row);
  auto* caption2_row = new QHBoxLayout;
  caption2_row->addWidget(Label(form_.Label16, "Label16"));
  caption2_row->addWidget(Edit(form_.ProgCaption2, "ProgCaption2", true), 1);
  programs_layout->addLayout(caption2_row);
  programs_layout->addWidget(Label(form_.Label19, "Label19"));
  auto* operations = new QHBoxLayout;
  operations->addWidget(Button(form_.NewButton, "NewButton", &TMainForm::NewButtonClick));
  operations->addWidget(Button(form_.editButton, "editButton", &TMainForm::editButtonClick));
  operations->addWidget(Button(form_.DeleteProgramButton, "DeleteProgramButton",
                               &TMainForm::DeleteProgramButtonClick));
  operations->addWidget(Button(form_.upload, "upload", &TMainForm::uploadClick));
  operations->addStretch(1);
  operations->addWidget(Button(form_.BitBtn1, "BitBtn1", &TMainForm::ShowDetails1Click));
  operations->addWidget(Button(form_.FindButton, "FindButton", &TMainForm::FindButtonClick));
  programs_layout->addLayout(operations);
  programs_layout->addWidget(Label(form_.Label20, "Label20"));

  // Whole-unit operations.
  auto* panel1 = new QGroupBox(this);
  panel1->setObjectName(QStringLiteral("Panel1"));
  // Panel1's title and visibility are refreshed from the form like the factory-made widgets.
  mirrors_.push_back([this, panel1] {
    panel1->setTitle(Text(form_.Panel1.Caption));
    ShowControl(panel1, form_.Panel1);
  });
  auto* panel1_layout = new QHBoxLayout(panel1);
  panel1_layout->addWidget(Button(form_.EraseButton, "EraseButton", &TMainForm::EraseButtonClick));
  panel1_layout->addWidget(Button(form_.LoadButton, "LoadButton", &TMainForm::LoadButtonClick));
  panel1_layout->addWidget(Button(form_.CopyButton, "CopyButton", &TMainForm::CopyButtonClick));
  panel1_layout->addWidget(Label(form_.Label17, "Label17"), 1);
  programs_layout->addWidget(panel1);

  // Service functions, shown by the hidden keys.
  auto* panel2 = new QWidget(this);
  panel2->setObjectName(QStringLiteral("Panel2"));
  // Panel2's contents are created up front, and the whole row is shown or hidden only by the
  // form's Panel2 control.
  mirrors_.push_back([this, panel2] { ShowControl(panel2, form_.Panel2); });
  auto* service = new QHBoxLayout(panel2);
  service->setContentsMargins(0, 0, 0, 0);
  service->addWidget(Button(form_.Button4, "Button4", &TMainForm::Button4Click));
  service->addWidget(Button(form_.Button5, "Button5", &TMainForm::Button5Click));
  service->addWidget(Label(form_.Label8, "Label8"));
  service->addWidget(Combo(form_.ComboBox1, "ComboBox1", &TMainForm::ComboBox1Change));
  service->addWidget(Label(form_.Label14, "Label14"));
  service->addWidget(Spin(form_.DataFlashDel, "DataFlashDel", &TMainForm::DataFlashDelChange));
  service->addWidget(Label(form_.Label15, "Label15"));
  service->addWidget(Spin(form_.HalfDelay, "HalfDelay", &TMainForm::HalfDelayChange));
  service->addStretch(1);
  programs_layout->addWidget(panel2);
  columns->addWidget(programs, 3);

  // Right: the job to add, its options and its user row.
  auto* right = new QVBoxLayout;
  columns->addLayout(right, 2);

  auto* job = Group(QStringLiteral("Program to Add"), this);
  auto* job_layout = new QGridLayout(job);
  auto* family_box = new QWidget(job);
  family_box->setObjectName(QStringLiteral("family"));
  auto* family_layout = new QHBoxLayout(family_box);
  family_layout->setContentsMargins(0, 0, 0, 0);
  auto* family_title = new QLabel(family_box);
  family_layout->addWidget(family_title);
  std::vector<QRadioButton*> family_items;
  // The window makes one radio button per family item present at this point, so items added later
  // get no button.
  for (size_t i = 0; i < form_.family.Items.size(); ++i) {
    auto* radio = new QRadioButton(Text(form_.family.Items[i]), family_box);
    family_layout->addWidget(radio);
    family_items.push_back(radio);
    connect(radio, &QRadioButton::clicked, this, [this, i] {
      // The index is stored before the handler runs, so familyClick sees the chosen item.
      form_.family.ItemIndex = static_cast<int32_t>(i);
      Handle([this] { form_.familyClick(); });
    });
  }
  family_layout->addStretch(1);
  mirrors_.push_back([this, family_title, family_items, family_box] {
    family_title->setText(Text(form_.family.Caption) + QStringLiteral(":"));
    for (size_t i = 0; i < family_items.size(); ++i) {
      // The refresh ticks the button whose position equals ItemIndex.
      family_items[i]->setChecked(static_cast<int32_t>(i) == form_.family.ItemIndex);
    }
    ShowControl(family_box, form_.family);
  });
  job_layout->addWidget(family_box, 0, 0, 1, 3);
  job_layout->addWidget(new QLabel(QStringLiteral("Device"), job), 1, 0);
  auto* device_list = Combo(form_.deviceList, "deviceList", &TMainForm::deviceListChange);
  device_list->setContextMenuPolicy(Qt::CustomContextMenu);
  // The device list's right-click menu holds one item, which runs Copy1Click.
  connect(device_list, &QComboBox::customContextMenuRequested, this,
          [this, device_list](const QPoint& at) {
            QMenu menu(device_list);
            menu.addAction(QString::fromLatin1(slots::kDeviceListPopupItem), this,
                           [this] { Handle([this] { form_.Copy1Click(); }); });
            menu.exec(device_list->mapToGlobal(at));
          });
  job_layout->addWidget(device_list, 1, 1, 1, 2);
  job_layout->addWidget(new QLabel(QStringLiteral("File Name"), job), 2, 0);
  edit1_ = Edit(form_.Edit1, "Edit1", false, &TMainForm::Edit1Change);
  // This lets eventFilter see the field gain focus and run Edit1Enter.
  edit1_->installEventFilter(this);
  job_layout->addWidget(edit1_, 2, 1);
  job_layout->addWidget(Button(form_.Button1, "Button1", &TMainForm::Button1Click), 2, 2);
  auto* profiles = new QHBoxLayout;
  profiles->addWidget(Button(form_.SaveProfile, "SaveProfile", &TMainForm::SaveProfileClick));
  profiles->addWidget(Button(form_.LoadProfile, "LoadProfile", &TMainForm::LoadProfileClick));
  profiles->addStretch(1);
  job_layout->addLayout(profiles, 3, 0, 1, 3);
  job_layout->setColumnStretch(1, 1);
  right->addWidget(job);

  auto* options = new QGroupBox(this);
  options->setObjectName(QStringLiteral("Label18"));
  mirrors_.push_back([this, options] { options->setTitle(Text(form_.Label18.Caption)); });
  auto* options_layout = new QGridLayout(options);
  options_layout->addWidget(Check(form_.lockDevice, "lockDevice", &TMainForm::lockDeviceClick), 0,
                            0);
  options_layout->addWidget(
      Check(form_.matchDeviceID, "matchDeviceID", &TMainForm::matchDeviceIDClick), 0, 1);
  options_layout->addWidget(
      Check(form_.limitPrograms, "limitPrograms", &TMainForm::limitProgramsClick), 1, 0);
  // With a null handler, Call returns an empty function, so these controls only write their value
  // into the form and run nothing.
  options_layout->addWidget(Check(form_.lockProgrammer1, "lockProgrammer1", nullptr), 1, 1);
  options_layout->addWidget(Label(form_.Label7, "Label7"), 2, 0);
  options_layout->addWidget(Spin(form_.ProgCount, "ProgCount", nullptr), 2, 1);
  options_layout->addWidget(Label(form_.Label6, "Label6"), 3, 0);
  options_layout->addWidget(Spin(form_.SpinEdit1, "SpinEdit1", nullptr), 3, 1);
  auto* voltage_title = new QLabel(options);
  mirrors_.push_back(
      [this, voltage_title] { voltage_title->setText(Text(form_.TrackBar1.Caption)); });
  options_layout->addWidget(voltage_title, 4, 0);
  auto* voltage = new QHBoxLayout;
  voltage->addWidget(Slider(form_.TrackBar1, "TrackBar1", &TMainForm::TrackBar1Change), 1);
  auto* vcc = Edit(form_.vcc, "vcc", false, &TMainForm::vccChange);
  vcc->setMaximumWidth(60);
  voltage->addWidget(vcc);
  voltage->addWidget(new QLabel(QStringLiteral("V"), options));
  options_layout->addLayout(voltage, 4, 1);
  auto* speed_title = new QLabel(options);
  mirrors_.push_back([this, speed_title] { speed_title->setText(Text(form_.progSpeed1.Caption)); });
  options_layout->addWidget(speed_title, 5, 0);
  options_layout->addWidget(Combo(form_.progSpeed1, "progSpeed1", nullptr), 5, 1);
  right->addWidget(options);

  auto* user_row = Group(QStringLiteral("NVM USER ROW"), this);
  auto* user_layout = new QGridLayout(user_row);
  user_layout->addWidget(new QLabel(QStringLiteral("User Page "), user_row), 0, 0);
  user_layout->addWidget(Edit(form_.Edit2, "Edit2", true), 0, 1, 1, 2);
  user_layout->addWidget(Button(form_.Button2, "Button2", &TMainForm::Button2Click), 1, 1);
  user_layout->addWidget(Button(form_.ClearUsefile, "ClearUsefile", &TMainForm::ClearUsefileClick),
                         1, 2);
  user_layout->addWidget(new QLabel(QStringLiteral("Fuse 0"), user_row), 2, 0);
  user_layout->addWidget(Label(form_.fuseLabel1, "fuseLabel1"), 2, 1);
  user_layout->addWidget(new QLabel(QStringLiteral("Fuse 1"), user_row), 3, 0);
  user_layout->addWidget(Label(form_.fuseLabel2, "fuseLabel2"), 3, 1);
  user_layout->addWidget(Button(form_.EditFuses, "EditFuses", &TMainForm::EditFusesClick), 2, 2);
  user_layout->addWidget(Label(form_.Label23, "Label23"), 4, 0, 1, 3);
  user_layout->addWidget(Label(form_.Label24, "Label24"), 5, 0, 1, 3);
  user_layout->addWidget(Check(form_.progUserID, "progUserID", &TMainForm::progUserIDClick), 6, 0,
                         1, 3);
  user_layout->setColumnStretch(1, 1);
  right->addWidget(user_row);
  right->addStretch(1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(Button(form_.cancel, "cancel", &TMainForm::cancelClick));
  right->addLayout(bottom);

  // A fixed border: the window keeps its size.
  setFixedSize(1040, 680);
  // Fills every widget from the form once, before the window is first shown.
  Mirror();
}

MainWindow::~MainWindow() = default;

// Lets outside code run a form handler with the same Busy check and refresh as a click.
void MainWindow::Run(void (TMainForm::*handler)()) {
  Handle(Call(handler));
}

std::function<void()> MainWindow::Call(void (TMainForm::*handler)()) {
  // A null member pointer gives an empty function, which the signal lambdas test before calling
  // Handle.
  if (handler == nullptr) return {};
  return std::bind_front(handler, &form_);
}

void MainWindow::Handle(const std::function<void()>& handler) {
  // While an operation runs the form is Busy, and further user actions are ignored.
  if (form_.Busy) return;
  // The window's current position is copied into the form before each handler, so the form sees
  // where the window stands.
  form_.Left = x();
  form_.Top = y();
  form_.Dispatch(handler);
  // Every widget is refreshed, since any handler may change any control.
  Mirror();
}

void MainWindow::Mirror() {
  // Prevents re-entry while the closures run, and Spin and Slider check the same flag to ignore
  // values set during a refresh.
  if (mirroring_) return;
  mirroring_ = true;
  setWindowTitle(QString::fromStdString(form_.Caption));
  for (const auto& mirror : mirrors_) mirror();
  // No second operation while one runs.
  setEnabled(!form_.Busy);
  // The progress window exists only while the form has a visible Progress. It is created on first
  // need and destroyed once hidden, so the next operation gets a new one.
  if (form_.Progress != nullptr && form_.Progress->Visible) {
    if (!progress_) progress_ = std::make_unique<ProgressWindow>();
    progress_->Mirror(*form_.Progress);
    if (!progress_->isVisible()) progress_->show();
  } else {
    progress_.reset();
  }
  mirroring_ = false;
  // Closing happens after the flag is cleared. Because Closed is already set, closeEvent then does
  // not dispatch cancel a second time.
  if (form_.Closed && isVisible()) close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing from the title bar acts as the cancel button unless the form closed itself. The call
  // goes straight to Dispatch, skipping Handle's Busy check and refresh, and the close is always
  // accepted.
  if (!form_.Closed) form_.Dispatch([this] { form_.cancelClick(); });
  event->accept();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit1_ && event->type() == QEvent::FocusIn) {
    Handle([this] { form_.Edit1Enter(); });
  }
  // The focus event is still passed on, so the edit keeps its normal focus handling.
  return QWidget::eventFilter(watched, event);
}

// Applies the state all controls share: visibility, enabled state and tooltip.
void MainWindow::ShowControl(QWidget* widget, const TControl& control) {
  widget->setVisible(control.Visible);
  widget->setEnabled(control.Enabled);
  widget->setToolTip(Text(control.Hint));
}

QLabel* MainWindow::Label(TControl& control, const char* name) {
  auto* label = new QLabel(this);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  mirrors_.push_back([this, label, &control] {
    label->setText(Text(control.Caption));
    ShowControl(label, control);
    // Any other colour gives an empty style sheet, so the window's own rules apply again.
    const char* colour = control.Color == TColor::Red    ? "color: #c00000;"
                         : control.Color == TColor::Grey ? "color: #808080;"
                                                         : "";
    label->setStyleSheet(QString::fromLatin1(colour));
  });
  return label;
}

QPushButton* MainWindow::Button(TControl& control, const char* name, void (TMainForm::*handler)()) {
  auto* button = new QPushButton(this);
  button->setObjectName(QString::fromLatin1(name));
  // Call runs once here, so the button keeps the handler it was given at creation.
  connect(button, &QPushButton::clicked, this, [this, run = Call(handler)] { Handle(run); });
  mirrors_.push_back([this, button, &control] {
    button->setText(Text(control.Caption));
    ShowControl(button, control);
  });
  return button;
}

QCheckBox* MainWindow::Check(TControl& control, const char* name, void (TMainForm::*handler)()) {
  auto* box = new QCheckBox(this);
  box->setObjectName(QString::fromLatin1(name));
  // clicked fires only for user toggles, not for setChecked in the refresh, so the refresh cannot
  // feed back. Checked is updated before the handler reads it.
  connect(box, &QCheckBox::clicked, this, [this, run = Call(handler), &control](bool checked) {
    control.Checked = checked;
    if (run) Handle(run);
  });
  mirrors_.push_back([this, box, &control] {
    box->setText(Text(control.Caption));
    box->setChecked(control.Checked);
    ShowControl(box, control);
  });
  return box;
}

QSpinBox* MainWindow::Spin(TControl& control, const char* name, void (TMainForm::*handler)()) {
  auto* spin = new QSpinBox(this);
  spin->setObjectName(QString::fromLatin1(name));
  // valueChanged also fires for values typed into the box, and it is the mirroring_ test that
  // ignores changes made during a refresh.
  connect(spin, &QSpinBox::valueChanged, this, [this, run = Call(handler), &control](int value) {
    if (mirroring_) return;
    control.Position = value;
    if (run) Handle(run);
  });
  mirrors_.push_back([this, spin, &control] {
    const QSignalBlocker block(spin);
    // The range is set before the value because of clamping: with an old range of 0..10 and a new
    // one of 0..100, setting 50 first would clamp it to 10.
    spin->setRange(control.Min, control.Max);
    spin->setValue(control.Position);
    ShowControl(spin, control);
  });
  return spin;
}

QComboBox* MainWindow::Combo(TControl& control, const char* name, void (TMainForm::*handler)()) {
  auto* combo = new QComboBox(this);
  combo->setObjectName(QString::fromLatin1(name));
  // activated fires only for user choices. The chosen item's text becomes Caption, while an index
  // outside Items leaves Caption as it was.
  connect(combo, &QComboBox::activated, this, [this, run = Call(handler), &control](int index) {
    control.ItemIndex = index;
    if (index >= 0 && index < static_cast<int>(control.Items.size())) {
      control.Caption = control.Items[static_cast<size_t>(index)];
    }
    if (run) Handle(run);
  });
  mirrors_.push_back([this, combo, &control] {
    const QSignalBlocker block(combo);
    QStringList items;
    for (const auto& item : control.Items) items << QString::fromStdString(item);
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
    // Items are rebuilt only when the lists differ, so a refresh with an unchanged list leaves the
    // combo's entries as they are.
    if (shown != items) {
      combo->clear();
      combo->addItems(items);
    }
    combo->setCurrentIndex(control.ItemIndex);
    ShowControl(combo, control);
  });
  return combo;
}

QLineEdit* MainWindow::Edit(TControl& control, const char* name, bool read_only,
                            void (TMainForm::*handler)()) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setReadOnly(read_only);
  connect(edit, &QLineEdit::textEdited, this,
          [this, run = Call(handler), &control](const QString& text) {
            control.Caption = text.toStdString();
            if (run) Handle(run);
          });
  mirrors_.push_back([this, edit, &control] {
    // Text is replaced only when it differs, because setText moves the cursor to the end and would
    // disturb typing.
    if (edit->text() != QString::fromStdString(control.Caption)) {
      edit->setText(QString::fromStdString(control.Caption));
    }
    ShowControl(edit, control);
  });
  return edit;
}

QSlider* MainWindow::Slider(TControl& control, const char* name, void (TMainForm::*handler)()) {
  auto* slider = new QSlider(Qt::Horizontal, this);
  slider->setObjectName(QString::fromLatin1(name));
  // Arrow and page keys both move the slider by 2.
  slider->setSingleStep(2);
  slider->setPageStep(2);
  connect(slider, &QSlider::valueChanged, this, [this, run = Call(handler), &control](int value) {
    if (mirroring_) return;
    control.Position = value;
    Handle(run);
  });
  mirrors_.push_back([this, slider, &control] {
    const QSignalBlocker block(slider);
    slider->setRange(control.Min, control.Max);
    slider->setValue(control.Position);
    ShowControl(slider, control);
  });
  return slider;
}

QTableWidget* MainWindow::Grid() {
  auto* grid = new QTableWidget(this);
  grid->setObjectName(QStringLiteral("StringGrid1"));
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->verticalHeader()->hide();
  grid->horizontalHeader()->hide();
  grid->setAlternatingRowColors(true);
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  QFont fixed(QStringLiteral("Monospace"));
  fixed.setStyleHint(QFont::TypeWriter);
  grid->setFont(fixed);
  connect(grid, &QTableWidget::cellClicked, this, [this](int row, int col) {
    // Row and Col are stored before StringGrid1Click, so it sees the clicked cell.
    form_.StringGrid1.Row = row;
    form_.StringGrid1.Col = col;
    Handle([this] { form_.StringGrid1Click(); });
  });
  connect(grid, &QTableWidget::customContextMenuRequested, this, [this, grid](const QPoint& at) {
    using Handler = void (TMainForm::*)();
    // Popup items map to these handlers by position, and the menu gets only as many entries as the
    // shorter list. With two PopupItems, the menu offers the first two handlers.
    const Handler handlers[] = {&TMainForm::CopyToClipboard1Click, &TMainForm::ShowDetails1Click,
                                &TMainForm::CopyCell1Click};
    QMenu menu(grid);
    for (size_t i = 0; i < form_.StringGrid1.PopupItems.size() && i < std::size(handlers); ++i) {
      const Handler handler = handlers[i];
      menu.addAction(Text(form_.StringGrid1.PopupItems[i]), this,
                     [this, run = Call(handler)] { Handle(run); });
    }
    menu.exec(grid->viewport()->mapToGlobal(at));
  });
  mirrors_.push_back([this, grid] {
    const TStringGrid& cells = form_.StringGrid1;
    const QSignalBlocker block(grid);
    grid->setColumnCount(cells.ColCount);
    // The table takes the form's grid size, existing items are reused, and only cells that have
    // none get a new item.
    grid->setRowCount(cells.RowCount());
    for (int32_t row = 0; row < cells.RowCount(); ++row) {
      for (int32_t col = 0; col < cells.ColCount; ++col) {
        auto* item = grid->item(row, col);
        if (item == nullptr) {
          item = new QTableWidgetItem;
          grid->setItem(row, col, item);
        }
        // Cell takes the column first, then the row.
        item->setText(QString::fromStdString(cells.Cell(col, row)));
        QFont font = item->font();
        // Both headers are hidden, so the form's fixed rows are marked by bold text instead.
        font.setBold(row < cells.FixedRows);
        item->setFont(font);
      }
    }
    grid->resizeColumnsToContents();
    for (int32_t col = 0; col < cells.ColCount; ++col) {
      // Columns fit their contents but never shrink below DefaultColWidth.
      if (grid->columnWidth(col) < cells.DefaultColWidth) {
        grid->setColumnWidth(col, cells.DefaultColWidth);
      }
    }
    grid->horizontalHeader()->setStretchLastSection(true);
    // Row 0 and rows outside the grid leave the current selection as it is.
    if (cells.Row > 0 && cells.Row < cells.RowCount()) grid->selectRow(cells.Row);
    grid->setToolTip(Text(cells.Hint));
    grid->setVisible(cells.Visible);
  });
  return grid;
}

}  // namespace rizozu::qt
