#include "window_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace quilmet::testing {

namespace {

// The next scripted answer; nothing (a cancelled dialog) when none is left.
std::optional<QString> TakeAnswer(std::deque<std::optional<QString>>& answers) {
  if (answers.empty()) return std::nullopt;
  // Copied out as a plain QString: g++ -O2 otherwise warns of an uninitialised
  // optional here.
  const bool cancelled = !answers.front().has_value();
  const QString answer = cancelled ? QString() : *answers.front();
  answers.pop_front();
  if (cancelled) return std::nullopt;
  return answer;
}

}  // namespace

std::optional<QString> ScriptedOpenDialog::Execute(QWidget*, const QString& filter) {
  filters.push_back(filter);
  return TakeAnswer(answers);
}

std::optional<QString> ScriptedSaveDialog::Execute(QWidget*, const QString& filter,
                                                   const QString& default_suffix) {
  filters.push_back(filter);
  suffixes.push_back(default_suffix);
  return TakeAnswer(answers);
}

WindowTest::WindowTest() {
  window = new TForm1(link);
  window->OpenDialog1 = &open_dialog;
  window->SaveDialog1 = &save_dialog;
  window->View().SetQuestionAnswerer([this](const std::string& text) {
    questions.push_back(text);
    if (answers.empty()) return std::optional<QuestionAnswer>(QuestionAnswer::Cancel);
    std::optional<QuestionAnswer> answer = answers.front();
    answers.pop_front();
    return answer;
  });
  window->show();
  QCoreApplication::processEvents();
}

WindowTest::~WindowTest() {
  delete window;
  QCoreApplication::processEvents();
}

void WindowTest::WaitForJob() {
  QElapsedTimer guard;
  guard.start();
  while (window->Runner().JobRunning() || window->Runner().JobBusy()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (guard.elapsed() > 20000) {
      ADD_FAILURE() << "the job did not end";
      return;
    }
  }
  // Deliver the job's last queued updates.
  QCoreApplication::processEvents();
}

void WindowTest::ClickAndWait(QPushButton* button) {
  button->click();
  WaitForJob();
}

void WindowTest::Connect() {
  ClickAndWait(window->Button2);
  ASSERT_EQ(window->Edit1->text(), QStringLiteral("připraveno"));
  ASSERT_TRUE(window->State().LoaderConnected.load());
}

QMessageBox* WindowTest::StallWriteAndAwaitQuestionBox() {
  open_dialog.answers.push_back(ExamplePath("blink.hex"));
  window->Button5Click();
  board.firmware().set_stalled(true);
  window->View().SetQuestionAnswerer({});  // the real message box
  window->Button4->click();
  QMessageBox* box = nullptr;
  while (box == nullptr && window->Runner().JobRunning()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    box = window->findChild<QMessageBox*>();
  }
  return box;
}

QString WindowTest::WriteFile(const QString& name, const std::string& bytes) {
  const QString path = folder.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  return path;
}

QString WindowTest::ExamplePath(const char* name) {
  return QStringLiteral(EXAMPLES_DIR "/") + QString::fromLatin1(name);
}

std::string WindowTest::ReadBytes(const QString& path) const {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

}  // namespace quilmet::testing
