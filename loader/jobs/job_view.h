// The jobs' view of the main window: everything a job reads from or does to the
// window, as one interface. The Qt window implements it; tests record it.
//
// Threads: every call below is made on the job thread. Updates (status text,
// progress bar, caption) may be handed to the window's thread and return at
// once. FreezeControls, RestoreControls, the two reloads and AskRetryCancel are
// blocking: their effect is complete when they return (the question blocks only
// the job thread; the window keeps running). The blocking calls are also what
// orders the job's and the window's use of WindowState (window_state.h), so an
// implementation that hands them to another thread must wait for that thread.
//
// The check marks of the settings menu are not read through the view: they are
// atomics of WindowState, which the jobs read for every word.
//
// Texts are UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace quilmet {

// The job-related controls, in the order in which they are saved, disabled and
// restored.
enum class JobControl {
  Button1,     // "otevřít DATA"
  Button2,     // "volat ZAVADĚČ" / "ukončit ZAVADĚČ"
  Button4,     // "zapsat PROG."
  Button5,     // "otevřít PROG."
  Button6,     // "zapsat DATA"
  Button7,     // "R" beside the HEX path
  Button9,     // "R" beside the data path
  Button10,    // "číst DATA"
  Button11,    // "otevřít výstup"
  ComboBox1,   // port list
  ComboBox2,   // speed list
  Workspace1,  // top menu item "Pracovní plocha    "
  Setings1,    // top menu item "Nastavení     "
};

constexpr size_t kJobControlCount = 13;

// Every control, in table order (for loops over the set).
constexpr std::array<JobControl, kJobControlCount> kAllJobControls = {
    JobControl::Button1,  JobControl::Button2,   JobControl::Button4,   JobControl::Button5,
    JobControl::Button6,  JobControl::Button7,   JobControl::Button9,   JobControl::Button10,
    JobControl::Button11, JobControl::ComboBox1, JobControl::ComboBox2, JobControl::Workspace1,
    JobControl::Setings1};

// The enabled state of each job-related control as the running job found it.
// Filled by FreezeControls, changed by the connect job, applied by RestoreControls.
struct SavedControlStates {
  std::array<bool, kJobControlCount> enabled{};

  bool& operator[](JobControl control) { return enabled[static_cast<size_t>(control)]; }
  bool operator[](JobControl control) const { return enabled[static_cast<size_t>(control)]; }
};

// The user's answer to a Retry/Cancel question.
enum class QuestionAnswer { Retry, Cancel };

class JobView {
 public:
  virtual ~JobView() = default;

  // Status field Edit1. With refresh_now the text is painted at once; otherwise it
  // appears with the window's next repaint.
  virtual void SetStatusText(const std::string& text, bool refresh_now) = 0;

  // Progress bar ProgressBar1, one call per property; RefreshProgress paints it now.
  virtual void SetProgressMin(int value) = 0;
  virtual void SetProgressMax(int value) = 0;
  virtual void SetProgressPosition(int value) = 0;
  virtual void RefreshProgress() = 0;

  // Button2's caption (the connect job switches it).
  virtual void SetButton2Caption(const std::string& caption) = 0;

  // The port and speed lists (frozen while a job runs, so stable during it).
  // PortBoxText is the text in ComboBox1's edit field (a typed device path or the
  // chosen item's caption); the indices are the selected items (-1 for none).
  virtual std::string PortBoxText() = 0;
  virtual int PortItemIndex() = 0;   // ComboBox1.ItemIndex
  virtual int SpeedItemIndex() = 0;  // ComboBox2.ItemIndex

  // The connect job opened the port and is about to call the bootloader (the
  // moment to reset the chip). The window has nothing to do then.
  virtual void PortOpened() {}

  // For each control in table order store its enabled state in `saved`, then
  // disable each, in the same order. Blocking.
  virtual void FreezeControls(SavedControlStates& saved) = 0;
  // Set each control's enabled state from `saved`, in table order. Blocking.
  virtual void RestoreControls(const SavedControlStates& saved) = 0;

  // Modal box titled "CHYBOVÁ ZPRÁVA" with `text` and the buttons Retry and
  // Cancel; blocks the job thread until answered. Anything but Retry (closing
  // the box included) is Cancel. Once EndPendingQuestions was called, returns
  // Cancel at once.
  virtual QuestionAnswer AskRetryCancel(const std::string& text) = 0;

  // The window's reloads: read the file into the window's image, set the loaded
  // flag, update the path field and the write button (LoadProgramFile: the word
  // list, ProgramLoaded, Edit2, Button4; LoadDataFile: the data image,
  // DataLoaded, Edit3, Button6). Blocking; true when the file loaded.
  virtual bool LoadProgramFile(const char* path) = 0;
  virtual bool LoadDataFile(const char* path) = 0;

  // Called on the window's thread when the window closes while a job may run
  // (JobRunner::StopAndWait): a question that is open now must return Cancel,
  // and from now on no blocking call may wait for the window's thread, which is
  // about to wait for the job.
  virtual void EndPendingQuestions() = 0;
};

}  // namespace quilmet
