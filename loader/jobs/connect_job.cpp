#include <optional>
#include <string>

#include "jobs/block_cycles.h"
#include "jobs/job_texts.h"
#include "jobs/jobs.h"
#include "link/port_names.h"

namespace quilmet {
namespace {

// Saved states for a closed link: no transfers, port and speed may change.
void SaveDisconnectedStates(SavedControlStates& saved) {
  saved[JobControl::Button4] = false;
  saved[JobControl::Button6] = false;
  saved[JobControl::Button10] = false;
  saved[JobControl::ComboBox1] = true;
  saved[JobControl::ComboBox2] = true;
}

void EndCall(JobContext& context) {
  context.link.LoaderQuit();
  context.view.SetStatusText(job_texts::kClosed, false);
  SaveDisconnectedStates(context.saved);
  context.view.SetButton2Caption(job_texts::kCallCaptionAfterQuit);
  context.state.LoaderConnected.store(false);
  context.state.BlockTransfersAnnounced.store(false);
  context.state.EepromBlocksAnnounced.store(false);
  context.link.ClosePort();
}

bool OpenChosenPort(JobContext& context) {
  const int rate = BaudRateTable(context.view.SpeedItemIndex());
  const std::optional<std::string> typed = DeviceForTypedPort(context.view.PortBoxText());
  if (typed) return context.link.OpenDevice(*typed, rate);
  return context.link.OpenPort(context.view.PortItemIndex() + 1, rate);
}

void Call(JobContext& context) {
  context.view.SetStatusText(job_texts::kCalling, true);
  if (!OpenChosenPort(context)) {
    context.link.ClosePort();  // a later step of the open may have failed
    context.view.SetStatusText(job_texts::kPortUnavailable, false);
    SaveDisconnectedStates(context.saved);
    context.view.SetButton2Caption(job_texts::kCallCaption);
    context.state.LoaderConnected.store(false);
    context.outcome.result = JobResult::PortUnavailable;
    return;
  }
  context.view.PortOpened();

  const bool answered = context.link.LoaderCall([&context] {
    return context.flags.StopRequested.load() || context.flags.WindowClosing.load();
  });
  if (answered) {
    // What only our firmware can do is used only once it has been recognised.
    RecogniseBlockTransfers(context);
    context.view.SetStatusText(job_texts::kReady, false);
    SavedControlStates& saved = context.saved;
    if (context.state.ProgramLoaded.load()) saved[JobControl::Button4] = true;
    if (context.state.DataLoaded.load()) saved[JobControl::Button6] = true;
    if (context.state.OutputChosen.load()) saved[JobControl::Button10] = true;
    saved[JobControl::ComboBox1] = false;
    saved[JobControl::ComboBox2] = false;
    context.view.SetButton2Caption(job_texts::kQuitCaption);
    context.state.LoaderConnected.store(true);
    return;
  }

  context.link.ClosePort();
  const bool stopped = context.flags.StopRequested.load();
  context.outcome.result = stopped ? JobResult::Stopped : JobResult::NoAnswer;
  context.view.SetStatusText(stopped ? job_texts::kClosed : job_texts::kNoAnswer, false);
  SaveDisconnectedStates(context.saved);
  context.view.SetButton2Caption(job_texts::kCallCaption);
  context.state.LoaderConnected.store(false);
}

}  // namespace

void ConnectJob(JobContext& context) {
  if (context.state.LoaderConnected.load()) {
    EndCall(context);
  } else {
    Call(context);
  }
}

}  // namespace quilmet
