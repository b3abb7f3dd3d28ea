// What the user's terminal receives for the text screen model.
#include "ansi_terminal.h"

#include <gtest/gtest.h>

#include <string>

#include "text_screen.h"

namespace brantok {
namespace {

class StringOutput : public TerminalOutput {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

TEST(AnsiTerminalTest, FrameAndBarCharactersBecomeUnicode) {
  struct Case {
    uint8_t cp437;
    const char* utf8;
  };
  for (const Case c :
       {Case{201, "╔"}, Case{205, "═"}, Case{187, "╗"}, Case{186, "║"}, Case{219, "█"},
        Case{200, "╚"}, Case{188, "╝"}, Case{'A', "A"}, Case{' ', " "}, Case{'~', "~"},
        Case{176, "?"}, Case{0x7F, "?"}, Case{0x07, "?"}, Case{0xFF, "?"}}) {
    EXPECT_EQ(AnsiTerminal::Glyph(c.cp437), c.utf8) << int(c.cp437);
  }
}

TEST(AnsiTerminalTest, PcColoursMapToAnsiForegrounds) {
  struct Case {
    int colour;
    const char* sgr;
  };
  for (const Case c :
       {Case{0, "\x1b[30m"}, Case{1, "\x1b[34m"}, Case{4, "\x1b[31m"}, Case{6, "\x1b[33m"},
        Case{7, "\x1b[37m"}, Case{8, "\x1b[90m"}, Case{10, "\x1b[92m"}, Case{11, "\x1b[96m"},
        Case{12, "\x1b[91m"}, Case{14, "\x1b[93m"}, Case{15, "\x1b[97m"}}) {
    EXPECT_EQ(AnsiTerminal::Foreground(c.colour), c.sgr) << c.colour;
  }
}

TEST(AnsiTerminalTest, MirrorsWritesWithPositionsAndColourChangesOnly) {
  StringOutput out;
  AnsiTerminal terminal(out);
  TextScreen screen;
  screen.SetObserver(&terminal);
  terminal.Begin();
  out.text.clear();

  screen.Window(41, 9, 80, 13);
  screen.TextColor(7);
  screen.WriteChar(186);
  screen.TextColor(14);
  screen.Write("\xDB\xDB ");
  screen.TextColor(7);
  screen.WriteChar(186);
  terminal.Flush();
  // One jump to the window, the glyphs in a row, a colour change only where a
  // visible character needs it.
  EXPECT_EQ(out.text, "\x1b[9;41H║\x1b[93m██ \x1b[37m║");
}

// Light text on black whatever the terminal's own colours: the background is
// set once, never reset while the screen is up, and every cell is painted.
TEST(AnsiTerminalTest, BeginPaintsTheWholeScreenBlackWithLightGreyText) {
  StringOutput out;
  AnsiTerminal terminal(out);
  terminal.Begin();
  EXPECT_EQ(out.text.rfind("\x1b[0;37;40m\x1b[H\x1b[2J", 0), 0u);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_NE(out.text.find("\x1b[" + std::to_string(row) + ";1H" + std::string(80, ' ')),
              std::string::npos)
        << row;
  }
  TextScreen screen;
  screen.SetObserver(&terminal);
  out.text.clear();
  for (int colour = 0; colour < 16; ++colour) {
    screen.TextColor(colour);
    screen.Write("x ");
  }
  screen.ClearWindow();
  terminal.Flush();
  // No sequence that would bring back the terminal's own background.
  for (const char* reset : {"\x1b[0m", "\x1b[49m", "\x1b[39m", "\x1b[m"}) {
    EXPECT_EQ(out.text.find(reset), std::string::npos) << reset;
  }
}

TEST(AnsiTerminalTest, TheTerminalCursorFollowsTheModelCursor) {
  StringOutput out;
  AnsiTerminal terminal(out);
  TextScreen screen;
  screen.SetObserver(&terminal);
  terminal.Begin();
  out.text.clear();
  screen.GotoXY(5, 3);
  EXPECT_EQ(out.text, "\x1b[3;5H");
  out.text.clear();
  screen.Write("ab");  // the terminal's cursor moved along: nothing more to say
  EXPECT_EQ(out.text, "ab");
  out.text.clear();
  screen.LineEnd();
  EXPECT_EQ(out.text, "\x1b[4;1H");
}

TEST(AnsiTerminalTest, WrapOfTheLastColumnIsPositionedExplicitly) {
  StringOutput out;
  AnsiTerminal terminal(out);
  TextScreen screen;
  screen.SetObserver(&terminal);
  terminal.Begin();
  screen.GotoXY(79, 1);
  out.text.clear();
  screen.Write("abc");
  EXPECT_EQ(out.text, "ab\x1b[2;1Hc");
}

TEST(AnsiTerminalTest, EndResetsTheAttributes) {
  StringOutput out;
  AnsiTerminal terminal(out);
  terminal.End();
  EXPECT_EQ(out.text, "\x1b[0m");
}

}  // namespace
}  // namespace brantok
