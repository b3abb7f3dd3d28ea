// The jobs with block transfers: the same results, texts, progress and
// questions as word by word, far fewer round trips; and never a block command
// unless our firmware announced them.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "images/address_map.h"
#include "job_fixture.h"
#include "link/block_transfer.h"
#include "link/loader_firmware.h"
#include "test_files.h"

namespace quilmet::testing {
namespace {

namespace t = job_texts;
using A = QuestionAnswer;
using Words = std::vector<std::pair<uint16_t, uint16_t>>;

uint16_t Pattern(int address) {
  return static_cast<uint16_t>((address * 0x2F1 + 0x155) & 0x3FFF);
}

// Our firmware as the call recognises it: version 3 (the model's block mode),
// the reset-word slot and the given block capabilities (bit1 program blocks,
// bit2 EEPROM blocks).
LoaderFirmware Recognised(uint8_t block_capabilities) {
  LoaderFirmware firmware;
  firmware.recognised = true;
  firmware.version = zavadec::kBlockVersion;
  firmware.capabilities = static_cast<uint8_t>(zavadec::kCapabilityResetSlot | block_capabilities);
  return firmware;
}
constexpr uint8_t kAllBlocks =
    zavadec::kCapabilityBlockTransfers | zavadec::kCapabilityEepromBlocks;

class BlockModeTest : public JobTest {
 protected:
  void SetUp() override {
    board.firmware().set_block_mode(true);
    Connect();
    state.Firmware = Recognised(kAllBlocks);
    state.CheckWriting1Ticked = true;
  }
  void LoadWords(const Words& words) {
    state.ProgramWordList.Clear();
    for (const auto& [address, value] : words) state.ProgramWordList.AppendPair(address, value);
    state.ProgramLoaded = true;
  }
  static Words Range(int from, int to) {
    Words words;
    for (int a = from; a <= to; ++a) words.emplace_back(a, Pattern(a));
    return words;
  }
  void LoadData(const std::vector<uint32_t>& elements) {
    const std::string path = TempPath("input.dat");
    WriteDataFileElements(path, elements);
    state.DataPath.Set(path);
    ASSERT_TRUE(view.LoadDataFile(path.c_str()));
  }
  uint64_t BlockCommands() const { return board.counters().block_commands; }
  // The job's view calls without the status texts' refresh marks.
  std::vector<std::string> ViewCalls() const { return view.Calls(); }
};

// The same job run per word on a second board gives the same memory and the same view calls.
TEST_F(BlockModeTest, ProgramWriteGivesTheSameMemoryAndViewAsWordByWord) {
  // Word 3, a ragged start and end, a gap, a value with bit 14 set, the config word.
  Words words = Range(3, 0x0151);
  for (const auto& w : Range(0x0201, 0x0230)) words.push_back(w);
  words.emplace_back(0x0231, 0x4001);
  words.emplace_back(0x2007, 0x3F72);
  LoadWords(words);
  view.answers = {A::Retry};
  Run(ProgramWriteJob);
  const std::vector<std::string> block_calls = ViewCalls();
  EXPECT_GT(board.counters().block_writes, 0u);
  // Per word: 0x0150-0x0151, 0x0201-0x0203, 0x0230, and 0x0231 twice (its Retry);
  // its Cancel ends the job before the reset word 3, which comes last.
  EXPECT_EQ(board.counters().word_writes, 2u + 3u + 1u + 2u);

  // The same on a second board, word by word.
  struct {
    bootloader_sim::SimulatedBootloaderBoard board;
    BootloaderLink link{board.channel(), board.clock()};
    WindowState state;
    RecordingView view{state};
    JobFlags flags;
    JobContext context{link, view, state, flags};
  } per_word;
  per_word.view.enabled = view.enabled;
  per_word.board.firmware().set_block_mode(true);
  per_word.state.Firmware = state.Firmware;
  per_word.state.ForcePerWord = true;
  per_word.state.CheckWriting1Ticked = true;
  ASSERT_TRUE(per_word.link.OpenPort(2, 9600));
  ASSERT_TRUE(per_word.link.LoaderCall([] { return false; }));
  for (const auto& [address, value] : words) {
    per_word.state.ProgramWordList.AppendPair(address, value);
  }
  per_word.state.ProgramLoaded = true;
  per_word.view.answers = {A::Retry};
  RunJobFrame(per_word.context, ProgramWriteJob);

  EXPECT_EQ(board.firmware().flash(), per_word.board.firmware().flash());
  EXPECT_EQ(per_word.board.counters().block_commands, 0u);
  // 0x0231 never verifies (14 bits): the verify question, Retry, again, Cancel.
  EXPECT_EQ(view.Questions(), per_word.view.Questions());
  EXPECT_EQ(view.Questions(), (std::vector<std::string>(2, t::kVerifyQuestion)));
  std::vector<std::string> expected = per_word.view.Calls();
  EXPECT_EQ(block_calls, expected);
  // And with far fewer bytes on the line.
  EXPECT_LT(board.counters().bytes_received * 4, per_word.board.counters().bytes_received);
}

// Blocks carry only 0x0004 on; the reset words go per word through the slot
// after every block, word 3 first; and a file the slot cannot run is refused
// before a single byte, blocks or not.
TEST_F(BlockModeTest, ResetWordsGoThroughTheSlotAfterTheBlocksWordThreeFirst) {
  bootloader_sim::BootloaderFirmware& chip = board.firmware();
  LoadWords(Range(0, 0x43));
  uint64_t blocks_before_word3 = 0;
  bool word3_before_word0 = false;
  chip.set_on_host_byte([&](uint8_t) {
    if (blocks_before_word3 == 0 && chip.reset_word(3) == Pattern(3)) {
      blocks_before_word3 = board.counters().block_writes;
    }
    if (!word3_before_word0 && chip.reset_word(0) == Pattern(0)) {
      word3_before_word0 = chip.reset_word(3) == Pattern(3);
    }
  });
  Run(ProgramWriteJob);
  chip.set_on_host_byte(nullptr);
  EXPECT_EQ(context.outcome.result, JobResult::Done);
  EXPECT_EQ(board.counters().block_writes, 2u);  // 0x0004-0x0023, 0x0024-0x0043
  EXPECT_EQ(blocks_before_word3, 2u);
  EXPECT_TRUE(word3_before_word0);
  EXPECT_EQ(board.counters().word_writes, 4u);
  for (int a = 0; a < 4; ++a) EXPECT_EQ(chip.reset_word(a), Pattern(a)) << a;
  for (int a = 4; a <= 0x43; ++a) EXPECT_EQ(board.flash_word(a), Pattern(a)) << a;

  // RETURN in word 0: the slot cannot run it.
  Words refused = Range(4, 0x43);
  refused.emplace_back(0x0000, 0x0008);
  LoadWords(refused);
  board.ClearLogs();
  Run(ProgramWriteJob);
  EXPECT_EQ(context.outcome.result, JobResult::Refused);
  EXPECT_TRUE(board.host_log().empty());
}

TEST_F(BlockModeTest, NoBlockCommandUnlessAnnouncedOrWhenPerWordIsForced) {
  struct Case {
    bool announced;
    bool forced;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}, Case{false, true}}) {
    state.Firmware = Recognised(c.announced ? kAllBlocks : 0);
    state.ForcePerWord = c.forced;
    LoadWords(Range(4, 0x43));
    Run(ProgramWriteJob);
    LoadData({0x10, 1, 0x11, 2, 0x12, 3, 0x13, 4, 0x1E00, 1, 0x1E01, 2});
    Run(DataWriteJob);
    const std::string path = TempPath("out.dat");
    state.OutputPath.Set(path);
    state.RangeFrom = 0;
    state.RangeTo = 0x1EFF;
    Run(DataReadJob);
    EXPECT_EQ(BlockCommands(), 0u) << c.announced << c.forced;
    EXPECT_EQ(board.flash_word(0x43), Pattern(0x43));
  }
}

TEST_F(BlockModeTest, DataWriteAndReadGoInBlocksAndMatchWordByWord) {
  std::vector<uint32_t> elements;
  for (int a = 0x0100; a < 0x0140; ++a) elements.insert(elements.end(), {uint32_t(a), Pattern(a)});
  for (int a = 0x1E00; a < 0x1E30; ++a)
    elements.insert(elements.end(), {uint32_t(a), uint32_t(a & 0xFF)});
  // A value an EEPROM byte cannot hold: per byte, failing as it always has.
  elements.insert(elements.end(), {0x1E40, 0x141, 0x1E41, 0x41});
  view.answers = {A::Cancel};
  LoadData(elements);
  Run(DataWriteJob);
  EXPECT_EQ(board.flash_word(0x013F), Pattern(0x13F));
  EXPECT_EQ(board.eeprom_byte(0x2F), 0x2F);
  EXPECT_EQ(board.counters().block_writes, 2u + 2u);  // 64 words, 48 bytes (32 + 16)
  EXPECT_EQ(view.Questions(), (std::vector<std::string>{t::kLinkQuestionLower}));

  const std::string block_path = TempPath("block.dat");
  state.OutputPath.Set(block_path);
  state.RangeFrom = 0;
  state.RangeTo = 0x1F05;
  state.CheckReading1Ticked = true;
  Run(DataReadJob);
  EXPECT_GT(board.counters().block_reads, 0u);
  const uint64_t word_reads = board.counters().word_reads;
  EXPECT_EQ(word_reads, 2u * 4u);  // words 0-3 (the slot) alone, each read twice

  state.ForcePerWord = true;
  const std::string word_path = TempPath("word.dat");
  state.OutputPath.Set(word_path);
  Run(DataReadJob);
  EXPECT_EQ(ReadElements(block_path), ReadElements(word_path));
  // Every address but the firmware's 0x1D00-0x1DFF.
  EXPECT_EQ(ReadElements(block_path)->size(), 1u + 2u * (0x1F06 - 0x100));
}

TEST_F(BlockModeTest, BlocksEndAtEach256WordPage) {
  LoadWords(Range(0xF0, 0x12F));
  Run(ProgramWriteJob);
  EXPECT_EQ(board.counters().block_writes, 3u);  // 0xF0 (16 words), 0x100 (32), 0x120 (16)
  EXPECT_EQ(board.counters().word_writes, 0u);
  EXPECT_EQ(board.flash_word(0x12F), Pattern(0x12F));
  const std::string path = TempPath("out.dat");
  state.OutputPath.Set(path);
  state.RangeFrom = 0xF8;
  state.RangeTo = 0x107;
  const uint64_t before = board.counters().block_reads;
  Run(DataReadJob);
  EXPECT_EQ(board.counters().block_reads - before, 2u);
  EXPECT_EQ(ReadElements(path).value_or(std::vector<uint32_t>{}).size(), 1u + 2u * 16u);
}

TEST_F(BlockModeTest, EepromBlocksOnlyWhereAnnouncedOnTheirOwn) {
  state.Firmware = Recognised(zavadec::kCapabilityBlockTransfers);
  LoadData({0x10, 1, 0x11, 2, 0x12, 3, 0x13, 4, 0x1E00, 1, 0x1E01, 2, 0x1E02, 3});
  Run(DataWriteJob);
  EXPECT_EQ(board.counters().block_writes, 1u);
  EXPECT_EQ(board.counters().eeprom_writes, 3u);
  state.OutputPath.Set(TempPath("out.dat"));
  state.RangeFrom = 0x1E00;
  state.RangeTo = 0x1E02;
  Run(DataReadJob);
  EXPECT_EQ(board.counters().block_reads, 1u);  // the program block's verify only
  EXPECT_EQ(board.counters().eeprom_reads, 3u + 3u);
}

// Lost and corrupted replies: retried without a question, and the memory ends right.
TEST_F(BlockModeTest, FaultyRepliesAreRetriedAndTheImageEndsVerified) {
  bootloader_sim::FaultSettings faults;
  faults.drop_reply_probability = 0.01;
  faults.corrupt_reply_probability = 0.01;
  faults.seed = 3;
  board.firmware().set_faults(faults);
  view.answers.assign(20, A::Retry);
  LoadWords(Range(3, 0x0400));
  Run(ProgramWriteJob);
  board.firmware().set_faults({});
  EXPECT_EQ(board.firmware().reset_word(3), Pattern(3));  // in the slot
  for (int a = 4; a <= 0x0400; ++a) ASSERT_EQ(board.flash_word(a), Pattern(a)) << a;
  EXPECT_GT(board.counters().replies_dropped + board.counters().replies_corrupted, 0u);
  EXPECT_EQ(view.LastStatus(), t::kReady);
}

TEST_F(BlockModeTest, AStalledChipAsksAfterTenFailedBlocksAndCancelEndsTheJob) {
  LoadWords(Range(4, 0x0103));
  int letters = 0;
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte == kWriteProgramBlock && ++letters == 3) board.firmware().set_stalled(true);
  });
  view.answers = {A::Cancel};
  Run(ProgramWriteJob);
  EXPECT_EQ(view.Questions(), (std::vector<std::string>{t::kLinkQuestion}));
  // Two blocks went through, then ten attempts, the question and one more; then
  // the verify's one attempt after Cancel.
  EXPECT_EQ(letters, 2 + 11 + 0);
  EXPECT_EQ(board.flash_word(0x43), Pattern(0x43));
  EXPECT_EQ(board.flash_word(0x44), 0x3FFF);
  EXPECT_EQ(view.LastStatus(), t::kReady);
}

// STOP during a block: the block and its verify complete, then the job ends
// as after a word: "připraveno", nothing further written, no question.
TEST_F(BlockModeTest, StopEndsTheJobAfterTheBlockUnderWay) {
  LoadWords(Range(4, 0x0103));
  int letters = 0;
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte == kWriteProgramBlock && ++letters == 2) flags.StopRequested = true;
  });
  Run(ProgramWriteJob);
  EXPECT_EQ(board.counters().block_writes, 2u);
  EXPECT_EQ(board.counters().block_reads, 2u);  // the second block's verify still came
  EXPECT_EQ(board.flash_word(0x43), Pattern(0x43));
  EXPECT_EQ(board.flash_word(0x44), 0x3FFF);
  EXPECT_TRUE(view.Questions().empty());
  EXPECT_EQ(view.LastStatus(), t::kReady);
  EXPECT_EQ(context.outcome.result, JobResult::Stopped);
}

// A reset in the middle of a block: that block is not written; called again,
// the next run writes it.
TEST_F(BlockModeTest, AResetInABlockLeavesItForTheNextRun) {
  LoadWords(Range(4, 0x0083));
  int letters = 0;
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte == kWriteProgramBlock && ++letters == 2) board.firmware().Reset();
  });
  view.answers = {A::Cancel};
  Run(ProgramWriteJob);
  EXPECT_EQ(board.flash_word(0x23), Pattern(0x23));
  EXPECT_EQ(board.flash_word(0x24), 0x3FFF);
  board.firmware().set_on_host_byte(nullptr);
  ASSERT_TRUE(link.LoaderCall([] { return false; }));
  view.answers.clear();
  Run(ProgramWriteJob);
  for (int a = 4; a <= 0x83; ++a) ASSERT_EQ(board.flash_word(a), Pattern(a)) << a;
  EXPECT_EQ(view.Questions().size(), 1u);
}

// A block that reads back different is written again word by word; a word
// that then verifies asks nothing.
TEST_F(BlockModeTest, ABlockThatDoesNotVerifyIsRewrittenWordByWord) {
  LoadWords(Range(0x40, 0x5F));
  bool spoiled = false;
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte == kReadProgramBlock && !spoiled) {
      spoiled = true;
      board.set_flash_word(0x4A, 0x0000);
    }
  });
  Run(ProgramWriteJob);
  EXPECT_EQ(board.flash_word(0x4A), Pattern(0x4A));
  EXPECT_EQ(board.counters().block_writes, 1u);
  EXPECT_EQ(board.counters().word_writes, 32u);
  EXPECT_TRUE(view.Questions().empty());
}

}  // namespace
}  // namespace quilmet::testing

namespace quilmet::testing {
namespace {

// The call recognises our firmware's block transfers by its signature; with
// anything else the jobs never send a block command.
class BlockRecognitionTest : public JobTest {
 protected:
  // The chip serves blocks, but announces only what `signature` says: our
  // firmware's form answers as our firmware with those version and capability
  // bytes, anything else as another bootloader whose flash holds these words.
  void CallWithSignature(const std::vector<uint16_t>& signature) {
    bootloader_sim::BootloaderFirmware& chip = board.firmware();
    chip.set_block_mode(true);
    const bool ours = signature[0] == 0x345A && signature[1] == 0x3441 &&
                      (signature[2] & 0xFF00) == 0x3400 && (signature[3] & 0xFF00) == 0x3400;
    if (ours) {
      chip.set_signature(static_cast<uint8_t>(signature[2]), static_cast<uint8_t>(signature[3]));
    } else {
      chip.set_generation(bootloader_sim::BootloaderFirmware::Generation::kPartsBootloader);
      for (size_t i = 0; i < signature.size(); ++i) {
        board.set_flash_word(static_cast<int>(0x1FFC + i), signature[i]);
      }
    }
    chip.Reset();
    view.port_text = "COM2";
    Run(ConnectJob);
    ASSERT_TRUE(state.LoaderConnected.load());
  }
  void RunAllJobs() {
    state.CheckWriting1Ticked = true;
    state.ProgramWordList.Clear();
    for (int a = 4; a < 0x44; ++a) state.ProgramWordList.AppendPair(a, Pattern(a));
    state.ProgramLoaded = true;
    Run(ProgramWriteJob);
    const std::string in = TempPath("in.dat");
    WriteDataFileElements(in, {0x10, 1, 0x11, 2, 0x12, 3, 0x13, 4, 0x1E00, 1, 0x1E01, 2});
    state.DataPath.Set(in);
    ASSERT_TRUE(view.LoadDataFile(in.c_str()));
    Run(DataWriteJob);
    state.OutputPath.Set(TempPath("out.dat"));
    state.RangeFrom = 0;
    state.RangeTo = 0x1EFF;
    Run(DataReadJob);
    EXPECT_EQ(board.flash_word(0x43), Pattern(0x43));
    EXPECT_EQ(board.eeprom_byte(1), 2);
  }
};

TEST_F(BlockRecognitionTest, ABootloaderWithoutOurSignatureGetsNoBlockCommand) {
  struct Case {
    const char* name;
    std::vector<uint16_t> signature;
  };
  const Case cases[] = {
      {"erased, as any other bootloader's", {0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF}},
      {"a signature without the block bit", {0x345A, 0x3441, 0x3402, 0x3401}},
      {"capabilities not a RETLW", {0x345A, 0x3441, 0x3402, 0x0006}},
      {"another name", {0x345A, 0x3442, 0x3402, 0x3406}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallWithSignature(c.signature);
    EXPECT_FALSE(state.Firmware.HasBlockTransfers());
    EXPECT_FALSE(state.Firmware.HasEepromBlocks());
    RunAllJobs();
    EXPECT_EQ(board.counters().block_commands, 0u);
    Run(ConnectJob);  // ends the call
  }
}

TEST_F(BlockRecognitionTest, TheCallReadsTheSignatureAndStopsAtTheFirstWordThatDiffers) {
  CallWithSignature({0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF});
  const std::vector<uint8_t>& log = board.host_log();
  const std::vector<uint8_t> read_first = {'R', 0xFC, 0x1F, 'G', 'G'};
  ASSERT_GE(log.size(), read_first.size());
  EXPECT_TRUE(std::equal(read_first.begin(), read_first.end(), log.end() - 5));
  EXPECT_EQ(board.counters().word_reads, 1u);
}

TEST_F(BlockRecognitionTest, OurSignatureWithTheBlockBitsTurnsBlocksOnUntilTheCallEnds) {
  CallWithSignature({0x345A, 0x3441, 0x3402, 0x3403});
  EXPECT_TRUE(state.Firmware.HasBlockTransfers());
  EXPECT_FALSE(state.Firmware.HasEepromBlocks());
  // The area follows the version, not the capabilities.
  EXPECT_EQ(state.Firmware.FirstFirmwareWord(), 0x1E00);
  RunAllJobs();
  EXPECT_GT(board.counters().block_writes, 0u);
  EXPECT_EQ(board.counters().eeprom_writes, 2u);  // EEPROM per byte: not announced
  Run(ConnectJob);
  EXPECT_FALSE(state.Firmware.HasBlockTransfers());

  CallWithSignature({0x345A, 0x3441, 0x3403, 0x3407});
  EXPECT_TRUE(state.Firmware.HasEepromBlocks());
  EXPECT_EQ(state.Firmware.FirstFirmwareWord(), 0x1D00);
  // EEPROM blocks are announced only together with program blocks.
  Run(ConnectJob);
  CallWithSignature({0x345A, 0x3441, 0x3402, 0x3405});
  EXPECT_FALSE(state.Firmware.HasEepromBlocks());
}

}  // namespace
}  // namespace quilmet::testing
