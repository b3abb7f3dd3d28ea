// The four jobs of the window and the Retry/Cancel loops they are built from.
// Each job is the work inside the frame of RunJobFrame (job_runner.h) and is
// started with JobRunner::StartJob.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "jobs/job_runner.h"

namespace quilmet {

// One bootloader transaction: non-negative on success, negative on failure.
using Transaction = std::function<int()>;

// Runs `transaction` until it succeeds, asking `question` after every `n`
// consecutive failures. The attempt after a question is made whatever the
// answer; the loop then ends if the job's answer is Cancel or (when
// `honours_stop`) StopRequested is set. Returns the last result.
int RetryLoop(JobContext& context, const Transaction& transaction, int n,
              const std::string& question, bool honours_stop);

// How WriteVerifyCycle left its location: the last write acknowledged, and
// (CheckWriting1 ticked) the last read-back equal to the value.
struct CellWritten {
  bool written = false;
  bool verified = false;
};

// Writes one location and, with CheckWriting1 ticked, reads it back; a read-back
// other than `value` asks " Chyba ověřování !! Chcete se pokusit pokračovat ? "
// and Retry writes again. Honours STOP in every step.
CellWritten WriteVerifyCycle(JobContext& context, const Transaction& write, int write_n,
                             const std::string& write_question, const Transaction& read,
                             const std::string& read_question, int value);

// Each job leaves its outcome in context.outcome (job_outcome.h).

// Button2: calls the bootloader on the chosen port, or ends the call. Outcome:
// Done (called, or ended), PortUnavailable, NoAnswer or Stopped.
void ConnectJob(JobContext& context);
// Button4: writes the HEX file's program words (address_map.h). Outcome: the
// words planned, written and verified; Done, Cancelled or Stopped.
void ProgramWriteJob(JobContext& context);
// Button6: writes the data file's pairs (flash words and EEPROM bytes); outcome
// as for the program write.
void DataWriteJob(JobContext& context);
// Button10: reads RangeFrom..RangeTo into the output data file. Ends early on
// Cancel or STOP; the file then holds only the pairs completed (no pair for a
// read that failed). With CheckReading1 ticked each cell is read twice and two
// different values count as a failed read. A range outside 0 <= RangeFrom <=
// RangeTo <= 0xFFFF is refused with "neplatný rozsah adres" and nothing is read
// (Refused). The pairs read are also in the outcome; when OutputPath names no
// file (one character or less) they go there only and no file is written.
void DataReadJob(JobContext& context);

}  // namespace quilmet
