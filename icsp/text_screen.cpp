// The text screen model: cells, one text window, a cursor and a current colour.
// Writes behave like a PC text console: the cursor wraps at the window's right
// edge and the window scrolls up when the cursor leaves its last row.
#include "text_screen.h"

#include <string>

namespace brantok {

namespace {

bool InRange(int value, int low, int high) {
  return value >= low && value <= high;
}

}  // namespace

TextScreen::TextScreen() = default;

void TextScreen::Window(int left, int top, int right, int bottom) {
  // A window that does not fit on the screen or is inverted is ignored, as a
  // console does, so that later writes stay on the screen.
  if (!InRange(left, 1, kColumns) || !InRange(right, left, kColumns) || !InRange(top, 1, kRows) ||
      !InRange(bottom, top, kRows)) {
    return;
  }
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  cursor_column_ = left_;
  cursor_row_ = top_;
  NotifyCursor();
}

void TextScreen::GotoXY(int column, int row) {
  // Positions outside the window are ignored.
  if (!InRange(column, 1, right_ - left_ + 1) || !InRange(row, 1, bottom_ - top_ + 1)) return;
  cursor_column_ = left_ + column - 1;
  cursor_row_ = top_ + row - 1;
  NotifyCursor();
}

void TextScreen::TextColor(int colour) {
  colour_ = colour & 0x0F;
}

void TextScreen::Write(std::string_view text) {
  for (char c : text) Put(static_cast<uint8_t>(c));
  NotifyCursor();
}

void TextScreen::WriteChar(uint8_t ch) {
  Put(ch);
  NotifyCursor();
}

void TextScreen::WriteNumber(long value) {
  Write(std::to_string(value));
}

void TextScreen::LineEnd() {
  Put('\r');
  Put('\n');
  NotifyCursor();
}

void TextScreen::ClearWindow() {
  for (int row = top_; row <= bottom_; ++row) {
    for (int column = left_; column <= right_; ++column) {
      cells_[row - 1][column - 1] = ScreenCell{' ', static_cast<uint8_t>(colour_)};
      Notify(column, row);
    }
  }
  cursor_column_ = left_;
  cursor_row_ = top_;
  NotifyCursor();
}

const ScreenCell& TextScreen::At(int column, int row) const {
  static const ScreenCell kOutside{};
  if (!InRange(column, 1, kColumns) || !InRange(row, 1, kRows)) return kOutside;
  return cells_[row - 1][column - 1];
}

std::string TextScreen::RowText(int row) const {
  std::string text;
  if (!InRange(row, 1, kRows)) return text;
  text.reserve(kColumns);
  for (int column = 1; column <= kColumns; ++column) {
    text.push_back(static_cast<char>(cells_[row - 1][column - 1].ch));
  }
  return text;
}

// Carriage return and line feed move the cursor as on a console; every other
// byte is a character cell.
void TextScreen::Put(uint8_t ch) {
  if (ch == '\r') {
    cursor_column_ = left_;
    return;
  }
  if (ch == '\n') {
    if (cursor_row_ >= bottom_) {
      Scroll();
    } else {
      ++cursor_row_;
    }
    return;
  }
  cells_[cursor_row_ - 1][cursor_column_ - 1] = ScreenCell{ch, static_cast<uint8_t>(colour_)};
  Notify(cursor_column_, cursor_row_);
  if (++cursor_column_ > right_) {
    cursor_column_ = left_;
    if (cursor_row_ >= bottom_) {
      Scroll();
    } else {
      ++cursor_row_;
    }
  }
}

// Moves the window's rows up by one; the freed bottom row is blank in the
// current colour. The cursor stays on the bottom row.
void TextScreen::Scroll() {
  for (int row = top_; row < bottom_; ++row) {
    for (int column = left_; column <= right_; ++column) {
      cells_[row - 1][column - 1] = cells_[row][column - 1];
      Notify(column, row);
    }
  }
  for (int column = left_; column <= right_; ++column) {
    cells_[bottom_ - 1][column - 1] = ScreenCell{' ', static_cast<uint8_t>(colour_)};
    Notify(column, bottom_);
  }
  cursor_row_ = bottom_;
}

void TextScreen::Notify(int column, int row) {
  if (observer_ != nullptr) observer_->CellChanged(column, row, cells_[row - 1][column - 1]);
}

void TextScreen::NotifyCursor() {
  if (observer_ != nullptr) observer_->CursorMoved(cursor_column_, cursor_row_);
}

}  // namespace brantok
