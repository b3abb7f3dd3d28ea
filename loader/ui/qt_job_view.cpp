#include "ui/qt_job_view.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <chrono>

#include "ui/main_window.h"

namespace quilmet {

void QtJobView::SetStatusText(const std::string& text, bool refresh_now) {
  const QString shown = QString::fromStdString(text);
  RunQueued([this, shown, refresh_now] {
    window_.Edit1->setText(shown);
    if (refresh_now) window_.Edit1->repaint();
  });
}

// The bar keeps its position inside its range, as the platform's does; Qt would
// ignore a value outside it.
void QtJobView::SetProgressMin(int value) {
  RunQueued([this, value] {
    QProgressBar* bar = window_.ProgressBar1;
    const int position = bar->value();
    bar->setMinimum(value);
    bar->setValue(qBound(bar->minimum(), position, bar->maximum()));
  });
}

void QtJobView::SetProgressMax(int value) {
  RunQueued([this, value] {
    QProgressBar* bar = window_.ProgressBar1;
    const int position = bar->value();
    bar->setMaximum(value);
    bar->setValue(qBound(bar->minimum(), position, bar->maximum()));
  });
}

void QtJobView::SetProgressPosition(int value) {
  if (open_position_) {
    int64_t current = open_position_->value.load();
    while (current != PendingPosition::kTaken) {
      if (open_position_->value.compare_exchange_weak(current, value)) return;
    }
  }
  auto pending = std::make_shared<PendingPosition>();
  pending->value.store(value);
  RunQueued([this, pending] {
    const int latest = static_cast<int>(pending->value.exchange(PendingPosition::kTaken));
    QProgressBar* bar = window_.ProgressBar1;
    bar->setValue(qBound(bar->minimum(), latest, bar->maximum()));
  });
  open_position_ = std::move(pending);
}

void QtJobView::RefreshProgress() {
  RunQueued([this] { window_.ProgressBar1->repaint(); });
}

void QtJobView::SetButton2Caption(const std::string& caption) {
  const QString shown = QString::fromStdString(caption);
  RunQueued([this, shown] { window_.Button2->setText(shown); });
}

std::string QtJobView::PortBoxText() {
  std::string text;
  RunBlocking([&] { text = window_.ComboBox1->currentText().toStdString(); });
  return text;
}

int QtJobView::PortItemIndex() {
  int index = -1;
  RunBlocking([&] { index = window_.ComboBox1->currentIndex(); });
  return index;
}

int QtJobView::SpeedItemIndex() {
  int index = -1;
  RunBlocking([&] { index = window_.ComboBox2->currentIndex(); });
  return index;
}

namespace {

// A job control is a widget (buttons, lists) or a menu item.
struct ControlHandle {
  QWidget* widget = nullptr;
  QAction* action = nullptr;
};

ControlHandle HandleOf(const TForm1& window, JobControl control) {
  switch (control) {
    case JobControl::Button1:
      return {window.Button1};
    case JobControl::Button2:
      return {window.Button2};
    case JobControl::Button4:
      return {window.Button4};
    case JobControl::Button5:
      return {window.Button5};
    case JobControl::Button6:
      return {window.Button6};
    case JobControl::Button7:
      return {window.Button7};
    case JobControl::Button9:
      return {window.Button9};
    case JobControl::Button10:
      return {window.Button10};
    case JobControl::Button11:
      return {window.Button11};
    case JobControl::ComboBox1:
      return {window.ComboBox1};
    case JobControl::ComboBox2:
      return {window.ComboBox2};
    case JobControl::Workspace1:
      return {nullptr, window.Workspace1};
    case JobControl::Setings1:
      return {nullptr, window.Setings1};
  }
  return {};
}

}  // namespace

void QtJobView::SetControlEnabled(JobControl control, bool enabled) {
  const ControlHandle handle = HandleOf(window_, control);
  if (handle.widget != nullptr) handle.widget->setEnabled(enabled);
  if (handle.action != nullptr) handle.action->setEnabled(enabled);
}

bool QtJobView::ControlEnabled(JobControl control) const {
  const ControlHandle handle = HandleOf(window_, control);
  if (handle.widget != nullptr) return handle.widget->isEnabled();
  return handle.action != nullptr && handle.action->isEnabled();
}

void QtJobView::FreezeControls(SavedControlStates& saved) {
  RunBlocking([&] {
    for (JobControl control : kAllJobControls) saved[control] = ControlEnabled(control);
    for (JobControl control : kAllJobControls) SetControlEnabled(control, false);
  });
}

void QtJobView::RestoreControls(const SavedControlStates& saved) {
  RunBlocking([&] {
    for (JobControl control : kAllJobControls) SetControlEnabled(control, saved[control]);
    // A call may have found (or a quit left) a bootloader with block transfers.
    window_.UpdateWordByWord1();
  });
}

// By value: the question may be `pending_` itself, which is reset here.
void QtJobView::Answer(std::shared_ptr<Question> question, QuestionAnswer answer) {
  if (pending_ == question) pending_.reset();
  if (question->answered) return;
  question->answered = true;
  question->answer.set_value(answer);
}

void QtJobView::AnswerPendingQuestion(QuestionAnswer answer) {
  if (pending_) Answer(pending_, answer);
  // The box closes; its own answer comes too late to count.
  if (QMessageBox* box = open_box_) {
    open_box_ = nullptr;
    box->done(QMessageBox::Cancel);
  }
}

void QtJobView::BeginQuestion(const std::shared_ptr<Question>& question, const std::string& text) {
  if (questions_ended_) {
    Answer(question, QuestionAnswer::Cancel);
    return;
  }
  pending_ = question;
  if (answerer_) {
    const std::optional<QuestionAnswer> answer = answerer_(text);
    if (answer) Answer(question, *answer);
    return;
  }
  auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("CHYBOVÁ ZPRÁVA"),
                              QString::fromStdString(text),
                              QMessageBox::Retry | QMessageBox::Cancel, &window_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->setDefaultButton(QMessageBox::Retry);
  // Anything but the Retry button (Cancel, Escape, the close box) is Cancel.
  QObject::connect(box, &QMessageBox::finished, box, [this, box, question] {
    if (open_box_ == box) open_box_ = nullptr;
    const bool retry = box->clickedButton() != nullptr &&
                       box->standardButton(box->clickedButton()) == QMessageBox::Retry;
    Answer(question, retry ? QuestionAnswer::Retry : QuestionAnswer::Cancel);
  });
  open_box_ = box;
  box->show();
}

QuestionAnswer QtJobView::AskRetryCancel(const std::string& text) {
  auto question = std::make_shared<Question>();
  std::future<QuestionAnswer> answer = question->answer.get_future();
  if (QThread::currentThread() == window_.thread()) {
    // Asked on the window's thread itself: wait in a local event loop.
    BeginQuestion(question, text);
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return answer.get();
  }
  RunQueued([this, question, text] { BeginQuestion(question, text); });
  // A question dropped unanswered (the window gone) counts as Cancel.
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return QuestionAnswer::Cancel;
  }
}

void QtJobView::ShowMessage(const std::string& title, const std::string& text) {
  RunQueued([this, title, text] {
    shown_messages_.push_back(text);
    // Tests that answer the questions themselves see no boxes either.
    if (answerer_ || questions_ended_) return;
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(title),
                                QString::fromStdString(text), QMessageBox::Ok, &window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
  });
}

bool QtJobView::LoadProgramFile(const char* path) {
  bool loaded = false;
  RunBlocking([&] { loaded = window_.LoadProgramFile(path); });
  return loaded;
}

bool QtJobView::LoadDataFile(const char* path) {
  bool loaded = false;
  RunBlocking([&] { loaded = window_.LoadDataFile(path); });
  return loaded;
}

void QtJobView::EndPendingQuestions() {
  // Called on the window's thread.
  questions_ended_ = true;
  AnswerPendingQuestion(QuestionAnswer::Cancel);
}

}  // namespace quilmet
