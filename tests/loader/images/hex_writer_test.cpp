#include "images/hex_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "images/hex_reader.h"
#include "scratch_dir.h"

namespace quilmet {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "line without CR LF at " << start;
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string Format(const std::vector<uint32_t>& pairs, bool skip_blank = false) {
  return FormatHexFile(pairs.data(), static_cast<uint32_t>(pairs.size() / 2), skip_blank);
}

TEST(HexWriter, WordsAtTwiceTheirAddressAndEepromAt0x4200) {
  // Word 3 = 0x2805, word 4 = 0x3FFF, EEPROM byte 5 = 0x41.
  const std::string text = Format({3, 0x2805, 4, 0x3FFF, 0x1E05, 0x41});
  EXPECT_EQ(text,
            ":020000040000FA\r\n"
            ":040006000528FF3F8B\r\n"
            ":02420A00410071\r\n"
            ":00000001FF\r\n");
}

TEST(HexWriter, BlanksAndAddressesOutsideTheChipAreLeftOut) {
  // 0-2 and 0x1F00 up are not cells; with skip_blank 0x3FFF and 0xFF go too.
  const std::vector<uint32_t> pairs = {0,      0x1111, 2,      0x2222, 3,      0x3FFF,
                                       5,      0x0123, 0x1E00, 0xFF,   0x1E01, 0x00,
                                       0x1F00, 0x44,   0xFFFF, 0x55};
  EXPECT_EQ(Format(pairs, true),
            ":020000040000FA\r\n"
            ":02000A002301D0\r\n"
            ":024202000000BA\r\n"
            ":00000001FF\r\n");
  // Without it the blanks stay: word 3 and EEPROM byte 0 come back.
  const std::string full = Format(pairs, false);
  EXPECT_NE(full.find(":02000600FF3FBA\r\n"), std::string::npos) << full;
  EXPECT_NE(full.find(":04420000FF000000BB\r\n"), std::string::npos) << full;
}

TEST(HexWriter, RecordsHoldSixteenBytesAlignedAndALaterPairWins) {
  std::vector<uint32_t> pairs;
  for (uint32_t w = 3; w < 3 + 20; ++w) {
    pairs.push_back(w);
    pairs.push_back(w);
  }
  pairs.push_back(3);  // word 3 again, later in the file
  pairs.push_back(0x1ABC);
  const std::vector<std::string> lines = Lines(Format(pairs));
  ASSERT_EQ(lines.size(), 5u);
  // Bytes 6..45: 10 up to the boundary at 0x10, then 16, then 14.
  EXPECT_EQ(lines[1].substr(0, 9), ":0A000600");
  EXPECT_EQ(lines[1].substr(9, 4), "BC1A");
  EXPECT_EQ(lines[2].substr(0, 9), ":10001000");
  EXPECT_EQ(lines[3].substr(0, 9), ":0E002000");
  EXPECT_EQ(lines[4], ":00000001FF");
}

TEST(HexWriter, NothingToWriteGivesAFileThatOnlyOpensAndEnds) {
  EXPECT_EQ(Format({}), ":020000040000FA\r\n:00000001FF\r\n");
}

// A whole chip of random contents: every line is short, upper case, of type
// 00, 01 or 04, and quilmet's reader gives back exactly the words and bytes.
TEST(HexWriter, AWholeChipReadsBackThroughTheHexReader) {
  std::mt19937 random(7);
  std::vector<uint32_t> pairs;
  for (uint32_t a = 0x0003; a <= 0x1DFF; ++a) {
    pairs.push_back(a);
    pairs.push_back(random() % 4 == 0 ? 0x3FFF : random() & 0x3FFF);
  }
  for (uint32_t n = 0; n < 256; ++n) {
    pairs.push_back(0x1E00 + n);
    pairs.push_back(random() & 0xFF);
  }
  for (const bool skip_blank : {false, true}) {
    const std::string text = Format(pairs, skip_blank);
    for (const std::string& line : Lines(text)) {
      ASSERT_LE(line.size(), 255u);
      ASSERT_GE(line.size(), 11u);
      EXPECT_EQ(line.find_first_not_of(":0123456789ABCDEF"), std::string::npos) << line;
      const std::string type = line.substr(7, 2);
      EXPECT_TRUE(type == "00" || type == "01" || type == "04") << line;
    }
    testing::ScratchDir dir;
    const std::string path = dir.path() + "/chip.hex";
    ASSERT_TRUE(WriteTextFile(path.c_str(), text));
    ProgramWordList list;
    ASSERT_TRUE(ReadHexFile(list, path.c_str()));
    std::vector<int> words(0x2200, -1);
    uint16_t address = 0;
    uint16_t value = 0;
    list.Rewind();
    while (list.NextPair(address, value)) {
      ASSERT_LT(address, words.size());
      words[address] = value;
    }
    for (size_t k = 0; k < pairs.size(); k += 2) {
      const uint32_t a = pairs[k];
      const uint32_t v = pairs[k + 1];
      const bool program = a < 0x1E00;
      const size_t word = program ? a : 0x2100 + (a - 0x1E00);
      const bool blank = program ? v == 0x3FFF : v == 0xFF;
      if (skip_blank && blank) {
        EXPECT_EQ(words[word], -1) << "blank cell " << a << " written";
      } else {
        EXPECT_EQ(words[word], static_cast<int>(v)) << "cell " << a;
      }
    }
  }
}

TEST(HexWriter, AFileThatCannotBeCreatedIsReported) {
  testing::ScratchDir dir;
  const std::string path = dir.path() + "/missing/chip.hex";
  EXPECT_FALSE(WriteTextFile(path.c_str(), ":00000001FF\r\n"));
}

// A write that runs out of room (here: a file size limit, in a child process
// so the limit stays there) is reported and leaves no file cut short behind.
TEST(HexWriter, AWriteThatFailsPartWayLeavesNoFile) {
  testing::ScratchDir dir;
  const std::string path = dir.path() + "/chip.hex";
  const std::string text(64 * 1024, 'A');
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(WriteTextFile(path.c_str(), text) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was reported as done";
  struct stat info {};
  EXPECT_NE(stat(path.c_str(), &info), 0) << "a file of " << info.st_size << " bytes was left";
}

}  // namespace
}  // namespace quilmet
