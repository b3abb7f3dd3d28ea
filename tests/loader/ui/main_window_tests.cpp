// The main window at start, its range fields and the enabling rules around the
// connect job.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "link/port_names.h"
#include "window_fixture.h"

namespace quilmet::testing {
namespace {

using MainWindowTest = WindowTest;

TEST_F(MainWindowTest, StartsWithTheGivenTextsStatesAndRange) {
  EXPECT_EQ(window->windowTitle(), QStringLiteral("VELMOR 16    (určeno pro PIC16F876/877)"));
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("uzavřeno"));
  EXPECT_EQ(window->Button2->text(), QStringLiteral("volat ZAVADĚČ"));
  EXPECT_EQ(window->Edit2->text(), QString());
  EXPECT_EQ(window->Edit3->text(), QString());
  EXPECT_EQ(window->Edit7->text(), QString());
  EXPECT_EQ(window->Edit5->text(), QStringLiteral("0"));
  EXPECT_EQ(window->Edit6->text(), QStringLiteral("7935"));
  // The field shows 7935 while the range still ends at 8191.
  EXPECT_EQ(window->State().RangeFrom.load(), 0);
  EXPECT_EQ(window->State().RangeTo.load(), 8191);
  EXPECT_EQ(window->ComboBox1->currentText(), QStringLiteral("COM2"));
  EXPECT_EQ(window->ComboBox1->count(), 9);
  EXPECT_EQ(window->ComboBox2->currentText(), QStringLiteral("9600"));
  EXPECT_EQ(window->ComboBox2->count(), 11);

  for (QPushButton* off : {window->Button4, window->Button6, window->Button10}) {
    EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
  }
  for (QWidget* on : std::initializer_list<QWidget*>{
           window->Button1, window->Button2, window->Button5, window->Button7, window->Button9,
           window->Button11, window->BitBtn1, window->ComboBox1, window->ComboBox2, window->Edit5,
           window->Edit6}) {
    EXPECT_TRUE(on->isEnabled()) << on->objectName().toStdString();
  }
  EXPECT_FALSE(window->SaveWorkSpace1->isEnabled());
  EXPECT_TRUE(window->LoadWorkSpace1->isEnabled());
  EXPECT_TRUE(window->Saveworkspaceas1->isEnabled());
  for (QAction* item :
       {window->AutomaticReadRefresh1, window->CheckWriting1, window->CheckReading1}) {
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
  }
  EXPECT_FALSE(window->State().ProgramLoaded.load());
  EXPECT_FALSE(window->State().DataLoaded.load());
  EXPECT_FALSE(window->State().OutputChosen.load());
  EXPECT_STREQ(window->State().ProgramPath.c_str(), "_");
  EXPECT_STREQ(window->State().WorkspacePath.c_str(), "");
  EXPECT_EQ(window->Timer1->interval(), 100);
  EXPECT_TRUE(window->Timer1->isActive());
}

TEST_F(MainWindowTest, LayoutAndMenuFollowTheDesign) {
  EXPECT_EQ(window->centralWidget()->size(), QSize(474, 314));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());  // not resizable
  struct Placed {
    const char* name;
    QRect at;
  };
  // Label1 and Label5 size themselves to their text from these corners (their
  // sizes: window_text_fit_tests.cpp).
  EXPECT_EQ(window->Label1->pos(), QPoint(12, 0));
  EXPECT_EQ(window->Label5->pos(), QPoint(252, 148));
  const Placed controls[] = {
      {"Edit1", {92, 0, 369, 33}},        {"Button2", {4, 40, 289, 33}},
      {"BitBtn1", {300, 40, 49, 33}},     {"Image1", {364, 48, 105, 153}},
      {"Button4", {4, 80, 169, 33}},      {"Button6", {180, 80, 169, 33}},
      {"Bevel1", {0, 120, 353, 50}},      {"Button10", {4, 128, 233, 33}},
      {"Label4", {256, 128, 29, 17}},     {"Edit5", {284, 122, 65, 21}},
      {"Edit6", {284, 146, 65, 21}},      {"Button5", {4, 176, 113, 33}},
      {"Edit2", {124, 184, 201, 21}},     {"Button7", {332, 184, 17, 17}},
      {"Label2", {356, 208, 113, 17}},    {"Button1", {4, 216, 113, 33}},
      {"Edit3", {124, 224, 201, 21}},     {"Button9", {332, 224, 17, 17}},
      {"ComboBox1", {356, 224, 113, 21}}, {"Label3", {355, 248, 113, 17}},
      {"Button11", {4, 256, 113, 33}},    {"Edit7", {124, 264, 225, 21}},
      {"ComboBox2", {356, 264, 113, 21}}, {"ProgressBar1", {4, 296, 465, 16}},
  };
  for (const Placed& control : controls) {
    QWidget* widget = window->findChild<QWidget*>(QString::fromLatin1(control.name));
    ASSERT_NE(widget, nullptr) << control.name;
    EXPECT_EQ(widget->geometry(), control.at) << control.name;
  }
  EXPECT_EQ(window->Button2->font().pixelSize(), 19);
  EXPECT_TRUE(window->Button2->font().bold());
  EXPECT_EQ(window->Label1->font().pixelSize(), 23);
  EXPECT_FALSE(window->Label1->font().bold());
  EXPECT_EQ(window->Edit2->font().pixelSize(), 11);  // the window's own font
  EXPECT_EQ(window->BitBtn1->palette().color(QPalette::ButtonText), QColor(255, 0, 0));

  const QList<QAction*> top = window->MainMenu1->actions();
  ASSERT_EQ(top.size(), 3);
  EXPECT_EQ(top[0], window->Workspace1);
  EXPECT_EQ(top[0]->text(), QStringLiteral("Pracovní plocha    "));
  EXPECT_EQ(top[1], window->Setings1);
  EXPECT_EQ(top[1]->text(), QStringLiteral("Nastavení     "));
  EXPECT_EQ(top[2], window->About1);
  EXPECT_EQ(top[2]->text(), QStringLiteral("O programu"));
  const QList<QAction*> workspace = window->Workspace1->menu()->actions();
  ASSERT_EQ(workspace.size(), 3);
  EXPECT_EQ(workspace[0]->text(), QStringLiteral("Načíst prac. plochu"));
  EXPECT_EQ(workspace[1]->text(), QStringLiteral("Uložit prac. plochu"));
  EXPECT_EQ(workspace[2]->text(), QStringLiteral("Uložit prac. plochu jako"));
  const QList<QAction*> settings = window->Setings1->menu()->actions();
  ASSERT_EQ(settings.size(), 4);
  EXPECT_EQ(settings[0]->text(), QStringLiteral("Automatická aktualizace"));
  EXPECT_EQ(settings[1]->text(), QStringLiteral("Ověřování zápisu"));
  EXPECT_EQ(settings[2]->text(), QStringLiteral("Ověřování čtení"));
  // Shown only while a bootloader with block transfers is called.
  EXPECT_EQ(settings[3], window->WordByWord1);
  EXPECT_EQ(settings[3]->text(), QStringLiteral("Přenos po slovech"));
  EXPECT_FALSE(settings[3]->isVisible());
}

TEST_F(MainWindowTest, TabOrderRunsThroughTheControlsAsDesigned) {
  QWidget* const expected[] = {
      window->Button2,  window->Edit1,   window->Button4,  window->Button5,   window->Button1,
      window->Button6,  window->Edit2,   window->Edit3,    window->ComboBox1, window->ComboBox2,
      window->Button7,  window->Button9, window->Button10, window->Edit5,     window->Edit6,
      window->Button11, window->Edit7,   window->BitBtn1};
  for (size_t i = 0; i + 1 < std::size(expected); ++i) {
    QWidget* next = expected[i]->nextInFocusChain();
    // An editable combo box passes the focus chain through its own line edit.
    while (next != nullptr && next->parentWidget() == expected[i]) next = next->nextInFocusChain();
    EXPECT_EQ(next, expected[i + 1]) << expected[i]->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, CheckMarksFlipOnEachClick) {
  for (QAction* item :
       {window->AutomaticReadRefresh1, window->CheckWriting1, window->CheckReading1}) {
    item->trigger();
    EXPECT_TRUE(item->isChecked()) << item->objectName().toStdString();
    item->trigger();
    EXPECT_FALSE(item->isChecked()) << item->objectName().toStdString();
  }
  window->CheckWriting1Click();
  EXPECT_TRUE(window->CheckWriting1->isChecked());
}

TEST_F(MainWindowTest, PortBoxTellsWhichDeviceEachNumberReaches) {
  const QString tip = window->ComboBox1->toolTip();
  for (int n = 1; n <= 9; ++n) {
    EXPECT_TRUE(tip.contains(
        QStringLiteral("COM%1 = %2").arg(n).arg(QString::fromStdString(DeviceForPort(n)))))
        << n;
  }
  EXPECT_TRUE(tip.contains(QStringLiteral("QUILMET_COM1=/dev/ttyUSB0")));
}

TEST_F(MainWindowTest, TypedPortTextSelectsItsItemOrStaysAsDevicePath) {
  window->ComboBox1->setEditText(QStringLiteral("com5"));
  emit window->ComboBox1->lineEdit()->editingFinished();
  EXPECT_EQ(window->ComboBox1->currentIndex(), 4);
  EXPECT_EQ(window->ComboBox1->currentText(), QStringLiteral("COM5"));

  window->ComboBox1->setEditText(QStringLiteral("/dev/ttyUSB0"));
  emit window->ComboBox1->lineEdit()->editingFinished();
  EXPECT_EQ(window->ComboBox1->currentText(), QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(window->View().PortBoxText(), "/dev/ttyUSB0");

  window->ComboBox2->setEditText(QStringLiteral("12345"));
  emit window->ComboBox2->lineEdit()->editingFinished();
  EXPECT_EQ(window->ComboBox2->currentText(), QStringLiteral("9600"));  // no such speed
}

TEST_F(MainWindowTest, TypedDevicePathIsTheDeviceTheConnectJobOpens) {
  window->ComboBox1->setEditText(QStringLiteral("/dev/ttyUSB3"));
  emit window->ComboBox1->lineEdit()->editingFinished();
  Connect();
  EXPECT_EQ(board.channel().opened_device(), "/dev/ttyUSB3");
  EXPECT_EQ(board.channel().opened_baud(), 9600);
}

// ---- Range fields ------------------------------------------------------------

// Leaves a field as the user does: types the text, then the focus moves on.
void TypeAndLeave(QLineEdit* field, const QString& text) {
  field->setText(text);
  QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(field, &leave);
}

struct RangeStep {
  const char* field;  // "od" (Edit5) or "do" (Edit6)
  const char* typed;
  const char* shown;  // the field's text afterwards
  int from;           // RangeFrom afterwards
  int to;             // RangeTo afterwards
};

struct RangeCase {
  const char* name;
  std::vector<RangeStep> steps;
};

void PrintTo(const RangeCase& c, std::ostream* out) {
  *out << c.name;
}

class RangeRuleTest : public WindowTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeRuleTest, AppliesTheRuleWhenTheFieldIsLeft) {
  for (const RangeStep& step : GetParam().steps) {
    QLineEdit* field = std::string(step.field) == "od" ? window->Edit5 : window->Edit6;
    TypeAndLeave(field, QString::fromUtf8(step.typed));
    EXPECT_EQ(field->text(), QString::fromUtf8(step.shown)) << step.field << " " << step.typed;
    EXPECT_EQ(window->State().RangeFrom.load(), step.from) << step.field << " " << step.typed;
    EXPECT_EQ(window->State().RangeTo.load(), step.to) << step.field << " " << step.typed;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RangeRuleTest,
    ::testing::Values(
        RangeCase{"LeavingDoUntouchedSets7935", {{"do", "7935", "7935", 0, 7935}}},
        RangeCase{"OdAbove7935WhileRangeToIs8191",
                  {{"od", "8000", "8000", 8000, 8191}, {"do", "7935", "8191", 8000, 8191}}},
        RangeCase{"DoAboveTheLastEepromByte",
                  {{"do", "7936", "8191", 0, 8191}, {"do", "7935", "7935", 0, 7935}}},
        RangeCase{"NegativeOd", {{"od", "-1", "0", 0, 8191}}},
        RangeCase{"TextOd", {{"od", "10", "10", 10, 8191}, {"od", "abc", "10", 10, 8191}}},
        RangeCase{"OdAboveDo", {{"do", "100", "100", 0, 100}, {"od", "101", "0", 0, 100}}},
        RangeCase{"DoBelowOd", {{"od", "50", "50", 50, 8191}, {"do", "49", "8191", 50, 8191}}},
        RangeCase{"HexAndBlanksStayAsTyped",
                  {{"od", "  $10", "  $10", 16, 8191}, {"do", "0x1E00", "0x1E00", 16, 0x1E00}}},
        RangeCase{"EmptyField", {{"do", "", "8191", 0, 8191}}}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, RangeRuleWaitsUntilTheFieldIsLeft) {
  window->Edit5->setText(QStringLiteral("abc"));
  EXPECT_EQ(window->Edit5->text(), QStringLiteral("abc"));
  // Another window taking the focus does not leave the field.
  QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(window->Edit5, &away);
  EXPECT_EQ(window->Edit5->text(), QStringLiteral("abc"));
  QFocusEvent leave(QEvent::FocusOut, Qt::MouseFocusReason);
  QApplication::sendEvent(window->Edit5, &leave);
  EXPECT_EQ(window->Edit5->text(), QStringLiteral("0"));
}

// ---- Enabling rules through connect and disconnect ---------------------------

TEST_F(MainWindowTest, ConnectEnablesTheReadyTransfersAndLocksThePortLists) {
  // A HEX file and an output file, but no input data file.
  open_dialog.answers.push_back(ExamplePath("blink.hex"));
  window->Button5Click();
  save_dialog.answers.push_back(folder.filePath(QStringLiteral("out.dat")));
  window->Button11Click();
  EXPECT_FALSE(window->Button4->isEnabled());
  EXPECT_FALSE(window->Button10->isEnabled());

  Connect();
  EXPECT_EQ(window->Button2->text(), QStringLiteral("ukončit ZAVADĚČ"));
  EXPECT_TRUE(window->Button4->isEnabled());
  EXPECT_FALSE(window->Button6->isEnabled());
  EXPECT_TRUE(window->Button10->isEnabled());
  EXPECT_FALSE(window->ComboBox1->isEnabled());
  EXPECT_FALSE(window->ComboBox2->isEnabled());
  EXPECT_TRUE(window->Workspace1->isEnabled());
  EXPECT_TRUE(window->Setings1->isEnabled());
  EXPECT_TRUE(window->Button2->isEnabled());

  // Loading a data file while connected enables its write button at once.
  open_dialog.answers.push_back(ExamplePath("sample.dat"));
  window->Button1Click();
  EXPECT_TRUE(window->Button6->isEnabled());

  ClickAndWait(window->Button2);  // end the call
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("uzavřeno"));
  EXPECT_EQ(window->Button2->text(), QStringLiteral("volat zavaděč"));
  EXPECT_FALSE(window->State().LoaderConnected.load());
  for (QPushButton* off : {window->Button4, window->Button6, window->Button10}) {
    EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
  }
  EXPECT_TRUE(window->ComboBox1->isEnabled());
  EXPECT_TRUE(window->ComboBox2->isEnabled());
  EXPECT_FALSE(board.channel().IsOpen());
}

TEST_F(MainWindowTest, OutputChosenWhileConnectedEnablesReadingAtOnce) {
  Connect();
  EXPECT_FALSE(window->Button10->isEnabled());
  save_dialog.answers.push_back(folder.filePath(QStringLiteral("out.dat")));
  window->Button11Click();
  EXPECT_TRUE(window->Button10->isEnabled());
  EXPECT_TRUE(window->State().OutputChosen.load());
  EXPECT_EQ(window->Edit7->text(), folder.filePath(QStringLiteral("out.dat")));
  EXPECT_EQ(save_dialog.suffixes.back(), QStringLiteral("dat"));
  EXPECT_EQ(save_dialog.filters.back(), QStringLiteral("datovy soubor (*.dat)|*.dat|"));
}

TEST_F(MainWindowTest, CallThatIsNotAnsweredLeavesTheWindowDisconnected) {
  board.firmware().set_answer_call_after(0);  // the chip was not reset
  open_dialog.answers.push_back(ExamplePath("blink.hex"));
  window->Button5Click();
  ClickAndWait(window->Button2);
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("zavaděč se nehlásí"));
  EXPECT_EQ(window->Button2->text(), QStringLiteral("volat ZAVADĚČ"));
  EXPECT_FALSE(window->Button4->isEnabled());
  EXPECT_TRUE(window->ComboBox1->isEnabled());
  EXPECT_FALSE(board.channel().IsOpen());
}

TEST_F(MainWindowTest, PortThatCannotBeOpenedSaysSo) {
  board.channel().set_open_result(false);
  ClickAndWait(window->Button2);
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("port není k dispozici"));
  EXPECT_EQ(window->Button2->text(), QStringLiteral("volat ZAVADĚČ"));
  EXPECT_TRUE(window->ComboBox1->isEnabled());
}

TEST_F(MainWindowTest, JobFreezesItsControlsAndLeavesStopRangeAndAboutUsable) {
  // Seen from inside a job: the window's state when the first question comes.
  Connect();
  open_dialog.answers.push_back(ExamplePath("blink.hex"));
  window->Button5Click();
  board.firmware().set_stalled(true);
  std::vector<bool> frozen;
  window->View().SetQuestionAnswerer([&](const std::string&) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             window->Button1, window->Button2, window->Button4, window->Button5, window->Button6,
             window->Button7, window->Button9, window->Button10, window->Button11,
             window->ComboBox1, window->ComboBox2}) {
      frozen.push_back(w->isEnabled());
    }
    frozen.push_back(window->Workspace1->isEnabled());
    frozen.push_back(window->Setings1->isEnabled());
    EXPECT_TRUE(window->BitBtn1->isEnabled());
    EXPECT_TRUE(window->Edit5->isEnabled());
    EXPECT_TRUE(window->Edit6->isEnabled());
    EXPECT_TRUE(window->About1->isEnabled());
    // A second start while the job runs is refused silently.
    window->Button2Click();
    return std::optional<QuestionAnswer>(QuestionAnswer::Cancel);
  });
  ClickAndWait(window->Button4);
  EXPECT_EQ(frozen, std::vector<bool>(13, false));
  // Restored as found: connected, HEX loaded, nothing else.
  EXPECT_TRUE(window->Button4->isEnabled());
  EXPECT_FALSE(window->Button6->isEnabled());
  EXPECT_FALSE(window->ComboBox1->isEnabled());
  EXPECT_TRUE(window->Button5->isEnabled());
  EXPECT_TRUE(window->Workspace1->isEnabled());
  EXPECT_TRUE(window->State().LoaderConnected.load());  // the refused start did nothing
}

TEST_F(MainWindowTest, StopEndsAProgramWriteThatKeepsFailing) {
  Connect();
  open_dialog.answers.push_back(ExamplePath("blink.hex"));
  window->Button5Click();
  board.firmware().set_stalled(true);
  // The user presses STOP instead of answering; the question is then dropped.
  window->View().SetQuestionAnswerer([&](const std::string& text) {
    questions.push_back(text);
    window->BitBtn1->click();
    return std::optional<QuestionAnswer>(QuestionAnswer::Retry);
  });
  ClickAndWait(window->Button4);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], " Narušení komunikace !! Chcete se pokusit pokračovat ? ");
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("připraveno"));
  EXPECT_EQ(window->ProgressBar1->maximum(), 100);
  EXPECT_EQ(window->ProgressBar1->value(), 0);
}

}  // namespace
}  // namespace quilmet::testing
