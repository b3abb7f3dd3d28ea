// The example files that demos and other tests rely on stay readable by
// quilmet's readers and hold what their README says.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "images/data_file.h"
#include "images/hex_reader.h"

namespace quilmet {
namespace {

const std::string kExamples = EXAMPLES_DIR;

std::vector<std::pair<uint16_t, uint16_t>> ReadPairs(const std::string& name, bool& ok) {
  ProgramWordList list;
  ok = ReadHexFile(list, (kExamples + "/" + name).c_str());
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  uint16_t a, v;
  while (list.NextPair(a, v)) pairs.emplace_back(a, v);
  return pairs;
}

TEST(Examples, BlinkStartsAtThreeAndStaysBelowTheLoader) {
  bool ok = false;
  const auto pairs = ReadPairs("blink.hex", ok);
  ASSERT_TRUE(ok);
  ASSERT_FALSE(pairs.empty());
  EXPECT_EQ(pairs.front().first, 3);
  for (const auto& [address, value] : pairs) {
    EXPECT_GE(address, 3);
    EXPECT_LT(address, 0x1E00);
    EXPECT_LE(value, 0x3FFF);  // 14-bit instructions
  }
}

TEST(Examples, SampleDataHoldsWordsAndEepromBytes) {
  DataFileImage image;
  ASSERT_TRUE(ReadDataFile(image, (kExamples + "/sample.dat").c_str()));
  const std::vector<uint32_t> expected{0x0003, 0x2805, 0x0004, 0x0009, 0x0005, 0x1683, 0x0010,
                                       0x3FFF, 0x1E00, 0x51,   0x1E01, 0x4C,   0x1EFF, 0xA5};
  EXPECT_EQ(std::vector<uint32_t>(image.elements.get(), image.elements.get() + image.element_count),
            expected);
}

}  // namespace
}  // namespace quilmet
