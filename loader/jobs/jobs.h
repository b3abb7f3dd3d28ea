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

// Writes one location and, with CheckWriting1 ticked, reads it back; a read-back
// other than `value` asks " Chyba ověřování !! Chcete se pokusit pokračovat ? "
// and Retry writes again. Honours STOP in every step.
void WriteVerifyCycle(JobContext& context, const Transaction& write, int write_n,
                      const std::string& write_question, const Transaction& read,
                      const std::string& read_question, int value);

// Button2: calls the bootloader on the chosen port, or ends the call.
void ConnectJob(JobContext& context);
// Button4: writes the HEX file's words 3..0x1DFF.
void ProgramWriteJob(JobContext& context);
// Button6: writes the data file's pairs (flash words and EEPROM bytes).
void DataWriteJob(JobContext& context);
// Button10: reads RangeFrom..RangeTo into the output data file. Ends early on
// Cancel or STOP; the file then holds only the pairs completed (no pair for a
// read that failed). With CheckReading1 ticked each cell is read twice and two
// different values count as a failed read. A range outside 0 <= RangeFrom <=
// RangeTo <= 0xFFFF is refused with "neplatný rozsah adres" and nothing is read.
void DataReadJob(JobContext& context);

}  // namespace quilmet
