// The jobs with our firmware recognised (the model as the new firmware) and
// with another bootloader: recognition after the call, the settling against a
// late reset, the program's words 0-3 through the slot, and the HEX files that
// are refused or only partly written.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "images/program_image_check.h"
#include "job_fixture.h"

namespace quilmet::testing {
namespace {

namespace t = job_texts;
using Generation = bootloader_sim::BootloaderFirmware::Generation;
using Words = std::vector<std::pair<uint16_t, uint16_t>>;

class FirmwareJobTest : public JobTest {
 protected:
  void UseGeneration(Generation generation) { board.firmware().set_generation(generation); }
  void Load(const Words& words) {
    state.ProgramWordList.Clear();
    for (const auto& [address, value] : words) state.ProgramWordList.AppendPair(address, value);
    state.ProgramLoaded = true;
  }
  // Calls through the connect job and clears the logs.
  void ConnectJob() {
    Run(quilmet::ConnectJob);
    ASSERT_TRUE(state.LoaderConnected);
    board.ClearLogs();
    view.ClearCalls();
  }
  // The addresses of the 'W' transactions in the host log, in order.
  std::vector<int> WrittenAddresses() const {
    std::vector<int> addresses;
    const std::vector<uint8_t>& log = board.host_log();
    for (size_t i = 0; i + 5 < log.size(); ++i) {
      if (log[i] == 'W' && log[i + 5] == 'G') {
        addresses.push_back(log[i + 1] | log[i + 2] << 8);
        i += 5;
      }
    }
    return addresses;
  }
  std::vector<std::string> Messages() const { return view.CallsStartingWith("message:"); }
};

TEST_F(FirmwareJobTest, OurFirmwareIsRecognisedAndTheWindowsTextsStay) {
  UseGeneration(Generation::kZavadec);
  Run(quilmet::ConnectJob);
  EXPECT_TRUE(state.LoaderConnected);
  EXPECT_TRUE(state.Firmware.recognised);
  EXPECT_EQ(state.Firmware.version, 0x02);
  EXPECT_TRUE(state.Firmware.HasResetSlot());
  EXPECT_FALSE(state.Firmware.HasBlockTransfers());
  EXPECT_EQ(view.CallsStartingWith("status"),
            (std::vector<std::string>{std::string("status!:") + t::kCalling,
                                      std::string("status:") + t::kReady}));
  EXPECT_TRUE(board.firmware().in_conversation());
  // Ending forgets it.
  Run(quilmet::ConnectJob);
  EXPECT_FALSE(state.Firmware.recognised);
}

TEST_F(FirmwareJobTest, AnotherBootloaderSeesOnlyTheCallAndOneSignatureRead) {
  Run(quilmet::ConnectJob);
  EXPECT_TRUE(state.LoaderConnected);
  EXPECT_FALSE(state.Firmware.recognised);
  std::vector<uint8_t> log = board.host_log();
  while (!log.empty() && log.front() == 0x80) log.erase(log.begin());
  EXPECT_EQ(log, (std::vector<uint8_t>{'R', 0xFC, 0x1F, 'G', 'G'}));
}

TEST_F(FirmwareJobTest, AResetAfterTheAnswerDoesNotEndTheSession) {
  UseGeneration(Generation::kZavadec);
  // The user resets the chip twice, a few call bytes after it answered.
  int calls = 0;
  board.firmware().set_on_host_byte([&](uint8_t byte) {
    if (byte == 0x80 && (++calls == 5 || calls == 12)) board.Reset();
  });
  Run(quilmet::ConnectJob);
  EXPECT_TRUE(state.LoaderConnected);
  EXPECT_TRUE(state.Firmware.recognised);
  EXPECT_GT(calls, 12);
  EXPECT_TRUE(board.firmware().in_conversation());
  EXPECT_EQ(view.LastStatus(), t::kReady);
  // The session works: a word goes in.
  board.firmware().set_on_host_byte({});
  EXPECT_EQ(link.LoaderWriteWord(0x0010, 0x1234), 0);
  EXPECT_EQ(board.flash_word(0x0010), 0x1234);
}

TEST_F(FirmwareJobTest, ResetWordsGoToTheSlotAfterTheRestWordThreeFirst) {
  UseGeneration(Generation::kZavadec);
  ConnectJob();
  state.CheckWriting1Ticked = true;
  // MOVLW high(main) / MOVWF PCLATH / GOTO main at 0, code from 4.
  Load({{0x0000, 0x3008},
        {0x0001, 0x008A},
        {0x0002, 0x2800},
        {0x0004, 0x0009},
        {0x0005, 0x1234},
        {0x0800, 0x2805}});
  Run(ProgramWriteJob);
  EXPECT_EQ(WrittenAddresses(), (std::vector<int>{4, 5, 0x800, 3, 0, 1, 2}));
  EXPECT_EQ(board.firmware().reset_word(0), 0x3008);
  EXPECT_EQ(board.firmware().reset_word(1), 0x008A);
  EXPECT_EQ(board.firmware().reset_word(2), 0x2800);
  // Word 3, which the file does not give, holds what a chip burned directly holds.
  EXPECT_EQ(board.firmware().reset_word(3), 0x3FFF);
  EXPECT_EQ(context.outcome.result, JobResult::Done);
  EXPECT_EQ(context.outcome.cells_verified, 7);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(FirmwareJobTest, WithAnotherBootloaderTheWordsFromThreeUpAreWrittenInFileOrder) {
  ConnectJob();
  Load({{0x0000, 0x3008}, {0x0001, 0x008A}, {0x0002, 0x2800}, {0x0003, 0x0000}, {0x0004, 0x0009}});
  Run(ProgramWriteJob);
  EXPECT_EQ(WrittenAddresses(), (std::vector<int>{3, 4}));
}

TEST_F(FirmwareJobTest, WordsInTheFirmwaresAreaAreRefusedBeforeAnyByteWithEitherBootloader) {
  for (Generation generation : {Generation::kPartsBootloader, Generation::kZavadec}) {
    UseGeneration(generation);
    ConnectJob();
    view.SetStatusText("before", false);
    view.ClearCalls();
    Load({{0x0004, 0x0001}, {0x1E00, 0x0002}, {0x1E01, 0x0003}, {0x1FF0, 0x0004}});
    Run(ProgramWriteJob);
    EXPECT_TRUE(board.host_log().empty());
    EXPECT_EQ(context.outcome.result, JobResult::Refused);
    const std::vector<std::string> messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find(std::string("message:") + t::kRefusalTitle), std::string::npos);
    EXPECT_NE(messages[0].find("0x1E00-0x1E01, 0x1FF0"), std::string::npos) << messages[0];
    EXPECT_TRUE(view.CallsStartingWith("status").empty());
    Run(quilmet::ConnectJob);  // ends the call
  }
}

TEST_F(FirmwareJobTest, ResetWordsTheSlotCannotRunAreRefusedOnlyWithOurFirmware) {
  // A table at word 3 (RETLW): fine for a bootloader that skips word 0-2.
  const Words file = {{0x0000, 0x2804}, {0x0003, 0x3441}, {0x0004, 0x0000}};
  UseGeneration(Generation::kZavadec);
  ConnectJob();
  Load(file);
  Run(ProgramWriteJob);
  EXPECT_TRUE(board.host_log().empty());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("Slovo 0x0003"), std::string::npos) << Messages()[0];
  Run(quilmet::ConnectJob);

  UseGeneration(Generation::kPartsBootloader);
  view.ClearCalls();
  ConnectJob();
  Load(file);
  Run(ProgramWriteJob);
  EXPECT_EQ(WrittenAddresses(), (std::vector<int>{3, 4}));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(FirmwareJobTest, WhatTheWriteLeftOutIsSaidOnceAfterTheJob) {
  UseGeneration(Generation::kZavadec);
  ConnectJob();
  // XT oscillator and the watchdog on; two EEPROM bytes, an ID word.
  Load({{0x0004, 0x0001}, {0x2000, 0x0001}, {0x2007, 0x3F75}, {0x2100, 0x0012}, {0x2101, 0x0034}});
  Run(ProgramWriteJob);
  EXPECT_EQ(WrittenAddresses(), (std::vector<int>{4}));
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::string& text = messages[0];
  EXPECT_NE(text.find(std::string("message:") + t::kNoticeTitle), std::string::npos);
  EXPECT_NE(text.find("2 bajtů EEPROM"), std::string::npos) << text;
  EXPECT_NE(text.find("konfigurační slovo a 1 slova ID"), std::string::npos) << text;
  EXPECT_NE(text.find("0x3F75, oscilátor XT"), std::string::npos) << text;
  EXPECT_NE(text.find("watchdog"), std::string::npos) << text;
  // The message comes after the job's last status text.
  const std::vector<std::string> calls = view.Calls();
  const auto ready = std::find(calls.begin(), calls.end(), std::string("status:") + t::kReady);
  const auto message = std::find_if(
      calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("message:", 0) == 0; });
  EXPECT_LT(ready, message);
}

TEST_F(FirmwareJobTest, WithTheEepromSwitchTheHexEepromRecordsAreWritten) {
  UseGeneration(Generation::kZavadec);
  ConnectJob();
  state.WriteHexEeprom = true;
  state.CheckWriting1Ticked = true;
  Load({{0x0004, 0x0001}, {0x2100, 0x0012}, {0x21FF, 0x0034}});
  Run(ProgramWriteJob);
  EXPECT_EQ(board.eeprom_byte(0x00), 0x12);
  EXPECT_EQ(board.eeprom_byte(0xFF), 0x34);
  EXPECT_EQ(context.outcome.cells_verified, 3);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(FirmwareJobTest, TheDataReadJobReadsWordsZeroToTwoFromTheSlot) {
  UseGeneration(Generation::kZavadec);
  board.firmware().set_reset_word(0, 0x3008);
  board.firmware().set_reset_word(1, 0x008A);
  ConnectJob();
  state.RangeFrom = 0;
  state.RangeTo = 4;
  state.OutputPath.Set("");
  Run(DataReadJob);
  EXPECT_EQ(context.outcome.values_read,
            (std::vector<uint32_t>{0, 0x3008, 1, 0x008A, 2, 0, 3, 0, 4, 0x3FFF}));
}

TEST_F(FirmwareJobTest, ADataFileWithWordThreeAloneKeepsTheSlotsOtherWords) {
  UseGeneration(Generation::kZavadec);
  for (int i = 0; i < 4; ++i) board.firmware().set_reset_word(i, static_cast<uint16_t>(0x100 + i));
  ConnectJob();
  static uint32_t elements[] = {0x0003, 0x2804, 0x0005, 0x0042};
  state.DataFileImage.element_count = 4;
  state.DataFileImage.elements.reset(new uint32_t[4]);
  std::copy(elements, elements + 4, state.DataFileImage.elements.get());
  state.DataLoaded = true;
  Run(DataWriteJob);
  EXPECT_EQ(WrittenAddresses(), (std::vector<int>{5, 3, 0, 1, 2}));
  EXPECT_EQ(board.firmware().reset_word(0), 0x100);
  EXPECT_EQ(board.firmware().reset_word(2), 0x102);
  EXPECT_EQ(board.firmware().reset_word(3), 0x2804);
  EXPECT_EQ(context.outcome.result, JobResult::Done);
}

// Our firmware's area starts where its version says: from version 3 on (block
// transfers) at 0x1D00, and a file's words from there to 0x1DFF are treated as
// those of 0x1E00 up: a HEX file with them is refused before any byte, a data
// write leaves them out with a notice, a read holds no pair for them. With
// version 2 and any other bootloader 0x1D00-0x1DFF are program words as before.
TEST_F(FirmwareJobTest, TheFirmwaresAreaStartsWhereItsVersionSays) {
  struct Case {
    const char* name;
    Generation generation;
    bool blocks;
    bool area_from_1d00;
  };
  const Case cases[] = {
      {"another bootloader", Generation::kPartsBootloader, false, false},
      {"our firmware, version 2", Generation::kZavadec, false, false},
      {"our firmware, version 3 with blocks", Generation::kZavadec, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bootloader_sim::BootloaderFirmware& chip = board.firmware();
    chip.set_generation(c.generation);
    chip.set_block_mode(c.blocks);
    chip.EraseMemory();
    chip.Reset();
    ConnectJob();
    EXPECT_EQ(state.Firmware.FirstFirmwareWord(), c.area_from_1d00 ? 0x1D00 : 0x1E00);
    state.CheckWriting1Ticked = true;
    const uint64_t refused_blocks = board.counters().block_requests_refused;

    Load({{0x1CFC, 1}, {0x1CFD, 2}, {0x1CFE, 3}, {0x1CFF, 4}, {0x1D00, 5}, {0x1DFF, 6}});
    Run(ProgramWriteJob);
    if (c.area_from_1d00) {
      EXPECT_EQ(context.outcome.result, JobResult::Refused);
      EXPECT_TRUE(board.host_log().empty());
      ASSERT_EQ(Messages().size(), 1u);
      EXPECT_NE(Messages()[0].find("0x1D00, 0x1DFF leží v oblasti zavaděče (0x1D00–0x1FFF), kam "
                                   "tento zavaděč nezapisuje. Přeložte program tak, aby končil "
                                   "pod adresou 0x1D00 (omezte v linkeru paměť programu na "
                                   "0x0000–0x1CFF)"),
                std::string::npos)
          << Messages()[0];
    } else {
      EXPECT_EQ(context.outcome.result, JobResult::Done);
      EXPECT_EQ(board.flash_word(0x1D00), 5);
      EXPECT_EQ(board.flash_word(0x1DFF), 6);
      EXPECT_TRUE(Messages().empty());
    }

    // A data file across the area's first word: a block's worth below it.
    board.ClearLogs();
    view.ClearCalls();
    std::vector<uint32_t> elements;
    for (uint32_t a = 0x1CF8; a < 0x1D08; ++a) elements.insert(elements.end(), {a, a & 0xFF});
    elements.insert(elements.end(), {0x1DFF, 0x42});
    state.DataFileImage.element_count = static_cast<uint32_t>(elements.size());
    state.DataFileImage.elements.reset(new uint32_t[elements.size()]);
    std::copy(elements.begin(), elements.end(), state.DataFileImage.elements.get());
    state.DataLoaded = true;
    Run(DataWriteJob);
    EXPECT_EQ(context.outcome.result, JobResult::Done);
    EXPECT_TRUE(view.Questions().empty());
    EXPECT_EQ(board.flash_word(0x1CFF), 0xFF);
    const std::vector<int> written = WrittenAddresses();
    if (c.area_from_1d00) {
      EXPECT_EQ(context.outcome.cells_planned, 8);
      EXPECT_EQ(board.flash_word(0x1D00), 0x3FFF);
      EXPECT_TRUE(std::none_of(written.begin(), written.end(), [](int a) { return a >= 0x1D00; }));
      EXPECT_EQ(board.counters().block_requests_refused, refused_blocks);
      ASSERT_EQ(Messages().size(), 1u);
      EXPECT_NE(Messages()[0].find(std::string("message:") + t::kNoticeTitle), std::string::npos);
      EXPECT_NE(Messages()[0].find("Zápis dat nezapsal slova na adresách 0x1D00-0x1D07, 0x1DFF"),
                std::string::npos)
          << Messages()[0];
    } else {
      EXPECT_EQ(context.outcome.cells_planned, 17);
      EXPECT_EQ(board.flash_word(0x1D07), 0x07);
      EXPECT_EQ(board.flash_word(0x1DFF), 0x42);
      EXPECT_TRUE(Messages().empty());
    }

    // A read across the area: no pair, and nothing sent, for its words.
    board.ClearLogs();
    state.RangeFrom = 0x1CFE;
    state.RangeTo = 0x1E01;
    state.OutputPath.Set("");
    Run(DataReadJob);
    EXPECT_EQ(context.outcome.result, JobResult::Done);
    std::vector<uint32_t> addresses;
    for (size_t i = 0; i < context.outcome.values_read.size(); i += 2) {
      addresses.push_back(context.outcome.values_read[i]);
    }
    std::vector<uint32_t> expected = {0x1CFE, 0x1CFF};
    for (uint32_t a = 0x1D00; a < 0x1E00 && !c.area_from_1d00; ++a) expected.push_back(a);
    expected.insert(expected.end(), {0x1E00, 0x1E01});
    EXPECT_EQ(addresses, expected);
    EXPECT_EQ(context.outcome.firmware_area_left_out.size(), c.area_from_1d00 ? 256u : 0u);
    Run(quilmet::ConnectJob);  // ends the call
  }
}

// A backup taken where the area began at 0x1E00 holds erased words at
// 0x1D00-0x1DFF: with version 3 they are left out (nothing sent there) and
// named once after the job, in the window's note.
TEST_F(FirmwareJobTest, ErasedWordsBelowTheOlderAreaAreLeftOutAndNamedWithVersion3) {
  board.firmware().set_block_mode(true);
  board.firmware().set_flash_word(0x1D40, 0x1234);  // stands for the firmware's code
  ConnectJob();
  state.CheckWriting1Ticked = true;
  Load({{0x0010, 0x1234}, {0x1D40, 0x3FFF}, {0x1DFF, 0x3FFF}});
  Run(ProgramWriteJob);
  EXPECT_EQ(context.outcome.result, JobResult::Done);
  EXPECT_EQ(board.flash_word(0x0010), 0x1234);
  EXPECT_EQ(board.flash_word(0x1D40), 0x1234);
  const std::vector<int> written = WrittenAddresses();
  EXPECT_TRUE(std::none_of(written.begin(), written.end(), [](int a) { return a >= 0x1D00; }));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_NE(Messages()[0].find("- 2 vymazaných slov (0x3FFF) v 0x1D00–0x1DFF: leží v oblasti "
                               "zavaděče, jehož kód tam zůstává."),
            std::string::npos)
      << Messages()[0];
}

}  // namespace
}  // namespace quilmet::testing
