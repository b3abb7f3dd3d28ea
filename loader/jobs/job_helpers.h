// Small pieces the jobs share (not for the window).
#pragma once

#include <string>

#include "jobs/job_runner.h"
#include "jobs/jobs.h"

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

// The result of a transfer that did all it had to (`complete`) or not: a loop
// that ends early ends on Cancel or on STOP.
inline JobResult TransferResult(const JobContext& context, bool complete) {
  if (complete) return JobResult::Done;
  return Retrying(context) ? JobResult::Stopped : JobResult::Cancelled;
}

// Counts one location's write in the outcome; true when it is done (written,
// and verified when verification is on).
inline bool CountCell(JobContext& context, const CellWritten& cell) {
  if (cell.written) ++context.outcome.cells_sent;
  if (cell.verified) ++context.outcome.cells_verified;
  return context.state.CheckWriting1Ticked.load() ? cell.verified : cell.written;
}

}  // namespace quilmet
