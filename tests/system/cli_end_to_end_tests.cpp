// quilmet-cli against the bootloader firmware on gpsim, run in this process as
// its main() runs it, with the program's own 100 ms tick: a write with
// verification and a read-back into Intel HEX in one call, then that HEX file
// written back over another program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli_capture.h"
#include "gpsim_board.h"
#include "images/hex_reader.h"
#include "test_files.h"
#include "zavadec_chip.h"

namespace {

using gpsim_board::BoardDump;
using gpsim_board::GpsimBoard;
using quilmet::cli::testing::CliResult;
using quilmet::testing::ExpectFlash;
using quilmet::testing::FreshChip;
using quilmet::testing::kBlinkHex;
using quilmet::testing::kFirstUserWord;
using quilmet::testing::kLastUserWord;
using quilmet::testing::LayHex;

// Word address of EEPROM byte 0 in a HEX file (byte address 0x4200).
constexpr int kHexEepromWord = 0x2100;

CliResult RunOn(const GpsimBoard& board, std::vector<std::string> args) {
  args.push_back(board.device());
  quilmet::JobFlags flags;
  return quilmet::cli::testing::RunCliCaptured(args, flags, std::chrono::milliseconds(100));
}

BoardDump Dump(GpsimBoard& board) {
  BoardDump dump;
  EXPECT_TRUE(board.Dump(dump)) << board.Log();
  return dump;
}

// One gpsim for the whole sequence. Nobody presses reset between the runs: the
// board resets the chip when a call goes unanswered (blink runs after each
// quit), as a user does on the program's prompt.
TEST(QuilmetCliOnGpsim, BackupReadAfterAWriteHoldsTheChipAndWritesItBackOverAnotherProgram) {
  GpsimBoard board;
  ASSERT_TRUE(board.Start(quilmet::testing::ZavadecBoardOptions())) << board.error();
  const std::string backup = quilmet::testing::TempPath("backup.hex");

  CliResult r = RunOn(board, {"-b", "115200", "-v", "-w", kBlinkHex, "-x", backup});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<int> blink = FreshChip();
  ASSERT_TRUE(LayHex(kBlinkHex, blink));
  const BoardDump written = Dump(board);
  ExpectFlash(written, blink);
  ASSERT_EQ(written.eeprom.size(), 256u);

  // The backup holds every user word and EEPROM byte once, as the chip does.
  quilmet::ProgramWordList list;
  ASSERT_TRUE(quilmet::ReadHexFile(list, backup.c_str()));
  std::map<int, int> cells;
  list.Rewind();
  uint16_t address = 0;
  uint16_t value = 0;
  while (list.NextPair(address, value)) {
    EXPECT_TRUE(cells.emplace(address, value).second) << "word 0x" << std::hex << address;
  }
  std::map<int, int> chip;
  // With our firmware the backup takes words 0-3 from its slot.
  for (int a = 0; a <= kLastUserWord; ++a) chip[a] = quilmet::testing::ReadBack(written.flash, a);
  for (int n = 0; n < 256; ++n) chip[kHexEepromWord + n] = written.eeprom[n];
  EXPECT_EQ(cells.size(), chip.size());
  int mismatches = 0;
  for (const auto& [cell, on_chip] : chip) {
    const auto found = cells.find(cell);
    if (found != cells.end() && found->second == on_chip) continue;
    if (++mismatches > 5) continue;
    if (found == cells.end()) {
      ADD_FAILURE() << "cell 0x" << std::hex << cell << " missing";
    } else {
      ADD_FAILURE() << "cell 0x" << std::hex << cell << ": 0x" << found->second << ", chip 0x"
                    << on_chip;
    }
  }
  EXPECT_EQ(mismatches, 0);

  // Another program (a jump from the start to a loop after blink's words,
  // blink's words cleared, and the last user word), then the backup over it.
  std::vector<std::pair<uint16_t, uint16_t>> other_words = {
      {0x0003, 0x281A}, {0x001A, 0x281A}, {kLastUserWord, 0x0000}};
  for (int a = 0x0004; a <= 0x0019; ++a) other_words.emplace_back(a, 0x0000);
  const std::string other = quilmet::testing::TempPath("other.hex");
  quilmet::testing::WriteHexFile(other, other_words);
  r = RunOn(board, {"-b", "115200", "-w", other});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<int> expected_other = blink;
  ASSERT_TRUE(LayHex(other, expected_other));
  ExpectFlash(Dump(board), expected_other);

  r = RunOn(board, {"-b", "115200", "-w", backup});
  ASSERT_EQ(r.code, 0) << r.err;
  const BoardDump restored = Dump(board);
  EXPECT_TRUE(restored.flash == written.flash);
  ExpectFlash(restored, blink);
}

}  // namespace
