#include "ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include "images/data_file.h"
#include "images/hex_reader.h"
#include "images/path_buffer.h"
#include "images/workspace_file.h"
#include "jobs/job_texts.h"
#include "jobs/jobs.h"
#include "link/port_names.h"
#include "link/tick_clock.h"
#include "ui/about_window.h"
#include "ui/chip_picture.h"
#include "ui/range_rules.h"
#include "ui/window_fonts.h"

TForm1* Form1 = nullptr;

namespace {

using quilmet::FitFont;
using quilmet::kBlack;
using quilmet::kGreen;
using quilmet::kNavy;
using quilmet::kPurple;
using quilmet::kRed;
using quilmet::kTeal;
using quilmet::SetTextColour;
using quilmet::SizeToText;
using quilmet::WindowFont;

// A read-only path or status field that does not select its text when tabbed into.
class NoSelectLineEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void focusInEvent(QFocusEvent* event) override {
    QLineEdit::focusInEvent(event);
    deselect();
  }
};

// Paths are kept as the file system's bytes, so names that are not UTF-8 survive.
QByteArray PathBytes(const QString& name) {
  return QFile::encodeName(name);
}
QString ShownPath(const char* path) {
  return QFile::decodeName(QByteArray(path));
}
// A chosen name is used only if the path buffers can hold it whole: cut short,
// it could name another file, which a reload would read or a save overwrite.
// A longer name is taken as naming no file.
QByteArray ChosenPath(const QString& name) {
  QByteArray path = PathBytes(name);
  if (static_cast<size_t>(path.size()) >= quilmet::PathBuffer::kSize) path.clear();
  return path;
}

// The width a button's style leaves for its caption.
int CaptionRoom(const QPushButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
}

// A button whose own font (`pixel_height` > 0) is made smaller where its caption
// would not fit with the desktop's font.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect at,
                        int pixel_height, const QColor* colour) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(at);
  button->setAutoDefault(false);
  if (pixel_height > 0) {
    button->setFont(FitFont(WindowFont(pixel_height, true), {caption}, CaptionRoom(button)));
  }
  if (colour) SetTextColour(button, *colour);
  return button;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, QRect at,
                    bool no_select_on_focus) {
  QLineEdit* edit =
      no_select_on_focus ? new NoSelectLineEdit(text, parent) : new QLineEdit(text, parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(at);
  return edit;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect at) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(at);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

// A label that keeps its box: its font is made smaller where the text would not
// fit with the desktop's font.
void SetFixedLabelFont(QLabel* label, const QFont& font) {
  label->setFont(FitFont(font, {label->text()}, label->width()));
}

QString PortToolTip() {
  QString tip = QStringLiteral("Zařízení portů:");
  for (int n = 1; n <= 9; ++n) {
    tip += QStringLiteral("\nCOM%1 = %2")
               .arg(n)
               .arg(QString::fromStdString(quilmet::DeviceForPort(n)));
  }
  tip += QStringLiteral(
      "\n\nJiné zařízení: proměnná prostředí QUILMET_COM1=/dev/ttyUSB0\n"
      "nebo napište cestu k zařízení do pole (např. /dev/ttyUSB0).");
  return tip;
}

}  // namespace

TForm1::TForm1(quilmet::BootloaderLink& link, QWidget* parent)
    : QMainWindow(parent),
      tasks_(this),
      view_(*this, tasks_),
      runner_(link, view_, state_, [](const std::string& text, const std::string& title) {
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title),
                        QString::fromStdString(text), QMessageBox::Ok);
        box.exec();
      }) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("VELMOR 16    (určeno pro PIC16F876/877)"));
  setWindowIcon(quilmet::MakeWindowIcon());
  OpenDialog1 = &qt_open_dialog_;
  SaveDialog1 = &qt_save_dialog_;

  BuildControls();
  BuildMenu();
  SetTabOrder();

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(100);
  // Every tick 100 ms: a coarse timer may fire up to 5 % early, which would end
  // the 50 s call window and the 1 s receive time-outs early.
  Timer1->setTimerType(Qt::PreciseTimer);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  Timer1->start();

  // Fixed client area of 474 x 314 below the menu, not resizable, centred.
  setFixedSize(474, 314 + MainMenu1->sizeHint().height());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

TForm1::~TForm1() {
  ShutDownJobs();
}

void TForm1::BuildControls() {
  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  client->setFixedSize(474, 314);
  QPalette face = client->palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  client->setPalette(face);
  client->setAutoFillBackground(true);
  // The window's own font: used by every control without a font of its own.
  client->setFont(WindowFont(11, true));
  SetTextColour(client, kGreen);
  setCentralWidget(client);

  // The system's text colour, for the controls that use it instead of the form's.
  const QColor window_text = QGuiApplication::palette().color(QPalette::WindowText);

  // The frame of the read group lies below the controls on it.
  Bevel1 = new QFrame(client);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setGeometry(0, 120, 353, 50);
  Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);

  Label1 = MakeLabel(client, "Label1", QStringLiteral("status:"), QRect(12, 0, 68, 29));
  Label1->setFont(WindowFont(23, false));
  SizeToText(Label1);
  SetTextColour(Label1, window_text);

  Edit1 = MakeEdit(client, "Edit1", QStringLiteral("uzavřeno"), QRect(92, 0, 369, 33), true);
  Edit1->setFont(WindowFont(19, true));
  SetTextColour(Edit1, window_text);
  Edit1->setReadOnly(true);

  Button2 = MakeButton(client, "Button2", QStringLiteral("volat ZAVADĚČ"), QRect(4, 40, 289, 33),
                       19, &window_text);
  // The font fits each caption the call job gives the button.
  Button2->setFont(FitFont(Button2->font(),
                           {QString::fromUtf8(quilmet::job_texts::kCallCaption),
                            QString::fromUtf8(quilmet::job_texts::kCallCaptionAfterQuit),
                            QString::fromUtf8(quilmet::job_texts::kQuitCaption)},
                           CaptionRoom(Button2)));
  BitBtn1 =
      MakeButton(client, "BitBtn1", QStringLiteral("STOP"), QRect(300, 40, 49, 33), 11, &kRed);

  Image1 = new QLabel(client);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(364, 48, 105, 153);
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image1->setPixmap(quilmet::TransparentFromBottomLeft(quilmet::PaintChipPicture()));

  Button4 = MakeButton(client, "Button4", QStringLiteral("zapsat PROG."), QRect(4, 80, 169, 33), 16,
                       &window_text);
  Button4->setEnabled(false);
  Button6 = MakeButton(client, "Button6", QStringLiteral("zapsat DATA"), QRect(180, 80, 169, 33),
                       16, &window_text);
  Button6->setEnabled(false);

  Button10 = MakeButton(client, "Button10", QStringLiteral("číst DATA"), QRect(4, 128, 233, 33), 16,
                        &kGreen);
  Button10->setEnabled(false);

  Label4 = MakeLabel(client, "Label4", QStringLiteral("od :"), QRect(256, 128, 29, 17));
  SetFixedLabelFont(Label4, WindowFont(11, true));
  SetTextColour(Label4, kBlack);
  Edit5 = MakeEdit(client, "Edit5", QStringLiteral("0"), QRect(284, 122, 65, 21), false);
  Edit5->setFont(WindowFont(11, true));
  SetTextColour(Edit5, kPurple);
  Label5 = MakeLabel(client, "Label5", QStringLiteral(" do :"), QRect(252, 148, 27, 13));
  Label5->setFont(WindowFont(11, true));
  SizeToText(Label5);
  SetTextColour(Label5, kBlack);
  Edit6 = MakeEdit(client, "Edit6", QString::number(quilmet::kHighestTypedRangeTo),
                   QRect(284, 146, 65, 21), false);
  Edit6->setFont(WindowFont(11, true));
  SetTextColour(Edit6, kPurple);
  Edit5->installEventFilter(this);
  Edit6->installEventFilter(this);

  Button5 = MakeButton(client, "Button5", QStringLiteral("otevřít PROG."), QRect(4, 176, 113, 33),
                       13, &window_text);
  Edit2 = MakeEdit(client, "Edit2", QString(), QRect(124, 184, 201, 21), true);
  Edit2->setReadOnly(true);
  Button7 = MakeButton(client, "Button7", QStringLiteral("R"), QRect(332, 184, 17, 17), 0, nullptr);

  Label2 = MakeLabel(client, "Label2", QStringLiteral("COM port :"), QRect(356, 208, 113, 17));
  SetFixedLabelFont(Label2, WindowFont(13, true));
  SetTextColour(Label2, window_text);

  Button1 = MakeButton(client, "Button1", QStringLiteral("otevřít DATA"), QRect(4, 216, 113, 33),
                       13, &window_text);
  Edit3 = MakeEdit(client, "Edit3", QString(), QRect(124, 224, 201, 21), true);
  Edit3->setFont(WindowFont(11, true));
  SetTextColour(Edit3, kNavy);
  Edit3->setReadOnly(true);
  Button9 = MakeButton(client, "Button9", QStringLiteral("R"), QRect(332, 224, 17, 17), 0, nullptr);

  ComboBox1 = new QComboBox(client);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(356, 224, 113, 21);
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  for (int n = 1; n <= 9; ++n) ComboBox1->addItem(QStringLiteral("COM%1").arg(n));
  ComboBox1->setCurrentIndex(1);
  ComboBox1->setFont(WindowFont(11, true));
  SetTextColour(ComboBox1, kBlack);
  ComboBox1->setToolTip(PortToolTip());

  Label3 =
      MakeLabel(client, "Label3", QStringLiteral("rychlost portu :"), QRect(355, 248, 113, 17));
  SetFixedLabelFont(Label3, WindowFont(13, true));
  SetTextColour(Label3, window_text);

  Button11 = MakeButton(client, "Button11", QStringLiteral("otevřít výstup"),
                        QRect(4, 256, 113, 33), 13, &kGreen);
  Edit7 = MakeEdit(client, "Edit7", QString(), QRect(124, 264, 225, 21), false);
  Edit7->setFont(WindowFont(11, true));
  SetTextColour(Edit7, kTeal);
  Edit7->setReadOnly(true);

  ComboBox2 = new QComboBox(client);
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  ComboBox2->setGeometry(356, 264, 113, 21);
  ComboBox2->setEditable(true);
  ComboBox2->setInsertPolicy(QComboBox::NoInsert);
  for (const char* speed : {"2400", "4800", "9600", "14400", "19200", "38400", "56000", "57600",
                            "115200", "128000", "256000"}) {
    ComboBox2->addItem(QString::fromLatin1(speed));
  }
  ComboBox2->setCurrentIndex(2);
  ComboBox2->setFont(WindowFont(11, true));
  SetTextColour(ComboBox2, kBlack);

  for (QComboBox* box : {ComboBox1, ComboBox2}) {
    // Items 13 pixels high in the drop-down list.
    for (int i = 0; i < box->count(); ++i) box->setItemData(i, QSize(0, 13), Qt::SizeHintRole);
    connect(box->lineEdit(), &QLineEdit::editingFinished, this,
            [this, box] { ComboTextEdited(box); });
  }

  ProgressBar1 = new QProgressBar(client);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setGeometry(4, 296, 465, 16);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
  connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
  connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
  connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
  connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
  connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
  connect(Button11, &QPushButton::clicked, this, &TForm1::Button11Click);
}

void TForm1::BuildMenu() {
  MainMenu1 = menuBar();
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

  QMenu* workspace_menu = MainMenu1->addMenu(QStringLiteral("Pracovní plocha    "));
  Workspace1 = workspace_menu->menuAction();
  Workspace1->setObjectName(QStringLiteral("Workspace1"));
  LoadWorkSpace1 = workspace_menu->addAction(QStringLiteral("Načíst prac. plochu"));
  LoadWorkSpace1->setObjectName(QStringLiteral("LoadWorkSpace1"));
  SaveWorkSpace1 = workspace_menu->addAction(QStringLiteral("Uložit prac. plochu"));
  SaveWorkSpace1->setObjectName(QStringLiteral("SaveWorkSpace1"));
  SaveWorkSpace1->setEnabled(false);
  Saveworkspaceas1 = workspace_menu->addAction(QStringLiteral("Uložit prac. plochu jako"));
  Saveworkspaceas1->setObjectName(QStringLiteral("Saveworkspaceas1"));

  QMenu* settings_menu = MainMenu1->addMenu(QStringLiteral("Nastavení     "));
  Setings1 = settings_menu->menuAction();
  Setings1->setObjectName(QStringLiteral("Setings1"));
  AutomaticReadRefresh1 = settings_menu->addAction(QStringLiteral("Automatická aktualizace"));
  AutomaticReadRefresh1->setObjectName(QStringLiteral("AutomaticReadRefresh1"));
  CheckWriting1 = settings_menu->addAction(QStringLiteral("Ověřování zápisu"));
  CheckWriting1->setObjectName(QStringLiteral("CheckWriting1"));
  CheckReading1 = settings_menu->addAction(QStringLiteral("Ověřování čtení"));
  CheckReading1->setObjectName(QStringLiteral("CheckReading1"));
  WordByWord1 = settings_menu->addAction(QStringLiteral("Přenos po slovech"));
  WordByWord1->setObjectName(QStringLiteral("WordByWord1"));
  WordByWord1->setVisible(false);

  About1 = MainMenu1->addAction(QStringLiteral("O programu"));
  About1->setObjectName(QStringLiteral("About1"));

  connect(LoadWorkSpace1, &QAction::triggered, this, &TForm1::LoadWorkSpace1Click);
  connect(SaveWorkSpace1, &QAction::triggered, this, &TForm1::SaveWorkSpace1Click);
  connect(Saveworkspaceas1, &QAction::triggered, this, &TForm1::Saveworkspaceas1Click);
  connect(About1, &QAction::triggered, this, &TForm1::About1Click);

  // A checkable QAction flips its own mark before it reports the click. The
  // handlers own the flip, so the click first undoes Qt's.
  const std::pair<QAction*, void (TForm1::*)()> check_items[] = {
      {AutomaticReadRefresh1, &TForm1::AutomaticReadRefresh1Click},
      {CheckWriting1, &TForm1::CheckWriting1Click},
      {CheckReading1, &TForm1::CheckReading1Click},
      {WordByWord1, &TForm1::WordByWord1Click},
  };
  for (const auto& [item, handler] : check_items) {
    item->setCheckable(true);
    item->setChecked(false);
    connect(item, &QAction::triggered, this, [this, item = item, handler = handler] {
      item->setChecked(!item->isChecked());
      (this->*handler)();
    });
  }
}

void TForm1::SetTabOrder() {
  // Tab order 0..18; the progress bar (4) takes no focus.
  QWidget* const order[] = {Button2,  Edit1, Button4,   Button5,   Button1, Button6,
                            Edit2,    Edit3, ComboBox1, ComboBox2, Button7, Button9,
                            Button10, Edit5, Edit6,     Button11,  Edit7,   BitBtn1};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
}

// ---- Loading files -------------------------------------------------------

bool TForm1::LoadProgramFile(const char* path) {
  if (quilmet::ReadHexFile(state_.ProgramWordList, path)) {
    if (state_.LoaderConnected.load()) Button4->setEnabled(true);
    state_.ProgramLoaded.store(true);
    Edit2->setText(ShownPath(path));
    return true;
  }
  Button4->setEnabled(false);
  state_.ProgramLoaded.store(false);
  Edit2->setText(QStringLiteral(" "));
  return false;
}

bool TForm1::LoadDataFile(const char* path) {
  if (quilmet::ReadDataFile(state_.DataFileImage, path)) {
    Edit3->setText(ShownPath(path));
    if (state_.LoaderConnected.load()) Button6->setEnabled(true);
    state_.DataLoaded.store(true);
    return true;
  }
  Edit3->setText(QStringLiteral(" "));
  Edit3->repaint();
  Button6->setEnabled(false);
  state_.DataLoaded.store(false);
  state_.DataFileImage.Release();
  return false;
}

void TForm1::Button5Click() {
  const std::optional<QString> file = OpenDialog1->Execute(
      this, QStringLiteral("intel HEX soubory (*.hex)|*.hex|všechny soubory (*.*)|*.*"));
  if (!file) return;
  const QByteArray path = ChosenPath(*file);
  LoadProgramFile(path.constData());
  // Kept whether the load succeeded or not, so "R" retries this file.
  state_.ProgramPath.Set(path.toStdString());
}

void TForm1::Button7Click() {
  LoadProgramFile(state_.ProgramPath.c_str());
}

void TForm1::Button1Click() {
  const std::optional<QString> file = OpenDialog1->Execute(
      this, QStringLiteral("datove soubory (EEPROM/FLASH)(*.dat)|*.dat|všechny soubory (*.*)|*.*"));
  if (!file) return;
  const QByteArray path = ChosenPath(*file);
  // Only a file that loads replaces the stored one.
  if (LoadDataFile(path.constData())) state_.DataPath.Set(path.toStdString());
}

void TForm1::Button9Click() {
  LoadDataFile(state_.DataPath.c_str());
}

void TForm1::Button11Click() {
  const std::optional<QString> file = SaveDialog1->Execute(
      this, QStringLiteral("datovy soubor (*.dat)|*.dat|"), QStringLiteral("dat"));
  if (!file) return;
  state_.OutputPath.Set(ChosenPath(*file).toStdString());
  const bool chosen = state_.OutputPath.NamesFile();
  Edit7->setText(chosen ? ShownPath(state_.OutputPath.c_str()) : QStringLiteral(" "));
  if (state_.LoaderConnected.load()) Button10->setEnabled(chosen);
  state_.OutputChosen.store(chosen);
}

// ---- Range fields ----------------------------------------------------------

void TForm1::Edit5Change() {
  const std::optional<int32_t> value =
      quilmet::AcceptRangeFrom(Edit5->text().toStdString(), state_.RangeTo.load());
  if (value) {
    state_.RangeFrom.store(*value);  // the text stays as typed
  } else {
    Edit5->setText(QString::number(state_.RangeFrom.load()));
  }
}

void TForm1::Edit6Change() {
  const std::optional<int32_t> value =
      quilmet::AcceptRangeTo(Edit6->text().toStdString(), state_.RangeFrom.load());
  if (value) {
    state_.RangeTo.store(*value);
  } else {
    Edit6->setText(QString::number(state_.RangeTo.load()));
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && (watched == Edit5 || watched == Edit6)) {
    // Leaving the field for another control applies its rule; the window losing
    // the focus (another window, an open menu) does not leave the field.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      if (watched == Edit5) {
        Edit5Change();
      } else {
        Edit6Change();
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TForm1::ComboTextEdited(QComboBox* box) {
  const QString text = box->currentText().trimmed();
  // A device path typed into the port box stays as typed; the job opens it.
  if (box == ComboBox1 && text.startsWith(QLatin1Char('/'))) return;
  const int index = box->findText(text, Qt::MatchFixedString);
  if (index >= 0) {
    box->setCurrentIndex(index);
    box->setEditText(box->itemText(index));
  } else if (box->currentIndex() >= 0) {
    // Text that names no item: the box shows again the item the jobs will use.
    box->setEditText(box->itemText(box->currentIndex()));
  }
}

// ---- Menu ----------------------------------------------------------------

// The jobs read the marks from the window state (atomics), so a click during a
// job takes effect from its next word.
void TForm1::AutomaticReadRefresh1Click() {
  AutomaticReadRefresh1->setChecked(!AutomaticReadRefresh1->isChecked());
  state_.AutomaticReadRefresh1Ticked.store(AutomaticReadRefresh1->isChecked());
}

void TForm1::CheckWriting1Click() {
  CheckWriting1->setChecked(!CheckWriting1->isChecked());
  state_.CheckWriting1Ticked.store(CheckWriting1->isChecked());
}

void TForm1::CheckReading1Click() {
  CheckReading1->setChecked(!CheckReading1->isChecked());
  state_.CheckReading1Ticked.store(CheckReading1->isChecked());
}

void TForm1::WordByWord1Click() {
  WordByWord1->setChecked(!WordByWord1->isChecked());
  state_.ForcePerWord.store(WordByWord1->isChecked());
}

// Called while the job thread waits (RestoreControls), so the firmware it
// reads is not being written.
void TForm1::UpdateWordByWord1() {
  WordByWord1->setVisible(state_.LoaderConnected.load() && state_.Firmware.HasBlockTransfers());
}

void TForm1::About1Click() {
  if (about_window_) about_window_->ShowAbout();
}

bool TForm1::SaveWorkspace(const char* path) {
  quilmet::WorkspaceFields fields;
  fields.program_path = state_.ProgramPath;
  fields.data_path = state_.DataPath;
  fields.output_path = state_.OutputPath;
  fields.auto_refresh = AutomaticReadRefresh1->isChecked();
  fields.check_writing = CheckWriting1->isChecked();
  fields.check_reading = CheckReading1->isChecked();
  fields.port_index = ComboBox1->currentIndex();
  fields.speed_index = ComboBox2->currentIndex();
  fields.range_from = state_.RangeFrom.load();
  fields.range_to = state_.RangeTo.load();
  fields.per_word = WordByWord1->isChecked();
  return quilmet::WriteWorkspaceFile(path, fields);
}

bool TForm1::LoadWorkspace(const char* path) {
  quilmet::WorkspaceFields fields;
  fields.program_path = state_.ProgramPath;
  fields.data_path = state_.DataPath;
  fields.output_path = state_.OutputPath;
  fields.range_from = state_.RangeFrom.load();
  fields.range_to = state_.RangeTo.load();
  const bool read = quilmet::ReadWorkspaceFile(path, fields);
  // The paths and the range are taken as far as the file was read, also when it
  // ended early or held a bad field.
  state_.ProgramPath = fields.program_path;
  state_.DataPath = fields.data_path;
  state_.OutputPath = fields.output_path;
  state_.RangeFrom.store(fields.range_from);
  state_.RangeTo.store(fields.range_to);
  if (!read) return false;

  AutomaticReadRefresh1->setChecked(fields.auto_refresh);
  CheckWriting1->setChecked(fields.check_writing);
  CheckReading1->setChecked(fields.check_reading);
  WordByWord1->setChecked(fields.per_word);
  state_.ForcePerWord.store(fields.per_word);
  state_.AutomaticReadRefresh1Ticked.store(fields.auto_refresh);
  state_.CheckWriting1Ticked.store(fields.check_writing);
  state_.CheckReading1Ticked.store(fields.check_reading);
  // An index outside the list leaves no item selected.
  ComboBox1->setCurrentIndex(
      fields.port_index >= 0 && fields.port_index < ComboBox1->count() ? fields.port_index : -1);
  ComboBox2->setCurrentIndex(
      fields.speed_index >= 0 && fields.speed_index < ComboBox2->count() ? fields.speed_index : -1);

  LoadProgramFile(state_.ProgramPath.c_str());
  LoadDataFile(state_.DataPath.c_str());
  Edit5->setText(QString::number(state_.RangeFrom.load()));
  Edit6->setText(QString::number(state_.RangeTo.load()));

  const bool connected = state_.LoaderConnected.load();
  if (state_.OutputPath.NamesFile()) {
    Edit7->setText(ShownPath(state_.OutputPath.c_str()));
    if (connected) Button10->setEnabled(true);
    state_.OutputChosen.store(true);
  } else {
    Edit7->setText(QStringLiteral(" "));
    if (connected) Button10->setEnabled(false);
    state_.OutputChosen.store(false);
  }
  return true;
}

void TForm1::Saveworkspaceas1Click() {
  const std::optional<QString> file =
      SaveDialog1->Execute(this, QStringLiteral("WorkSpace (*.wks)|*.wks"), QStringLiteral("wks"));
  if (!file) return;
  state_.WorkspacePath.Set(ChosenPath(*file).toStdString());
  SaveWorkSpace1->setEnabled(state_.WorkspacePath.NamesFile() &&
                             SaveWorkspace(state_.WorkspacePath.c_str()));
}

void TForm1::LoadWorkSpace1Click() {
  const std::optional<QString> file =
      OpenDialog1->Execute(this, QStringLiteral("WorkSpace (*.wks)|*.wks"));
  if (!file) return;
  const QByteArray path = ChosenPath(*file);
  if (LoadWorkspace(path.constData())) {
    state_.WorkspacePath.Set(path.toStdString());
    SaveWorkSpace1->setEnabled(true);
  } else {
    SaveWorkSpace1->setEnabled(false);
  }
}

void TForm1::SaveWorkSpace1Click() {
  if (!SaveWorkSpace1->isEnabled()) return;
  SaveWorkSpace1->setEnabled(SaveWorkspace(state_.WorkspacePath.c_str()));
}

// ---- Jobs ----------------------------------------------------------------

void TForm1::StartJob(quilmet::Job job) {
  runner_.StartJob(job);
}

void TForm1::Button2Click() {
  StartJob(quilmet::ConnectJob);
}

void TForm1::Button4Click() {
  StartJob(quilmet::ProgramWriteJob);
}

void TForm1::Button6Click() {
  StartJob(quilmet::DataWriteJob);
}

void TForm1::Button10Click() {
  StartJob(quilmet::DataReadJob);
}

void TForm1::BitBtn1Click() {
  runner_.RequestStop();
}
void TForm1::Timer1Timer() {
  quilmet::AdvanceTickCounter();
}

void TForm1::ShutDownJobs() {
  if (shut_down_) return;
  shut_down_ = true;
  runner_.BeginShutdown();
  // The job's blocking calls need this thread: wait in a local event loop.
  if (runner_.JobRunning()) {
    waiting_for_job_ = true;
    QEventLoop wait;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, &wait, [&] {
      if (!runner_.JobRunning()) wait.quit();
    });
    poll.start();
    wait.exec();
    waiting_for_job_ = false;
  }
  tasks_.Drain();
  runner_.ClosePortAfterShutdown();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A second close while the first one waits for the job: the first one closes.
  if (waiting_for_job_) {
    event->ignore();
    return;
  }
  ShutDownJobs();
  if (about_window_) about_window_->hide();
  event->accept();
}
