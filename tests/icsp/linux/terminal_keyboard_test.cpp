// Keys from a pipe standing in for the terminal: plain bytes, a lone Esc,
// escape sequences of special keys, and the end of input.
#include "terminal_keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace brantok {
namespace {

class TerminalKeyboardTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void CloseInput() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(TerminalKeyboardTest, ReadsKeysOneByOne) {
  TerminalKeyboard keys(fds_[0]);
  EXPECT_TRUE(keys.Begin());  // not a terminal: nothing to switch
  EXPECT_FALSE(keys.active());
  Type("2a\n");
  EXPECT_EQ(keys.ReadKey(), '2');
  EXPECT_EQ(keys.ReadKey(), 'a');
  EXPECT_EQ(keys.ReadKey(), '\n');
}

TEST_F(TerminalKeyboardTest, SpecialKeySequencesAreOneExtendedKey) {
  TerminalKeyboard keys(fds_[0]);
  for (const char* sequence : {"\x1b[A", "\x1bOP", "\x1b[15~", "\x1b[[A"}) {
    Type(std::string(sequence) + "x");
    EXPECT_EQ(keys.ReadKey(), TerminalKeyboard::kExtendedKey) << sequence + 1;
    EXPECT_EQ(keys.ReadKey(), 'x') << sequence + 1;
  }
  Type("\x1bx");  // Alt+x
  EXPECT_EQ(keys.ReadKey(), TerminalKeyboard::kExtendedKey);
}

TEST_F(TerminalKeyboardTest, LoneEscapeIsKey27) {
  TerminalKeyboard keys(fds_[0]);
  Type("\x1b");
  EXPECT_EQ(keys.ReadKey(), 27);
  Type("1");
  EXPECT_EQ(keys.ReadKey(), '1');
}

TEST_F(TerminalKeyboardTest, EndOfInputReadsAsEscape) {
  TerminalKeyboard keys(fds_[0]);
  Type("1");
  CloseInput();
  EXPECT_EQ(keys.ReadKey(), '1');
  EXPECT_EQ(keys.ReadKey(), 27);
  EXPECT_EQ(keys.ReadKey(), 27);
}

}  // namespace
}  // namespace brantok
