// The text screen model: windows, wrapping, scrolling inside a window, clear,
// colours, and what the observer is told.
#include "text_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace brantok {
namespace {

std::string Cells(const TextScreen& screen, int row, int from, int to) {
  return screen.RowText(row).substr(static_cast<size_t>(from - 1),
                                    static_cast<size_t>(to - from + 1));
}

TEST(TextScreenTest, StartsBlankInLightGreyWithTheCursorHome) {
  TextScreen screen;
  EXPECT_EQ(screen.RowText(1), std::string(80, ' '));
  EXPECT_EQ(screen.RowText(25), std::string(80, ' '));
  EXPECT_EQ(screen.At(80, 25).colour, 7);
  EXPECT_EQ(screen.colour(), 7);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 1);
}

struct WriteCase {
  const char* name;
  int left, top, right, bottom;
  std::string text;
  int end_column, end_row;        // absolute cursor after the write
  std::vector<std::string> rows;  // window rows top..bottom, window columns only
};

void PrintTo(const WriteCase& c, std::ostream* out) {
  *out << c.name;
}

class TextScreenWriteTest : public testing::TestWithParam<WriteCase> {};

TEST_P(TextScreenWriteTest, WrapsAndScrollsInsideTheWindow) {
  const WriteCase& c = GetParam();
  TextScreen screen;
  // Marks outside the window show that nothing leaks out of it.
  screen.Write(std::string(80, '#'));
  screen.Window(c.left, c.top, c.right, c.bottom);
  screen.ClearWindow();
  screen.Write(c.text);
  EXPECT_EQ(screen.cursor_column(), c.end_column);
  EXPECT_EQ(screen.cursor_row(), c.end_row);
  for (size_t i = 0; i < c.rows.size(); ++i) {
    EXPECT_EQ(Cells(screen, c.top + static_cast<int>(i), c.left, c.right), c.rows[i])
        << "row " << i;
  }
  if (c.top > 1) {
    EXPECT_EQ(screen.RowText(1), std::string(80, '#'));
  }
  if (c.left > 1) {
    EXPECT_EQ(screen.At(c.left - 1, c.top).ch, ' ');
  }
  if (c.right < 80) {
    EXPECT_EQ(screen.At(c.right + 1, c.top).ch, ' ');
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextScreenWriteTest,
    testing::Values(WriteCase{"fits", 3, 2, 6, 4, "ab", 5, 2, {"ab  ", "    ", "    "}},
                    // Writing the last cell of a row moves the cursor to the next row's start.
                    WriteCase{"fills_row", 3, 2, 6, 4, "abcd", 3, 3, {"abcd", "    ", "    "}},
                    WriteCase{"wraps", 3, 2, 6, 4, "abcdef", 5, 3, {"abcd", "ef  ", "    "}},
                    // Filling the last row scrolls the window at once.
                    WriteCase{
                        "scrolls_after_last_cell", 3, 2, 6, 3, "abcdefgh", 3, 3, {"efgh", "    "}},
                    WriteCase{"scrolls_twice", 3, 2, 6, 3, "abcdefghijkl", 3, 3, {"ijkl", "    "}},
                    WriteCase{"one_row_window",
                              1,
                              5,
                              80,
                              5,
                              std::string(80, 'x') + "yz",
                              3,
                              5,
                              {"yz" + std::string(78, ' ')}},
                    // CR and LF move the cursor like a console's.
                    WriteCase{"cr_lf", 3, 2, 6, 4, "ab\r\ncd", 5, 3, {"ab  ", "cd  ", "    "}}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(TextScreenTest, LineEndScrollsBelowTheLastRowOfTheWindowOnly) {
  TextScreen screen;
  screen.Window(1, 20, 80, 24);
  for (int i = 0; i < 6; ++i) {
    screen.Write("line");
    screen.WriteNumber(i);
    screen.LineEnd();
  }
  EXPECT_EQ(Cells(screen, 20, 1, 5), "line2");
  EXPECT_EQ(Cells(screen, 23, 1, 5), "line5");
  EXPECT_EQ(Cells(screen, 24, 1, 5), "     ");
  EXPECT_EQ(screen.RowText(19), std::string(80, ' '));
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 24);
}

TEST(TextScreenTest, ProgressBoxRowsEndOnTheFourthRowOfAFiveRowWindow) {
  TextScreen screen;
  screen.Window(41, 9, 80, 13);
  const std::string top = "\xC9" + std::string(38, '\xCD') + "\xBB";
  screen.Write(top);
  screen.Write("\xBA" + std::string(38, '\xDB') + "\xBA");
  screen.Write("\xC8" + std::string(38, '\xCD') + "\xBC");
  EXPECT_EQ(screen.cursor_column(), 41);
  EXPECT_EQ(screen.cursor_row(), 12);
  EXPECT_EQ(Cells(screen, 9, 41, 80), top);
  EXPECT_EQ(screen.At(40, 9).ch, ' ');
}

TEST(TextScreenTest, ClearWindowBlanksOnlyTheWindowInTheCurrentColour) {
  TextScreen screen;
  for (int row = 0; row < 25; ++row) screen.Write(std::string(80, '*'));
  screen.Window(2, 10, 40, 16);
  screen.TextColor(12);
  screen.ClearWindow();
  EXPECT_EQ(screen.At(2, 10).ch, ' ');
  EXPECT_EQ(screen.At(2, 10).colour, 12);
  EXPECT_EQ(screen.At(40, 16).ch, ' ');
  EXPECT_EQ(screen.At(1, 10).ch, '*');
  EXPECT_EQ(screen.At(41, 16).ch, '*');
  EXPECT_EQ(screen.At(2, 9).ch, '*');
  EXPECT_EQ(screen.At(2, 17).ch, '*');
  EXPECT_EQ(screen.cursor_column(), 2);
  EXPECT_EQ(screen.cursor_row(), 10);
}

TEST(TextScreenTest, ColoursApplyToLaterWritesAndStayInRange) {
  struct Case {
    int set, kept;
  };
  for (const Case c : {Case{0, 0}, Case{7, 7}, Case{10, 10}, Case{15, 15}, Case{16 + 14, 14}}) {
    TextScreen screen;
    screen.Write("a");
    screen.TextColor(c.set);
    screen.Write("b");
    EXPECT_EQ(screen.At(1, 1).colour, 7);
    EXPECT_EQ(screen.At(2, 1).colour, c.kept) << c.set;
    EXPECT_EQ(screen.colour(), c.kept);
  }
}

TEST(TextScreenTest, GotoXYIsRelativeToTheWindowAndIgnoresPositionsOutsideIt) {
  TextScreen screen;
  screen.Window(10, 5, 20, 8);
  screen.GotoXY(3, 2);
  EXPECT_EQ(screen.cursor_column(), 12);
  EXPECT_EQ(screen.cursor_row(), 6);
  screen.GotoXY(12, 1);  // beyond the right edge
  screen.GotoXY(1, 0);
  EXPECT_EQ(screen.cursor_column(), 12);
  EXPECT_EQ(screen.cursor_row(), 6);
}

TEST(TextScreenTest, InvalidWindowsAreIgnored) {
  TextScreen screen;
  screen.Window(5, 5, 10, 10);
  for (auto [l, t, r, b] :
       {std::array{0, 1, 80, 25}, std::array{1, 1, 81, 25}, std::array{10, 1, 9, 25},
        std::array{1, 5, 80, 4}, std::array{1, 1, 80, 26}}) {
    screen.Window(l, t, r, b);
  }
  screen.ClearWindow();
  screen.Write(std::string(6, 'x'));
  EXPECT_EQ(Cells(screen, 5, 5, 10), "xxxxxx");
  EXPECT_EQ(screen.cursor_column(), 5);
  EXPECT_EQ(screen.cursor_row(), 6);
}

TEST(TextScreenTest, NumbersAreDecimalWithoutPadding) {
  TextScreen screen;
  screen.WriteNumber(0);
  screen.Write(" ");
  screen.WriteNumber(-42);
  screen.Write(" ");
  screen.WriteNumber(399400);
  EXPECT_EQ(Cells(screen, 1, 1, 13), "0 -42 399400 ");
}

TEST(TextScreenTest, OutOfRangeReadsAreBlank) {
  TextScreen screen;
  screen.Write("x");
  EXPECT_EQ(screen.At(0, 1).ch, ' ');
  EXPECT_EQ(screen.At(81, 1).ch, ' ');
  EXPECT_EQ(screen.At(1, 26).ch, ' ');
  EXPECT_TRUE(screen.RowText(0).empty());
  EXPECT_TRUE(screen.RowText(26).empty());
}

class RecordingObserver : public ScreenObserver {
 public:
  void CellChanged(int column, int row, const ScreenCell& cell) override {
    cells.push_back({column, row, cell.ch, cell.colour});
  }
  void CursorMoved(int column, int row) override { cursor = {column, row}; }

  struct Change {
    int column, row;
    uint8_t ch, colour;
    bool operator==(const Change&) const = default;
  };
  std::vector<Change> cells;
  std::pair<int, int> cursor{0, 0};
};

TEST(TextScreenTest, ObserverSeesEveryChangedCellAndTheFinalCursor) {
  TextScreen screen;
  RecordingObserver observer;
  screen.SetObserver(&observer);
  screen.Window(1, 1, 3, 2);
  screen.TextColor(14);
  screen.Write("abcd");
  using C = RecordingObserver::Change;
  EXPECT_EQ(observer.cells,
            (std::vector<C>{{1, 1, 'a', 14}, {2, 1, 'b', 14}, {3, 1, 'c', 14}, {1, 2, 'd', 14}}));
  EXPECT_EQ(observer.cursor, (std::pair<int, int>{2, 2}));

  // A scroll repaints the whole window.
  observer.cells.clear();
  screen.Write("ef");
  ASSERT_EQ(observer.cells.size(), 2u + 6u);
  EXPECT_EQ(observer.cells[2], (C{1, 1, 'd', 14}));
  EXPECT_EQ(observer.cells[7], (C{3, 2, ' ', 14}));
  EXPECT_EQ(observer.cursor, (std::pair<int, int>{1, 2}));
}

}  // namespace
}  // namespace brantok
