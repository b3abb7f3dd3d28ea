// Small pieces the jobs share (not for the window).
#pragma once

#include <cstdint>
#include <string>

#include "images/address_map.h"

#include "jobs/job_runner.h"
#include "jobs/jobs.h"

namespace quilmet {

// STOP was pressed or the window is closing.
inline bool StopWanted(const JobContext& context) {
  return context.flags.StopRequested.load() || context.flags.WindowClosing.load();
}

// A program word the job sends: 0x0003-0x1DFF (with our firmware up to its
// area, which from version 3 on starts at 0x1D00), and with our firmware's
// reset-word slot words 0-2 as well.
inline bool SendsProgramWord(const JobContext& context, int32_t address) {
  return context.state.Firmware.IsProgramWord(address) ||
         (context.state.Firmware.HasResetSlot() && address >= zavadec::kFirstResetWord &&
          address <= zavadec::kLastResetWord);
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
