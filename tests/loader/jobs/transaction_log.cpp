#include "transaction_log.h"

namespace quilmet::reliability {

namespace {

// Bytes the host sends in one transaction.
int StepsOf(char command) {
  switch (command) {
    case 'W':
      return 6;  // W, address low, high, value low, high, G
    case 'R':
      return 5;  // R, address low, high, G, G
    case 'e':
      return 3;  // e, address, G
    case 'E':
      return 4;  // E, address, value, G
    default:
      return 0;
  }
}

// Whether `reply` to step `step` of `command` (whose bytes were `sent`) lets the
// host go on. Reads take any data byte.
bool ReplyFits(char command, int step, const uint8_t* sent, uint8_t reply) {
  const int last = StepsOf(command) - 1;
  if (step == 0) return reply == 0x00;
  const bool data_step = (command == 'R' && step >= 3) || (command == 'e' && step == 2);
  if (data_step) return true;
  if (step == last) return reply == 0x00;  // a write's G
  return reply == sent[step];              // echo of a parameter
}

}  // namespace

void TransactionLog::Close() {
  Settle();
  inner_.Close();
}

void TransactionLog::Settle() {
  if (in_attempt_) Finish(false);
}

void TransactionLog::Finish(bool ok) {
  TransactionAttempt attempt;
  attempt.command = static_cast<char>(sent_[0]);
  attempt.ok = ok;
  // What an attempt that failed early never sent stays unknown (-1).
  const int n = steps_sent_;
  switch (attempt.command) {
    case 'W':
      if (n > 2) attempt.address = sent_[1] | (sent_[2] << 8);
      if (n > 4) attempt.value = sent_[3] | (sent_[4] << 8);
      break;
    case 'R':
      if (n > 2) attempt.address = sent_[1] | (sent_[2] << 8);
      if (ok) attempt.value = replies_[3] | (replies_[4] << 8);
      break;
    case 'e':
      if (n > 1) attempt.address = sent_[1];
      if (ok) attempt.value = replies_[2];
      break;
    case 'E':
      if (n > 1) attempt.address = sent_[1];
      if (n > 2) attempt.value = sent_[2];
      break;
    default:
      break;
  }
  attempts_.push_back(attempt);
  in_attempt_ = false;
  awaiting_reply_ = false;
  steps_sent_ = 0;
}

bool TransactionLog::SendByte(uint8_t value) {
  // A byte while the last one is unanswered: the host gave up waiting.
  if (in_attempt_ && awaiting_reply_) Finish(false);
  if (!in_attempt_ && StepsOf(static_cast<char>(value)) > 0) {
    in_attempt_ = true;
    steps_sent_ = 0;
  }
  if (in_attempt_) {
    sent_[steps_sent_++] = value;
    awaiting_reply_ = true;
  }
  return inner_.SendByte(value);
}

bool TransactionLog::ReceiveByte(uint8_t& value) {
  const bool got = inner_.ReceiveByte(value);
  if (!got || !in_attempt_ || !awaiting_reply_) return got;
  const int step = steps_sent_ - 1;
  const char command = static_cast<char>(sent_[0]);
  replies_[step] = value;
  awaiting_reply_ = false;
  if (!ReplyFits(command, step, sent_, value)) {
    Finish(false);
  } else if (steps_sent_ == StepsOf(command)) {
    Finish(true);
  }
  return got;
}

}  // namespace quilmet::reliability
