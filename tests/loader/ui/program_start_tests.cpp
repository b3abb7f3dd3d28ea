// What a user meets first: the window's title, Qt's own texts in Czech, the
// precise 100 ms timer, and the program's answer when there is no display.
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "jobs/job_texts.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "ui/application.h"
#include "ui/file_dialogs.h"
#include "window_fixture.h"

extern char** environ;

namespace quilmet::testing {
namespace {

using ProgramStartTest = WindowTest;

TEST_F(ProgramStartTest, TheWindowTitleIsExactlyTheWindowsCaption) {
  const QString title = QStringLiteral("VELMOR 16    (určeno pro PIC16F876/877)");
  EXPECT_EQ(window->windowTitle(), title);
  ASSERT_NE(window->windowHandle(), nullptr);
  EXPECT_EQ(window->windowHandle()->title(), title);
  // A display name would be appended to every window title by the window
  // system; none is set, so the display name is the plain program name.
  EXPECT_EQ(QGuiApplication::applicationName(), QStringLiteral("quilmet"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
}

TEST_F(ProgramStartTest, Timer1CountsEveryHundredMillisecondsPrecisely) {
  ASSERT_NE(window->Timer1, nullptr);
  EXPECT_EQ(window->Timer1->interval(), 100);
  EXPECT_EQ(window->Timer1->timerType(), Qt::PreciseTimer);
  EXPECT_TRUE(window->Timer1->isActive());
}

QString Plain(QString text) {
  return text.remove(QLatin1Char('&'));
}

TEST_F(ProgramStartTest, TheQuestionBoxButtonsReadInCzech) {
  auto* application = dynamic_cast<QuilmetApplication*>(QCoreApplication::instance());
  ASSERT_NE(application, nullptr);
  ASSERT_TRUE(application->CzechQtTexts()) << "qtbase_cs.qm not found (qt6-translations-l10n)";

  Connect();
  QMessageBox* box = StallWriteAndAwaitQuestionBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->windowTitle(), QStringLiteral("CHYBOVÁ ZPRÁVA"));
  EXPECT_EQ(box->text(), QString::fromUtf8(job_texts::kLinkQuestion));
  ASSERT_NE(box->button(QMessageBox::Retry), nullptr);
  ASSERT_NE(box->button(QMessageBox::Cancel), nullptr);
  EXPECT_EQ(Plain(box->button(QMessageBox::Retry)->text()), QStringLiteral("Opakovat"));
  EXPECT_EQ(Plain(box->button(QMessageBox::Cancel)->text()), QStringLiteral("Zrušit"));
  box->button(QMessageBox::Cancel)->click();
  WaitForJob();
  EXPECT_EQ(window->Edit1->text(), QString::fromUtf8(job_texts::kReady));
}

// The file dialogs are Qt's own: their buttons in Czech, the filters as given.
TEST(ProgramStart, FileDialogsReadInCzechAndKeepTheirFilters) {
  struct Seen {
    QStringList filters;
    QStringList buttons;
  };
  // Looks at the dialog once it is up, from inside its own event loop, and
  // cancels it. `watch` lives until the dialog has ended.
  const auto look_and_cancel = [](QTimer& watch, Seen& seen) {
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&watch, &seen] {
      QFileDialog* dialog = nullptr;
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<QFileDialog*>(widget);
            candidate && candidate->isVisible()) {
          dialog = candidate;
        }
      }
      if (dialog == nullptr) return;
      watch.stop();
      seen.filters = dialog->nameFilters();
      for (const QDialogButtonBox* buttons : dialog->findChildren<QDialogButtonBox*>()) {
        for (const QAbstractButton* button : buttons->buttons()) {
          seen.buttons << Plain(button->text());
        }
      }
      dialog->reject();
    });
    watch.start();
  };

  QtOpenFileDialog open;
  Seen opened;
  QTimer open_watch;
  look_and_cancel(open_watch, opened);
  EXPECT_FALSE(open.Execute(
      nullptr, QStringLiteral("intel HEX soubory (*.hex)|*.hex|všechny soubory (*.*)|*.*")));
  EXPECT_EQ(opened.filters, (QStringList{QStringLiteral("intel HEX soubory (*.hex)"),
                                         QStringLiteral("všechny soubory (*.*)")}));
  EXPECT_TRUE(opened.buttons.contains(QStringLiteral("Otevřít")))
      << opened.buttons.join(u',').toStdString();
  EXPECT_TRUE(opened.buttons.contains(QStringLiteral("Zrušit")))
      << opened.buttons.join(u',').toStdString();

  QtSaveFileDialog save;
  Seen saved;
  QTimer save_watch;
  look_and_cancel(save_watch, saved);
  EXPECT_FALSE(
      save.Execute(nullptr, QStringLiteral("datovy soubor (*.dat)|*.dat|"), QStringLiteral("dat")));
  EXPECT_EQ(saved.filters, (QStringList{QStringLiteral("datovy soubor (*.dat)")}));
  EXPECT_TRUE(saved.buttons.contains(QStringLiteral("Uložit")))
      << saved.buttons.join(u',').toStdString();
  EXPECT_TRUE(saved.buttons.contains(QStringLiteral("Zrušit")))
      << saved.buttons.join(u',').toStdString();
}

// ---- The program itself, started without a display -------------------------

struct Outcome {
  int exit_code = -1;  // -1: did not exit normally
  std::string out;
  std::string err;
};

// Runs quilmet with `arguments` in this environment less the variables that
// name a display or a Qt platform, plus `extra` ("NAME=value").
Outcome RunQuilmet(const std::vector<std::string>& arguments,
                   const std::vector<std::string>& extra = {}) {
  Outcome outcome;
  test_support::ScratchFolder folder("quilmet-start");
  if (!folder.ok()) return outcome;
  test_support::ChildOptions options;
  options.out_path = folder.Path("out");
  options.err_path = folder.Path("err");
  options.drop_variables = {"QT_QPA_PLATFORM=", "DISPLAY=", "WAYLAND_DISPLAY="};
  options.environment = extra;
  std::vector<std::string> argv = {QUILMET_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  test_support::ChildProcess child;
  if (child.Start(argv, options)) outcome.exit_code = child.Wait(std::chrono::seconds(120));
  outcome.out = test_support::ReadBytes(options.out_path);
  outcome.err = test_support::ReadBytes(options.err_path);
  return outcome;
}

bool OneLine(const std::string& text) {
  return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

TEST(ProgramWithoutDisplay, SaysSoInOneLineAndExitsWithOne) {
  const Outcome outcome = RunQuilmet({});
  EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
  EXPECT_EQ(outcome.err.rfind("quilmet: no display: ", 0), 0u) << outcome.err;
  EXPECT_TRUE(OneLine(outcome.err)) << outcome.err;
  EXPECT_NE(outcome.err.find("DISPLAY"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.out, "");
}

TEST(ProgramWithoutDisplay, ADisplayThatCannotBeReachedGivesTheSameLine) {
  // A display number no X server of this machine serves.
  int number = 6000 + static_cast<int>(getpid() % 1000);
  while (access(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), F_OK) == 0) ++number;
  const Outcome outcome = RunQuilmet({}, {"DISPLAY=:" + std::to_string(number)});
  EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
  EXPECT_EQ(outcome.err.rfind("quilmet: no display: ", 0), 0u) << outcome.err;
  EXPECT_TRUE(OneLine(outcome.err)) << outcome.err;
  EXPECT_EQ(outcome.err.find("core dumped"), std::string::npos) << outcome.err;
}

TEST(ProgramWithoutDisplay, HelpAndVersionNeedNone) {
  const Outcome help = RunQuilmet({"--help"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_EQ(help.out.rfind("Usage: quilmet\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");

  const Outcome version = RunQuilmet({"--version"});
  EXPECT_EQ(version.exit_code, 0) << version.err;
  EXPECT_EQ(version.out, "quilmet " PROJECT_VERSION_TEXT "\n");
  EXPECT_EQ(version.err, "");
}

}  // namespace
}  // namespace quilmet::testing
