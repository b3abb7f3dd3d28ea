#include "jobs/job_helpers.h"
#include "jobs/job_texts.h"
#include "jobs/jobs.h"

namespace quilmet {

int RetryLoop(JobContext& context, const Transaction& transaction, int n,
              const std::string& question, bool honours_stop) {
  int count = 0;
  int result = transaction();
  while (result < 0 && Retrying(context) && !(honours_stop && StopWanted(context))) {
    ++count;
    if (count >= n) {
      context.JobAnswer = AskUser(context, question);
      count = 0;
    }
    // Made whatever the answer was; the answer is looked at by the loop test.
    result = transaction();
  }
  return result;
}

CellWritten WriteVerifyCycle(JobContext& context, const Transaction& write, int write_n,
                             const std::string& write_question, const Transaction& read,
                             const std::string& read_question, int value) {
  for (;;) {
    CellWritten cell;
    cell.written = RetryLoop(context, write, write_n, write_question, true) >= 0;
    const bool check = context.state.CheckWriting1Ticked.load();
    const int readback = check ? RetryLoop(context, read, 10, read_question, true) : value;
    cell.verified = check && readback == value;
    if (readback == value || !Retrying(context) || StopWanted(context)) return cell;
    context.JobAnswer = AskUser(context, job_texts::kVerifyQuestion);
    if (!Retrying(context) || StopWanted(context)) return cell;
  }
}

}  // namespace quilmet
