// The status screen of a programming run: progress boxes, the stage panel and
// the closing blocks, read cell by cell with their colours.
#include <gtest/gtest.h>

#include "icsp_fakes.h"
#include "programming_sequence.h"

namespace brantok_test {
namespace {

using brantok::TextScreen;

TEST(IsMultiple, WholeMultiplesOnly) {
  EXPECT_TRUE(brantok::IsMultiple(32, 32));
  EXPECT_TRUE(brantok::IsMultiple(0, 16));
  EXPECT_TRUE(brantok::IsMultiple(8192, 32));
  EXPECT_FALSE(brantok::IsMultiple(31, 32));
  EXPECT_FALSE(brantok::IsMultiple(33, 32));
  EXPECT_FALSE(brantok::IsMultiple(5, 0));
}

struct BoxCase {
  int x, y, width, percent, colour, fill;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << "x" << c.x << "_y" << c.y << "_width" << c.width << "_percent" << c.percent << "_colour"
      << c.colour;
}

class ProgressBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ProgressBoxTest, DrawsFrameAndFill) {
  const BoxCase& c = GetParam();
  TextScreen screen;
  brantok::ProgressBox(screen, c.x, c.y, c.width, c.percent, c.colour);
  const int left = c.x, right = c.x + c.width + 1;
  for (int column = left; column <= right; ++column) {
    const bool edge_left = column == left, edge_right = column == right;
    const uint8_t top = edge_left ? 201 : edge_right ? 187 : 205;
    const uint8_t bottom = edge_left ? 200 : edge_right ? 188 : 205;
    EXPECT_EQ(screen.At(column, c.y).ch, top) << column;
    EXPECT_EQ(screen.At(column, c.y).colour, 7) << column;
    EXPECT_EQ(screen.At(column, c.y + 2).ch, bottom) << column;
    EXPECT_EQ(screen.At(column, c.y + 2).colour, 7) << column;
    const brantok::ScreenCell& middle = screen.At(column, c.y + 1);
    if (edge_left || edge_right) {
      EXPECT_EQ(middle.ch, 186) << column;
      EXPECT_EQ(middle.colour, 7) << column;
    } else {
      const bool filled = column - left <= c.fill;
      EXPECT_EQ(middle.ch, filled ? 219 : ' ') << column;
      EXPECT_EQ(middle.colour, c.colour) << column;
    }
  }
  // Nothing outside the three rows; the cursor rests on the fourth, unscrolled.
  EXPECT_EQ(Trimmed(screen, c.y + 3), "");
  EXPECT_EQ(screen.cursor_row(), c.y + 3);
  if (c.y > 1) {
    EXPECT_EQ(Trimmed(screen, c.y - 1), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fills, ProgressBoxTest,
    ::testing::Values(BoxCase{1, 2, 78, 33, 14, 25}, BoxCase{41, 13, 38, 50, 10, 19},
                      BoxCase{1, 5, 78, 0, 10, 0}, BoxCase{41, 9, 38, 100, 14, 38},
                      BoxCase{1, 2, 78, 1, 14, 0}, BoxCase{1, 2, 78, 3, 14, 2}));

const char* const kLabels[] = {
    "Zapis do FLASH   :   ", "Overovani FLASH  :   ", "ID a configurace :   ",
    "zapis do EEPROM  :   ", "overovani EEPROM :   "};

void ExpectMarks(const TextScreen& screen, int done) {
  for (int k = 0; k < 5; ++k) {
    const std::string expected =
        std::string(kLabels[k]) + (done > k ? "HOTOVO    " : "ceka se     ");
    EXPECT_EQ(Cells(screen, 10 + k, 2, 1 + static_cast<int>(expected.size())), expected) << k;
    EXPECT_EQ(screen.At(2, 10 + k).colour, 15);
  }
}

TEST(StagePanel, MarksFollowTheStageCountInScreenOrder) {
  for (int stage = 0; stage <= 4; ++stage) {
    TextScreen screen;
    brantok::StagePanel(screen, 10, stage);
    ExpectMarks(screen, stage);
    EXPECT_EQ(Trimmed(screen, 20), "") << stage;
    EXPECT_EQ(screen.colour(), 7);
  }
}

TEST(StagePanel, StageFiveAddsTheSuccessBlock) {
  TextScreen screen;
  brantok::StagePanel(screen, 10, 5);
  ExpectMarks(screen, 5);
  EXPECT_EQ(Trimmed(screen, 20), "                    MIKRORADIC JE NAPROGRAMOVAN A PRIPRAVEN.");
  EXPECT_EQ(Trimmed(screen, 21),
            "               Poznamaka : pred jeho spustenim odpojte ICSP modul.");
  EXPECT_EQ(screen.At(21, 20).colour, 11);
  EXPECT_EQ(screen.At(16, 21).colour, 11);
  EXPECT_EQ(screen.colour(), 7);
}

TEST(StagePanel, FailureKeepsTheMarksAndShowsTheErrorBlock) {
  TextScreen screen;
  brantok::StagePanel(screen, 10, 1);
  brantok::StagePanel(screen, 10, -1);
  ExpectMarks(screen, 1);
  const char* const block[] = {
      "                       !!! NASTALA CHYBA V PROGRAMOVANI !!!",
      "      Zrejme neni kvalitni spojeni, v horsim pripade je opotrebovana pamet",
      "         mikroradice. Ujistete se, ze je vse spravne pripojeno a zapnuto",
      "                   a pokuste se znovu zahajit programovani...",
  };
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Trimmed(screen, 20 + i), block[i]);
    const size_t first = std::string(block[i]).find_first_not_of(' ');
    EXPECT_EQ(screen.At(static_cast<int>(first) + 1, 20 + i).colour, 12);
  }
  EXPECT_EQ(Trimmed(screen, 24), "");
  EXPECT_EQ(screen.colour(), 7);
}

// A run without a chip behind the lines (the ID read before the erase gave 0)
// and an image with no present cell: every loop walks its addresses, nothing
// is verified, success.
TEST(ProgramChip, EmptyImageSucceedsWithoutAChip) {
  Recorder rec;
  brantok::IcspLines lines{rec, rec, brantok::Timing{1, 17, 21}};
  brantok::MemoryImage image;
  TextScreen screen;
  ScriptedKeyboard keys(&screen);
  EXPECT_TRUE(brantok::ProgramChip(lines, 0x2F8, image, screen, keys, 0));
  EXPECT_EQ(keys.reads, 1);
  EXPECT_EQ(Trimmed(screen, 1),
            "                       mikroradic: neidentifikovany s ID cislem:0");
  ExpectMarks(screen, 5);
  EXPECT_EQ(Trimmed(screen, 20), "                    MIKRORADIC JE NAPROGRAMOVAN A PRIPRAVEN.");
  for (int row : {3, 6, 10, 14}) {
    const int left = row < 10 ? 2 : 42;
    const int right = 79;
    EXPECT_EQ(screen.At(left, row).ch, 219) << row;
    EXPECT_EQ(screen.At(right, row).ch, 219) << row;
  }
  // The run ends with the lines off, no data read back.
  ASSERT_GE(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[rec.events.size() - 2], Write(0x2FB, 0x03));
  EXPECT_EQ(rec.events.back(), Write(0x2FC, 0x00));
  EXPECT_EQ(rec.CountReads(), 0);    // nothing read back
  EXPECT_EQ(rec.CountWaits(17), 0);  // no programming cycle
}

}  // namespace
}  // namespace brantok_test
