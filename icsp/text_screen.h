// An 80 x 25 text screen with text windows, a cursor and 16 foreground colours,
// as brantok's status screen draws it. Characters are code page 437 bytes.
// Coordinates count from 1. Tests read it cell by cell; a renderer mirrors it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brantok {

struct ScreenCell {
  uint8_t ch = ' ';
  uint8_t colour = 7;  // foreground 0..15
};

// Told of every change so that a terminal can follow the model.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void CellChanged(int column, int row, const ScreenCell& cell) = 0;
  virtual void CursorMoved(int column, int row) = 0;  // absolute screen position
};

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  TextScreen();
  void SetObserver(ScreenObserver* observer) { observer_ = observer; }

  // Defines the text window (absolute columns and rows); cursor to its top-left.
  void Window(int left, int top, int right, int bottom);
  // Cursor, relative to the window (1, 1 is its top-left cell).
  void GotoXY(int column, int row);
  void TextColor(int colour);
  // Writes at the cursor, wrapping at the window's right edge and scrolling the
  // window up below its last row.
  void Write(std::string_view text);
  void WriteChar(uint8_t ch);
  void WriteNumber(long value);
  // Carriage return and line feed inside the window (scrolls below its last row).
  void LineEnd();
  // Fills the window with blanks (current colour) and homes the cursor.
  void ClearWindow();

  const ScreenCell& At(int column, int row) const;
  // The characters of one screen row (80 bytes, code page 437).
  std::string RowText(int row) const;
  int colour() const { return colour_; }
  int cursor_column() const { return cursor_column_; }  // absolute
  int cursor_row() const { return cursor_row_; }        // absolute

 private:
  void Put(uint8_t ch);
  void Scroll();
  void Notify(int column, int row);
  void NotifyCursor();

  ScreenCell cells_[kRows][kColumns];
  int left_ = 1, top_ = 1, right_ = kColumns, bottom_ = kRows;
  int cursor_column_ = 1, cursor_row_ = 1;
  int colour_ = 7;
  ScreenObserver* observer_ = nullptr;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // One key, without echo; blocks until a key comes.
  virtual int ReadKey() = 0;
};

}  // namespace brantok
