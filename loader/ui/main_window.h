// The main window of quilmet: the user's files, port, speed, settings and read
// range, the two in-memory images, and the buttons that start the jobs.
#pragma once

#include <QMainWindow>
#include <memory>

#include "jobs/job_runner.h"
#include "jobs/window_state.h"
#include "link/bootloader_link.h"
#include "ui/file_dialogs.h"
#include "ui/gui_task_queue.h"
#include "ui/qt_job_view.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QTimer;
class TForm2;

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // `link` carries every job's conversation with the bootloader; it outlives the
  // window.
  explicit TForm1(quilmet::BootloaderLink& link, QWidget* parent = nullptr);
  ~TForm1() override;

  // The window that "O programu" shows.
  void SetAboutWindow(TForm2* about) { about_window_ = about; }

  quilmet::WindowState& State() { return state_; }
  quilmet::QtJobView& View() { return view_; }
  quilmet::JobRunner& Runner() { return runner_; }

  // Read a HEX file into the word list / a data file into the data image and show
  // the outcome (path field, write button, loaded flag). True when it loaded.
  bool LoadProgramFile(const char* path);
  bool LoadDataFile(const char* path);

  // The workspace file: the window's choices written to / restored from `path`.
  bool SaveWorkspace(const char* path);
  bool LoadWorkspace(const char* path);

  // Controls, in the order the window declares them.
  QPushButton* Button2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* Button4 = nullptr;
  quilmet::OpenFileDialog* OpenDialog1 = nullptr;  // replaceable by tests
  QPushButton* Button5 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button6 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLineEdit* Edit3 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QComboBox* ComboBox2 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLabel* Image1 = nullptr;
  QPushButton* Button7 = nullptr;
  QPushButton* Button9 = nullptr;
  QMenuBar* MainMenu1 = nullptr;
  QAction* Workspace1 = nullptr;
  QAction* About1 = nullptr;
  QAction* Saveworkspaceas1 = nullptr;
  QAction* LoadWorkSpace1 = nullptr;
  QAction* Setings1 = nullptr;
  QAction* AutomaticReadRefresh1 = nullptr;
  quilmet::SaveFileDialog* SaveDialog1 = nullptr;  // replaceable by tests
  QPushButton* Button10 = nullptr;
  QLineEdit* Edit5 = nullptr;
  QLineEdit* Edit6 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label5 = nullptr;
  QPushButton* Button11 = nullptr;
  QLineEdit* Edit7 = nullptr;
  QAction* SaveWorkSpace1 = nullptr;
  QFrame* Bevel1 = nullptr;
  QAction* CheckWriting1 = nullptr;
  QAction* CheckReading1 = nullptr;
  // "Přenos po slovech": keep to one word at a time even where the firmware
  // offers block transfers. Shown only while such a firmware is called; not
  // stored in the workspace file, whose format stays as it is.
  QAction* WordByWord1 = nullptr;
  QTimer* Timer1 = nullptr;
  QPushButton* BitBtn1 = nullptr;

 public slots:
  void Button2Click();
  void Button4Click();
  void Button5Click();
  void Button7Click();
  void AutomaticReadRefresh1Click();
  void Saveworkspaceas1Click();
  void LoadWorkSpace1Click();
  void Button1Click();
  void Button9Click();
  void Button6Click();
  void Button10Click();
  void Edit5Change();
  void Edit6Change();
  void Button11Click();
  void SaveWorkSpace1Click();
  void CheckWriting1Click();
  void CheckReading1Click();
  void WordByWord1Click();
  // Shows "Přenos po slovech" while the called bootloader offers block transfers.
  void UpdateWordByWord1();
  void Timer1Timer();
  void BitBtn1Click();
  void About1Click();

 protected:
  // Closing while a job runs stops the job and waits for it, then closes the port.
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void SetTabOrder();
  // Stops a running job, waits for it with the window still serving it, and
  // closes the port. Safe to call more than once.
  void ShutDownJobs();
  // Starts `job` through the runner, with the window taking the job's calls.
  void StartJob(quilmet::Job job);
  // Text typed into a combo box that names one of its items selects that item.
  void ComboTextEdited(QComboBox* box);

  quilmet::WindowState state_;
  quilmet::QtOpenFileDialog qt_open_dialog_;
  quilmet::QtSaveFileDialog qt_save_dialog_;
  quilmet::GuiTaskQueue tasks_;
  quilmet::QtJobView view_;
  quilmet::JobRunner runner_;
  TForm2* about_window_ = nullptr;
  bool shut_down_ = false;
  bool waiting_for_job_ = false;
};

// The one main window of the program.
extern TForm1* Form1;
