#include <optional>
#include <string>

#include "jobs/job_texts.h"
#include "jobs/jobs.h"
#include "link/loader_firmware.h"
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
  if (context.state.QuitWaitsForAnswer.load()) {
    context.link.LoaderQuitOnce();
  } else {
    context.link.LoaderQuit();
  }
  context.state.Firmware = LoaderFirmware{};
  context.view.SetStatusText(job_texts::kClosed, false);
  SaveDisconnectedStates(context.saved);
  context.view.SetButton2Caption(job_texts::kCallCaptionAfterQuit);
  context.state.LoaderConnected.store(false);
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

  const auto stop = [&context] {
    return context.flags.StopRequested.load() || context.flags.WindowClosing.load();
  };
  context.state.Firmware = LoaderFirmware{};
  bool answered = context.link.LoaderCall(stop);
  if (answered) {
    // Our firmware is known by its signature; any other bootloader sees only
    // these reads and is then used as it always was.
    LoaderFirmware firmware = RecogniseFirmware(context.link);
    if (firmware.recognised) {
      // Survive a reset that comes after the answer; the session counts only if
      // the firmware still answers afterwards.
      firmware = SettleAfterCall(context.link, context.link.CallAnsweredPromptly(), stop);
      answered = firmware.recognised && !stop();
    }
    context.state.Firmware = firmware;
  }
  if (answered) {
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

  context.state.Firmware = LoaderFirmware{};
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
