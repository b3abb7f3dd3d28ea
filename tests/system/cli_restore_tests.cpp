// A backup with quilmet-cli -x and a restore with -w give the chip back as it
// was, on the firmware on gpsim for both families: the program's words 0-3
// (which the firmware keeps in its slot), every other word the loader reaches,
// and all 256 EEPROM bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli_capture.h"
#include "gpsim_board.h"
#include "images/hex_writer.h"
#include "support/hex_text.h"
#include "test_files.h"
#include "zavadec_chip.h"

namespace {

using gpsim_board::BoardDump;
using gpsim_board::GpsimBoard;
using quilmet::cli::testing::CliResult;
using Words = std::vector<std::pair<uint32_t, uint16_t>>;

// Word address of EEPROM byte 0 in a HEX file (byte address 0x4200).
constexpr uint32_t kHexEepromWord = 0x2100;

CliResult RunOn(const GpsimBoard& board, std::vector<std::string> args) {
  args.push_back(board.device());
  quilmet::JobFlags flags;
  return quilmet::cli::testing::RunCliCaptured(args, flags, std::chrono::milliseconds(100));
}

// A program as a toolchain lays it out: reset words that the slot can run,
// random words at random places of the user area, a random EEPROM.
Words RandomProgram(std::mt19937& random, const std::vector<uint16_t>& reset_words,
                    const std::set<uint32_t>& addresses) {
  Words words;
  for (uint32_t a = 0; a < reset_words.size(); ++a) words.emplace_back(a, reset_words[a]);
  std::uniform_int_distribution<int> word(0, 0x3FFF);
  std::uniform_int_distribution<int> byte(0, 0xFF);
  for (uint32_t a : addresses) words.emplace_back(a, static_cast<uint16_t>(word(random)));
  for (uint32_t n = 0; n < 256; ++n)
    words.emplace_back(kHexEepromWord + n, static_cast<uint16_t>(byte(random)));
  return words;
}

std::string WriteProgram(const std::string& name, const Words& words) {
  const std::string path = quilmet::testing::TempPath(name);
  EXPECT_TRUE(quilmet::WriteTextFile(path.c_str(), test_support::HexFileText(words)));
  return path;
}

class RestoreOnGpsim : public ::testing::TestWithParam<const char*> {};

TEST_P(RestoreOnGpsim, ABackupWrittenBackRestoresTheWholeMemory) {
  GpsimBoard board;
  gpsim_board::GpsimBoardOptions options = quilmet::testing::ZavadecBoardOptions();
  options.processor = GetParam();
  ASSERT_TRUE(board.Start(options)) << board.error();

  std::mt19937 random(std::string(GetParam()).size() * 7919u);
  std::set<uint32_t> addresses;
  std::uniform_int_distribution<int> place(4, quilmet::testing::kLastUserWord);
  while (addresses.size() < 400) addresses.insert(static_cast<uint32_t>(place(random)));
  addresses.insert(quilmet::testing::kLastUserWord);
  // BCF PCLATH,3 / BCF PCLATH,4 / GOTO 0x200 / NOP, then another start.
  const Words original = RandomProgram(random, {0x118A, 0x120A, 0x2A00, 0x0000}, addresses);
  const Words other = RandomProgram(random, {0x3008, 0x008A, 0x2900}, addresses);

  CliResult r = RunOn(board, {"-b", "115200", "-w", WriteProgram("original.hex", original)});
  ASSERT_EQ(r.code, 0) << r.err;
  BoardDump before;
  ASSERT_TRUE(board.Dump(before)) << board.Log();

  const std::string backup = quilmet::testing::TempPath("backup.hex");
  r = RunOn(board, {"-b", "115200", "-x", backup});
  ASSERT_EQ(r.code, 0) << r.err;
  // Words 0x0000-0x1CFF: the firmware's own from 0x1D00 on stay out of it.
  EXPECT_NE(r.err.find("7424 words and 256 EEPROM bytes read (left out words at 0x1D00-0x1DFF"),
            std::string::npos)
      << r.err;

  // Another program over the same words, another EEPROM, other reset words.
  r = RunOn(board, {"-b", "115200", "-w", WriteProgram("other.hex", other)});
  ASSERT_EQ(r.code, 0) << r.err;
  BoardDump overwritten;
  ASSERT_TRUE(board.Dump(overwritten)) << board.Log();
  ASSERT_NE(overwritten.flash, before.flash);
  ASSERT_NE(overwritten.eeprom, before.eeprom);

  r = RunOn(board, {"-b", "115200", "-v", "-w", backup});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("written and verified"), std::string::npos) << r.err;
  BoardDump after;
  ASSERT_TRUE(board.Dump(after)) << board.Log();
  // The whole memory: the firmware and its slot, every user word, the EEPROM.
  ASSERT_EQ(after.flash.size(), before.flash.size());
  int mismatches = 0;
  for (size_t a = 0; a < before.flash.size(); ++a) {
    if (after.flash[a] == before.flash[a]) continue;
    if (++mismatches <= 5)
      ADD_FAILURE() << "word 0x" << std::hex << a << ": 0x" << after.flash[a] << ", was 0x"
                    << before.flash[a];
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(after.eeprom, before.eeprom);
  // The reset words went into the slot as the original has them.
  for (int w = 0; w < 4; ++w)
    EXPECT_EQ(quilmet::testing::ReadBack(after.flash, w), original[w].second) << w;
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, RestoreOnGpsim, ::testing::Values("p16f877", "p16f877a"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

}  // namespace
