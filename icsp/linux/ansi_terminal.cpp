#include "ansi_terminal.h"

#include <unistd.h>

#include <cerrno>

namespace brantok {

namespace {

constexpr size_t kFlushAbove = 8192;

}  // namespace

void FdTerminalOutput::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return;  // the terminal has gone; nothing sensible is left to do
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

std::string_view AnsiTerminal::Glyph(uint8_t ch) {
  switch (ch) {
    case 186:
      return "\u2551";  // ║
    case 187:
      return "\u2557";  // ╗
    case 188:
      return "\u255D";  // ╝
    case 200:
      return "\u255A";  // ╚
    case 201:
      return "\u2554";  // ╔
    case 205:
      return "\u2550";  // ═
    case 219:
      return "\u2588";  // █
    default:
      break;
  }
  static const std::string kAscii = [] {
    std::string all;
    for (int c = 0; c < 128; ++c) all.push_back(static_cast<char>(c));
    return all;
  }();
  if (ch >= 0x20 && ch < 0x7F) return std::string_view(kAscii).substr(ch, 1);
  return "?";
}

std::string AnsiTerminal::Foreground(int colour) {
  // PC colour order (blue, green, cyan, red, ...) to ANSI order (red, green, ...).
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  colour &= 0x0F;
  const int code = ((colour & 8) ? 90 : 30) + kAnsi[colour & 7];
  return "\x1b[" + std::to_string(code) + "m";
}

void AnsiTerminal::Begin() {
  // Terminals that do not clear in the current background colour still get
  // every cell painted black.
  buffer_ += kScreenColours;
  buffer_ += "\x1b[H\x1b[2J";
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    buffer_ += "\x1b[" + std::to_string(row) + ";1H";
    buffer_.append(TextScreen::kColumns, ' ');
  }
  buffer_ += "\x1b[H";
  column_ = row_ = 1;
  colour_ = 7;
  Flush();
}

void AnsiTerminal::End() {
  buffer_ += "\x1b[0m";
  colour_ = -1;
  Flush();
}

void AnsiTerminal::MoveTo(int column, int row) {
  if (column == column_ && row == row_) return;
  buffer_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
  column_ = column;
  row_ = row;
}

void AnsiTerminal::CellChanged(int column, int row, const ScreenCell& cell) {
  MoveTo(column, row);
  // A blank looks the same in every foreground colour.
  if (cell.ch != ' ' && cell.colour != colour_) {
    buffer_ += Foreground(cell.colour);
    colour_ = cell.colour;
  }
  buffer_ += Glyph(cell.ch);
  // After the last column terminals differ (pending wrap): position anew.
  if (++column_ > TextScreen::kColumns) column_ = row_ = -1;
  if (buffer_.size() > kFlushAbove) Flush();
}

void AnsiTerminal::CursorMoved(int column, int row) {
  MoveTo(column, row);
  Flush();
}

void AnsiTerminal::Flush() {
  if (buffer_.empty()) return;
  output_.Write(buffer_);
  buffer_.clear();
}

}  // namespace brantok
