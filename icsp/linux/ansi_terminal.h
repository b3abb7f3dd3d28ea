// Mirrors brantok's text screen model onto the user's terminal with ANSI
// sequences: cursor positioning and the 16 foreground colours. Code page 437
// frame and bar characters are shown as their Unicode forms (UTF-8); other
// bytes above ASCII show as '?'. As on the PC, the text is light on black
// whatever the terminal's own colours: the background is set to black for the
// whole session and every cell of the screen is painted once at the start, so
// a terminal with a light background shows the same picture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text_screen.h"

namespace brantok {

// Where the escape sequences go.
class TerminalOutput {
 public:
  virtual ~TerminalOutput() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Writes to a file descriptor (standard output), completing partial writes.
class FdTerminalOutput : public TerminalOutput {
 public:
  explicit FdTerminalOutput(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override;

 private:
  int fd_;
};

class AnsiTerminal : public ScreenObserver {
 public:
  explicit AnsiTerminal(TerminalOutput& output) : output_(output) {}
  ~AnsiTerminal() override { Flush(); }

  // Clears the terminal to black and homes its cursor, matching a blank model.
  void Begin();
  // Resets the attributes and leaves the cursor where the model has it, so
  // that what the program wrote stays readable after it ends.
  void End();

  void CellChanged(int column, int row, const ScreenCell& cell) override;
  void CursorMoved(int column, int row) override;
  void Flush();

  // The UTF-8 form of a code page 437 byte.
  static std::string_view Glyph(uint8_t ch);
  // The SGR sequence for a foreground colour 0..15.
  static std::string Foreground(int colour);
  // Attributes reset, light grey on black.
  static constexpr std::string_view kScreenColours = "\x1b[0;37;40m";

 private:
  void MoveTo(int column, int row);

  TerminalOutput& output_;
  std::string buffer_;
  int column_ = -1, row_ = -1;  // the terminal's cursor, -1 when unknown
  int colour_ = -1;             // the terminal's current foreground
};

}  // namespace brantok
