// What a job achieved, for callers that report it (the command line); the
// window shows the jobs' status texts instead and ignores it.
#pragma once

#include <cstdint>
#include <vector>

namespace quilmet {

enum class JobResult {
  Done,             // everything the job had to do was done (also: nothing to do)
  Cancelled,        // a question was answered Cancel before the end
  Stopped,          // STOP (or a closing window) ended it before the end
  PortUnavailable,  // the port could not be opened (connect job)
  NoAnswer,         // the bootloader did not answer the call (connect job)
  OutputFailed,     // the output file could not be opened or written (read job)
  Refused,          // the job refused its input and did nothing (read job's range)
};

struct JobOutcome {
  JobResult result = JobResult::Done;
  // Cells (program words and EEPROM bytes) the job had to send, and of them:
  // written (the write was acknowledged) or read, and verified (read back equal).
  int cells_planned = 0;
  int cells_sent = 0;
  int cells_verified = 0;
  // Reads: the (LoaderAddress, value) pairs read, in address order, as the data
  // file holds them.
  std::vector<uint32_t> values_read;
  // Program words of the map that the job left out because they lie in our
  // firmware's area (from version 3 on 0x1D00-0x1DFF): distinct, ascending.
  std::vector<int32_t> firmware_area_left_out;
};

}  // namespace quilmet
