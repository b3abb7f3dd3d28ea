// Whole write jobs over a link that loses and garbles reply bytes, against the
// in-process bootloader board (virtual time). Every question is answered Retry;
// the chip must end up holding the image, and each question must come with its
// own text after exactly as many failed attempts as the job allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "answering_view.h"
#include "bootloader/simulated_channel.h"
#include "images/data_file.h"
#include "images/hex_reader.h"
#include "jobs/jobs.h"
#include "link/bootloader_link.h"
#include "scratch_files.h"
#include "transaction_log.h"

namespace quilmet::reliability {
namespace {

const std::string kLink = " Narušení komunikace !! Chcete se pokusit pokračovat ? ";
const std::string kLinkLower = " Narušení komunikace !! chcete se pokusit pokračovat ? ";
const std::string kFlashWriteInDataJob = " QNarušení komunikace !! chcete se pokusit pokračovat ? ";
const std::string kVerify = " Chyba ověřování !! Chcete se pokusit pokračovat ? ";

constexpr double kDropProbability = 0.01;
constexpr double kCorruptProbability = 0.01;
// Far more questions than any seed needs; beyond it the run counts as stuck.
constexpr size_t kQuestionLimit = 5000;

// Which text, after how many consecutive failures, for each transaction.
struct QuestionRule {
  std::string text;
  int after;
};
using QuestionRules = std::map<char, QuestionRule>;

struct AskedQuestion {
  std::string text;
  size_t after_attempts;  // attempts made before it was asked
};

// A board with 1 % of reply bytes lost and 1 % garbled, a job context over it,
// and a record of every question against the attempts made so far.
class FaultyLinkRun {
 public:
  explicit FaultyLinkRun(uint32_t seed) {
    board.firmware().set_faults({kDropProbability, kCorruptProbability, seed});
    state.CheckWriting1Ticked = true;
    view.SetAnswerer([this](const std::string& text) {
      log.Settle();
      asked.push_back({text, log.attempts().size()});
      if (asked.size() >= kQuestionLimit) return QuestionAnswer::Cancel;
      return QuestionAnswer::Retry;
    });
  }

  // The state after a good call (faults begin with the conversation).
  void Connect() {
    board.firmware().set_faults({0, 0, 1});
    ASSERT_TRUE(link.OpenPort(2, 9600));
    ASSERT_TRUE(link.LoaderCall([] { return false; }));
    state.LoaderConnected = true;
  }

  void Run(Job job) {
    RunJobFrame(context, job);
    log.Settle();
  }

  // The questions that the attempts call for: a link question after every
  // `after` consecutive failures of one transaction, a verify question after a
  // read that went through with a value other than the one written. Every
  // question is answered Retry, so a run of failures of one command belongs to
  // one retry loop (a loop ends only when its transaction goes through).
  std::vector<AskedQuestion> ExpectedQuestions(const QuestionRules& rules) const {
    std::vector<AskedQuestion> expected;
    const std::vector<TransactionAttempt>& attempts = log.attempts();
    std::map<std::pair<char, int>, int> written;  // value last sent to each location
    int run = 0;
    for (size_t i = 0; i < attempts.size(); ++i) {
      const TransactionAttempt& a = attempts[i];
      const bool same = i > 0 && !attempts[i - 1].ok && attempts[i - 1].command == a.command;
      if (a.ok && (a.command == 'W' || a.command == 'E')) written[{a.command, a.address}] = a.value;
      if (!a.ok) {
        run = same ? run + 1 : 1;
        const QuestionRule& rule = rules.at(a.command);
        if (run % rule.after == 0) expected.push_back({rule.text, i + 1});
        continue;
      }
      run = 0;
      if (a.command == 'R' || a.command == 'e') {
        const char write = a.command == 'R' ? 'W' : 'E';
        if (written.at({write, a.address}) != a.value) expected.push_back({kVerify, i + 1});
      }
    }
    return expected;
  }

  void ExpectQuestionsAsRules(const QuestionRules& rules) const {
    std::vector<std::string> want;
    for (const AskedQuestion& q : ExpectedQuestions(rules)) {
      want.push_back("after " + std::to_string(q.after_attempts) + ":" + q.text);
    }
    std::vector<std::string> got;
    for (const AskedQuestion& q : asked) {
      got.push_back("after " + std::to_string(q.after_attempts) + ":" + q.text);
    }
    // The first difference, with the attempts that led to it.
    size_t first = 0;
    while (first < got.size() && first < want.size() && got[first] == want[first]) ++first;
    if (first < got.size() || first < want.size()) {
      std::string context;
      const size_t at = first < asked.size() ? asked[first].after_attempts : log.attempts().size();
      for (size_t i = at > 12 ? at - 12 : 0; i < at + 3 && i < log.attempts().size(); ++i) {
        const TransactionAttempt& a = log.attempts()[i];
        context += "\n  #" + std::to_string(i + 1) + " " + a.command + " " +
                   std::to_string(a.address) + " " + std::to_string(a.value) +
                   (a.ok ? " ok" : " failed");
      }
      ADD_FAILURE() << "question " << first << ": asked "
                    << (first < got.size() ? got[first] : "nothing") << ", expected "
                    << (first < want.size() ? want[first] : "nothing") << context;
    }
  }

  // One line per run for the record of fault figures.
  void Report(const char* job, uint32_t seed) const {
    const bootloader_sim::FirmwareCounters& c = board.counters();
    size_t failed = 0;
    for (const TransactionAttempt& a : log.attempts()) failed += a.ok ? 0 : 1;
    size_t verify = static_cast<size_t>(std::count_if(
        asked.begin(), asked.end(), [](const AskedQuestion& q) { return q.text == kVerify; }));
    std::printf(
        "[faults] %s seed %u: %llu reply bytes, %llu dropped, %llu corrupted; "
        "%zu attempts, %zu failed; %zu questions (%zu verify)\n",
        job, seed, static_cast<unsigned long long>(c.bytes_sent + c.replies_dropped),
        static_cast<unsigned long long>(c.replies_dropped),
        static_cast<unsigned long long>(c.replies_corrupted), log.attempts().size(), failed,
        asked.size(), verify);
  }

  bootloader_sim::SimulatedBootloaderBoard board;
  TransactionLog log{board.channel()};
  BootloaderLink link{log, board.clock()};
  WindowState state;
  AnsweringView view;
  JobFlags flags;
  JobContext context{link, view, state, flags};
  std::vector<AskedQuestion> asked;
};

class FaultyLinkSeed : public ::testing::TestWithParam<uint32_t> {};

// A program of 5 632 words in 0x0000-0x0FFF and 0x1800-0x1DFF, plus the
// configuration word, read from a HEX file.
std::vector<std::pair<uint32_t, uint16_t>> ProgramImage(uint32_t seed) {
  std::mt19937 random(seed * 7919u);
  std::uniform_int_distribution<int> word(0, 0x3FFF);
  std::vector<std::pair<uint32_t, uint16_t>> image;
  for (int a = 0x0000; a <= 0x0FFF; ++a) image.emplace_back(a, word(random));
  for (int a = 0x1800; a <= 0x1DFF; ++a) image.emplace_back(a, word(random));
  image.emplace_back(0x2007, 0x3F72);
  return image;
}

TEST_P(FaultyLinkSeed, ProgramWriteEndsWithTheChipHoldingTheImage) {
  const uint32_t seed = GetParam();
  ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::vector<std::pair<uint32_t, uint16_t>> image = ProgramImage(seed);
  const std::string hex = folder.Path("image.hex");
  ASSERT_TRUE(WriteBytes(hex, HexFileText(image)));

  FaultyLinkRun run(seed);
  ASSERT_TRUE(ReadHexFile(run.state.ProgramWordList, hex.c_str()));
  run.state.ProgramLoaded = true;
  run.Connect();
  run.board.firmware().set_faults({kDropProbability, kCorruptProbability, seed});
  run.Run(ProgramWriteJob);

  ASSERT_LT(run.asked.size(), kQuestionLimit) << "the job never got through";
  int wrong = 0;
  for (const auto& [address, value] : image) {
    if (address < 3 || address >= 0x1E00) continue;
    if (run.board.flash_word(address) != value && ++wrong <= 5) {
      ADD_FAILURE() << "word " << address << " holds " << run.board.flash_word(address) << ", not "
                    << value;
    }
  }
  EXPECT_EQ(wrong, 0);
  // The reset vector and the configuration word were never sent.
  EXPECT_EQ(run.board.flash_word(0), 0x301E);
  EXPECT_EQ(run.view.LastStatus(), "připraveno");
  EXPECT_GT(run.board.counters().replies_dropped, 0u);
  EXPECT_GT(run.board.counters().replies_corrupted, 0u);
  run.ExpectQuestionsAsRules({{'W', {kLink, 10}}, {'R', {kLink, 10}}});
  run.Report("program write", seed);
}

// 1 500 flash words and all 256 EEPROM bytes in shuffled order, some address
// elements with high bits set, and pairs that are never sent.
std::vector<uint32_t> DataElements(uint32_t seed, std::map<int, uint16_t>& flash,
                                   std::map<int, uint8_t>& eeprom) {
  std::mt19937 random(seed * 104729u);
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  std::vector<int> addresses;
  for (int a = 3; a < 0x1E00; ++a) addresses.push_back(a);
  std::shuffle(addresses.begin(), addresses.end(), random);
  std::uniform_int_distribution<int> word(0, 0x3FFF);
  std::uniform_int_distribution<int> byte(0, 0xFF);
  for (size_t i = 0; i < 1500; ++i) {
    const int a = addresses[i];
    flash[a] = static_cast<uint16_t>(word(random));
    const uint32_t high = i % 50 == 0 ? 0xABCD0000u : 0;
    pairs.emplace_back(high | static_cast<uint32_t>(a), flash[a]);
  }
  for (int e = 0; e < 256; ++e) {
    eeprom[e] = static_cast<uint8_t>(byte(random));
    pairs.emplace_back(0x1E00u + e, eeprom[e]);
  }
  pairs.emplace_back(1, 0x1234);       // the reset vector: never sent
  pairs.emplace_back(0x1F40, 0x0055);  // beyond the map: never sent
  std::shuffle(pairs.begin(), pairs.end(), random);
  std::vector<uint32_t> elements;
  for (const auto& [address, value] : pairs) {
    elements.push_back(address);
    elements.push_back(value);
  }
  return elements;
}

TEST_P(FaultyLinkSeed, DataWriteEndsWithTheChipHoldingTheFile) {
  const uint32_t seed = GetParam();
  ScratchFolder folder;
  ASSERT_TRUE(folder.ok());
  std::map<int, uint16_t> flash;
  std::map<int, uint8_t> eeprom;
  const std::vector<uint32_t> elements = DataElements(seed, flash, eeprom);
  const std::string dat = folder.Path("data.dat");
  ASSERT_TRUE(
      WriteDataFile(dat.c_str(), elements.data(), static_cast<uint32_t>(elements.size() / 2)));

  FaultyLinkRun run(seed);
  ASSERT_TRUE(ReadDataFile(run.state.DataFileImage, dat.c_str()));
  run.state.DataLoaded = true;
  run.Connect();
  run.board.firmware().set_faults({kDropProbability, kCorruptProbability, seed});
  run.Run(DataWriteJob);

  ASSERT_LT(run.asked.size(), kQuestionLimit) << "the job never got through";
  int wrong = 0;
  for (const auto& [address, value] : flash) {
    if (run.board.flash_word(address) != value && ++wrong <= 5) {
      ADD_FAILURE() << "word " << address << " holds " << run.board.flash_word(address);
    }
  }
  for (const auto& [address, value] : eeprom) {
    if (run.board.eeprom_byte(address) != value && ++wrong <= 5) {
      ADD_FAILURE() << "EEPROM byte " << address << " holds "
                    << int{run.board.eeprom_byte(address)};
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(run.board.flash_word(1), 0x008A);
  EXPECT_EQ(run.view.LastStatus(), "připraveno");
  run.ExpectQuestionsAsRules({{'W', {kFlashWriteInDataJob, 10}},
                              {'R', {kLinkLower, 10}},
                              {'E', {kLinkLower, 20}},
                              {'e', {kLinkLower, 10}}});
  run.Report("data write", seed);
}

INSTANTIATE_TEST_SUITE_P(TwentySeeds, FaultyLinkSeed, ::testing::Range(1u, 21u));

// The counting itself, where every attempt fails for a while: a board that drops
// the next 25 replies gives questions after attempts 10 and 20 of the write, and
// after 20 for an EEPROM write.
struct BurstCase {
  const char* name;
  std::vector<uint32_t> elements;
  int dropped;
  std::vector<std::string> questions;
};

void PrintTo(const BurstCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplyBurst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(ReplyBurst, QuestionsComeAfterTheirNumberOfFailures) {
  const BurstCase& c = GetParam();
  FaultyLinkRun run(1);
  const std::vector<uint32_t>& e = c.elements;
  run.state.DataFileImage.element_count = static_cast<uint32_t>(e.size());
  run.state.DataFileImage.elements = std::make_unique<uint32_t[]>(e.size());
  std::copy(e.begin(), e.end(), run.state.DataFileImage.elements.get());
  run.state.DataLoaded = true;
  run.Connect();
  run.board.firmware().DropNextReplies(c.dropped);
  run.Run(DataWriteJob);

  std::vector<std::string> got;
  for (const AskedQuestion& q : run.asked) {
    got.push_back(std::to_string(q.after_attempts) + ":" + q.text);
  }
  EXPECT_EQ(got, c.questions);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ReplyBurst,
    ::testing::Values(
        // Each dropped reply fails one attempt at its first step.
        BurstCase{"FlashWord",
                  {0x0100, 0x1234},
                  25,
                  {"10:" + kFlashWriteInDataJob, "20:" + kFlashWriteInDataJob}},
        // An EEPROM write is asked about after 20; the chip, out of step, makes
        // the two attempts after the burst fail too.
        BurstCase{"EepromByte", {0x1E07, 0x42}, 25, {"20:" + kLinkLower}}),
    [](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quilmet::reliability
