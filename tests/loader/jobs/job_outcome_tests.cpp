// The outcome each job leaves: its result, the cells it had to send, sent and
// verified, and for reads the values read. The window's texts are not looked at.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "job_fixture.h"
#include "test_files.h"

namespace quilmet::testing {
namespace {

using A = QuestionAnswer;
using R = JobResult;

// (address, value) pairs.
using Pairs = std::vector<uint32_t>;

struct WriteCase {
  const char* name;
  Pairs pairs;
  bool verify;
  std::vector<A> answers;
  int stop_at_position;  // 0: STOP never pressed
  R result;
  int planned;
  int sent;
  int verified;
};

class WriteOutcome : public JobTest {
 protected:
  void SetUp() override { Connect(); }

  void LoadProgram(const Pairs& pairs) {
    for (size_t k = 0; k + 1 < pairs.size(); k += 2) {
      state.ProgramWordList.AppendPair(static_cast<uint16_t>(pairs[k]),
                                       static_cast<uint16_t>(pairs[k + 1]));
    }
    state.ProgramLoaded = true;
  }
  void LoadData(const Pairs& pairs) {
    DataFileImage& image = state.DataFileImage;
    image.element_count = static_cast<uint32_t>(pairs.size());
    image.elements = std::make_unique<uint32_t[]>(pairs.size());
    std::memcpy(image.elements.get(), pairs.data(), pairs.size() * sizeof(uint32_t));
    state.DataLoaded = true;
  }
  void Prepare(const WriteCase& c) {
    state.CheckWriting1Ticked = c.verify;
    view.answers.assign(c.answers.begin(), c.answers.end());
    if (c.stop_at_position > 0) {
      view.on_position = [this, c](int position) {
        if (position == c.stop_at_position) flags.StopRequested = true;
      };
    }
  }
  void Expect(const WriteCase& c, const JobOutcome& outcome) {
    EXPECT_EQ(outcome.result, c.result) << c.name;
    EXPECT_EQ(outcome.cells_planned, c.planned) << c.name;
    EXPECT_EQ(outcome.cells_sent, c.sent) << c.name;
    EXPECT_EQ(outcome.cells_verified, c.verified) << c.name;
    EXPECT_TRUE(outcome.values_read.empty()) << c.name;
  }
};

TEST_F(WriteOutcome, ProgramWriteCountsTheWordsOfTheMapAndSaysHowItEnded) {
  // 0xC005 keeps only 14 bits in the chip: it never verifies.
  const WriteCase cases[] = {
      {"all written", {0x10, 1, 0x11, 2, 0x12, 3}, false, {}, 0, R::Done, 3, 3, 0},
      {"all verified", {0x10, 1, 0x11, 2, 0x12, 3}, true, {}, 0, R::Done, 3, 3, 3},
      {"words 0-2 and EEPROM are not planned",
       {0, 1, 2, 1, 0x10, 1, 0x1E00, 1, 0x2100, 1},
       true,
       {},
       0,
       R::Done,
       1,
       1,
       1},
      {"nothing to write", {0, 1, 0x2007, 0x3F72}, true, {}, 0, R::Done, 0, 0, 0},
      {"a word that does not verify, Cancel",
       {0x10, 1, 0x11, 0xC005, 0x12, 3},
       true,
       {A::Cancel},
       0,
       R::Cancelled,
       3,
       2,
       1},
      {"a word that does not verify, Retry, Cancel",
       {0x11, 0xC005},
       true,
       {A::Retry, A::Cancel},
       0,
       R::Cancelled,
       1,
       1,
       0},
      {"STOP after the second word",
       {0x10, 1, 0x11, 2, 0x12, 3},
       false,
       {},
       4,
       R::Stopped,
       3,
       2,
       0},
  };
  for (const WriteCase& c : cases) {
    state.ProgramWordList.Clear();
    flags.StopRequested = false;
    view.on_position = nullptr;
    LoadProgram(c.pairs);
    Prepare(c);
    Expect(c, RunJobFrame(context, ProgramWriteJob));
  }
}

TEST_F(WriteOutcome, DataWriteCountsWordsAndEepromBytesAndSaysHowItEnded) {
  // An EEPROM value above 0xFF is never echoed: its write fails every time.
  const WriteCase cases[] = {
      {"words and bytes", {0x10, 1, 0x1E05, 0x41, 0x1EFF, 0}, true, {}, 0, R::Done, 3, 3, 3},
      {"outside the map", {1, 5, 0x1F00, 5, 0xFFFF, 5}, true, {}, 0, R::Done, 0, 0, 0},
      {"STOP after the first pair", {0x10, 1, 0x1E05, 0x41}, false, {}, 2, R::Stopped, 2, 1, 0},
      // Last: the bootloader still waits for the G of the abandoned write, so the
      // next transaction's first byte only ends that one.
      {"a byte that cannot be written, Cancel",
       {0x10, 1, 0x1E05, 0x141},
       false,
       {A::Cancel},
       0,
       R::Cancelled,
       2,
       1,
       0},
  };
  for (const WriteCase& c : cases) {
    flags.StopRequested = false;
    view.on_position = nullptr;
    LoadData(c.pairs);
    Prepare(c);
    Expect(c, RunJobFrame(context, DataWriteJob));
  }
}

class ReadOutcome : public JobTest {
 protected:
  void SetUp() override {
    Connect();
    board.set_flash_word(0x1DFF, 0x0222);
    board.set_eeprom_byte(0, 0x33);
  }
  const JobOutcome& Read(const std::string& path, int32_t from, int32_t to) {
    state.OutputPath.Set(path);
    state.OutputChosen = !path.empty();
    state.RangeFrom = from;
    state.RangeTo = to;
    return RunJobFrame(context, DataReadJob);
  }
};

TEST_F(ReadOutcome, TheValuesReadAreInTheOutcomeAndInTheFile) {
  const std::string path = TempPath("outcome.dat");
  const JobOutcome& outcome = Read(path, 0x1DFE, 0x1F00);
  EXPECT_EQ(outcome.result, R::Done);
  EXPECT_EQ(outcome.cells_planned, 258);  // two words, 256 bytes; 0x1F00 is no cell
  EXPECT_EQ(outcome.cells_sent, 258);
  ASSERT_EQ(outcome.values_read.size(), 2u * 259);
  EXPECT_EQ(outcome.values_read[2], 0x1DFFu);
  EXPECT_EQ(outcome.values_read[3], 0x0222u);
  EXPECT_EQ(outcome.values_read[4], 0x1E00u);
  EXPECT_EQ(outcome.values_read[5], 0x33u);
  std::vector<uint32_t> file = {259};
  file.insert(file.end(), outcome.values_read.begin(), outcome.values_read.end());
  EXPECT_EQ(ReadElements(path), file);
}

TEST_F(ReadOutcome, WithoutAnOutputFileTheValuesGoIntoTheOutcomeOnly) {
  const JobOutcome& outcome = Read("", 0x1DFF, 0x1E00);
  EXPECT_EQ(outcome.result, R::Done);
  EXPECT_EQ(outcome.values_read, (std::vector<uint32_t>{0x1DFF, 0x0222, 0x1E00, 0x33}));
  EXPECT_FALSE(ReadElements("_").has_value());
}

TEST_F(ReadOutcome, RefusedRangeUnwritableOutputCancelAndStop) {
  const std::string path = TempPath("outcome.dat");
  EXPECT_EQ(Read(path, 5, 4).result, R::Refused);
  EXPECT_EQ(Read(TempPath("no/such/folder/out.dat"), 5, 5).result, R::OutputFailed);

  // A chip that stops answering after the first word; Cancel at the question.
  board.firmware().set_on_host_byte([this](uint8_t) {
    if (board.firmware().counters().word_reads == 1) board.firmware().set_stalled(true);
  });
  view.answers = {A::Cancel};
  const JobOutcome& cancelled = Read(path, 0x10, 0x13);
  EXPECT_EQ(cancelled.result, R::Cancelled);
  EXPECT_EQ(cancelled.cells_planned, 4);
  EXPECT_EQ(cancelled.cells_sent, 1);
  EXPECT_EQ(cancelled.values_read.size(), 2u);
  board.firmware().set_on_host_byte(nullptr);
  board.firmware().set_stalled(false);

  view.on_position = [this](int position) {
    if (position == 0x12) flags.StopRequested = true;
  };
  const JobOutcome& stopped = Read(path, 0x10, 0x13);
  EXPECT_EQ(stopped.result, R::Stopped);
  EXPECT_EQ(stopped.cells_sent, 3);  // the cell under way when STOP came is read
}

TEST_F(JobTest, ConnectJobTellsCalledPortUnavailableNoAnswerAndStopped) {
  EXPECT_EQ(RunJobFrame(context, ConnectJob).result, R::Done);
  EXPECT_TRUE(state.LoaderConnected);
  EXPECT_EQ(RunJobFrame(context, ConnectJob).result, R::Done);  // the quit
  EXPECT_FALSE(state.LoaderConnected);

  board.channel().set_open_result(false);
  EXPECT_EQ(RunJobFrame(context, ConnectJob).result, R::PortUnavailable);
  board.channel().set_open_result(true);

  board.firmware().set_answer_call_after(0);
  EXPECT_EQ(RunJobFrame(context, ConnectJob).result, R::NoAnswer);

  int call_bytes = 0;
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte == 0x80 && ++call_bytes == 5) flags.StopRequested = true;
  });
  EXPECT_EQ(RunJobFrame(context, ConnectJob).result, R::Stopped);
}

}  // namespace
}  // namespace quilmet::testing
