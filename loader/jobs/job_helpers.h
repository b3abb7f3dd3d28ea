// Small pieces the jobs share (not for the window).
#pragma once

#include <string>

#include "jobs/job_runner.h"

namespace quilmet {

// STOP was pressed or the window is closing.
inline bool StopWanted(const JobContext& context) {
  return context.flags.StopRequested.load() || context.flags.WindowClosing.load();
}

// Asks the user, unless the window is closing: then the answer is Cancel.
inline QuestionAnswer AskUser(JobContext& context, const std::string& question) {
  if (context.flags.WindowClosing.load()) return QuestionAnswer::Cancel;
  return context.view.AskRetryCancel(question) == QuestionAnswer::Retry ? QuestionAnswer::Retry
                                                                        : QuestionAnswer::Cancel;
}

inline bool Retrying(const JobContext& context) {
  return context.JobAnswer == QuestionAnswer::Retry;
}

}  // namespace quilmet
