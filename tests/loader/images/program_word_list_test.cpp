#include "images/program_word_list.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quilmet {
namespace {

std::vector<std::pair<uint16_t, uint16_t>> Drain(ProgramWordList& list) {
  std::vector<std::pair<uint16_t, uint16_t>> pairs;
  uint16_t a = 0, v = 0;
  while (list.NextPair(a, v)) pairs.emplace_back(a, v);
  return pairs;
}

TEST(ProgramWordList, StartsEmptyAndNextPairLeavesOutputsAlone) {
  ProgramWordList list;
  EXPECT_EQ(list.SlotCount(), 0);
  uint16_t a = 0x1234, v = 0x5678;
  EXPECT_FALSE(list.NextPair(a, v));
  EXPECT_EQ(a, 0x1234);
  EXPECT_EQ(v, 0x5678);
}

TEST(ProgramWordList, HandsOutPairsInOrderAndRewindStartsOver) {
  ProgramWordList list;
  list.AppendPair(8, 0x3FFF);
  list.AppendPair(8, 0x0001);  // a repeated address is kept, in order
  list.AppendPair(0xFFFF, 0xFFFF);
  EXPECT_EQ(list.SlotCount(), 6);
  const std::vector<std::pair<uint16_t, uint16_t>> expected{
      {8, 0x3FFF}, {8, 0x0001}, {0xFFFF, 0xFFFF}};
  EXPECT_EQ(Drain(list), expected);
  EXPECT_TRUE(Drain(list).empty());
  list.Rewind();
  EXPECT_EQ(Drain(list), expected);
}

TEST(ProgramWordList, ClearEmptiesAndResetsReadPosition) {
  ProgramWordList list;
  list.AppendPair(1, 2);
  list.AppendPair(3, 4);
  uint16_t a, v;
  ASSERT_TRUE(list.NextPair(a, v));
  list.Clear();
  EXPECT_EQ(list.SlotCount(), 0);
  EXPECT_FALSE(list.NextPair(a, v));
  list.AppendPair(5, 6);
  ASSERT_TRUE(list.NextPair(a, v));
  EXPECT_EQ(a, 5);
  EXPECT_EQ(v, 6);
}

TEST(ProgramWordList, HoldsAtMost65536PairsAndDropsTheRest) {
  ProgramWordList list;
  for (uint32_t i = 0; i < 65536 + 10; ++i) {
    list.AppendPair(static_cast<uint16_t>(i), static_cast<uint16_t>(~i));
  }
  EXPECT_EQ(list.SlotCount(), ProgramWordList::kSlots);
  const auto pairs = Drain(list);
  ASSERT_EQ(pairs.size(), 65536u);
  EXPECT_EQ(pairs.back(), std::make_pair(uint16_t{0xFFFF}, uint16_t{0x0000}));
}

}  // namespace
}  // namespace quilmet
