// One whole session through the real window against the simulated bootloader.
#include <QAction>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "images/data_file.h"
#include "images/hex_reader.h"
#include "window_fixture.h"

namespace quilmet::testing {
namespace {

using SessionTest = WindowTest;

uint32_t Element(const std::string& bytes, size_t index) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<uint8_t>(bytes[index * 4 + static_cast<size_t>(i)]);
  }
  return value;
}

TEST_F(SessionTest, ConnectWriteProgramWithVerificationReadDataDisconnect) {
  open_dialog.answers.push_back(ExamplePath("blink.hex"));
  window->Button5Click();
  const QString output = folder.filePath(QStringLiteral("read.dat"));
  save_dialog.answers.push_back(output);
  window->Button11Click();
  window->CheckWriting1->trigger();
  ASSERT_TRUE(window->CheckWriting1->isChecked());

  Connect();
  ASSERT_TRUE(window->Button4->isEnabled());
  ClickAndWait(window->Button4);
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("připraveno"));
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(window->ProgressBar1->maximum(), 100);
  EXPECT_EQ(window->ProgressBar1->value(), 0);

  // Every word of the file from address 3 up is in the chip and was read back.
  ProgramWordList words;
  ASSERT_TRUE(ReadHexFile(words, QFile::encodeName(ExamplePath("blink.hex")).constData()));
  words.Rewind();
  uint16_t address = 0;
  uint16_t value = 0;
  int written = 0;
  while (words.NextPair(address, value)) {
    if (address < 3 || address >= 0x1E00) continue;
    EXPECT_EQ(board.flash_word(address), value) << address;
    ++written;
  }
  EXPECT_GT(written, 0);
  EXPECT_EQ(board.counters().word_writes, static_cast<uint64_t>(written));
  // The read-backs, and the call's look at the signature.
  EXPECT_EQ(board.counters().word_reads, static_cast<uint64_t>(written) + 1);

  // Read words 3..7 and EEPROM bytes 0..1 back into the output file.
  board.set_eeprom_byte(0, 0x51);
  board.set_eeprom_byte(1, 0x4C);
  window->Edit5->setText(QStringLiteral("3"));
  window->Edit5Change();
  window->Edit6->setText(QStringLiteral("7"));
  window->Edit6Change();
  ClickAndWait(window->Button10);
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("připraveno"));
  EXPECT_EQ(window->ProgressBar1->maximum(), 8191);
  std::string file = ReadBytes(output);
  ASSERT_EQ(file.size(), 4u + 5u * 8u);
  EXPECT_EQ(Element(file, 0), 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(Element(file, 1 + 2 * i), 3 + i);
    EXPECT_EQ(Element(file, 2 + 2 * i), board.flash_word(static_cast<int>(3 + i)));
  }

  window->Edit6->setText(QStringLiteral("7681"));  // 0x1E01
  window->Edit6Change();
  window->Edit5->setText(QStringLiteral("7680"));
  window->Edit5Change();
  ClickAndWait(window->Button10);
  file = ReadBytes(output);
  ASSERT_EQ(file.size(), 4u + 2u * 8u);
  EXPECT_EQ(Element(file, 1), 0x1E00u);
  EXPECT_EQ(Element(file, 2), 0x51u);
  EXPECT_EQ(Element(file, 4), 0x4Cu);

  ClickAndWait(window->Button2);
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("uzavřeno"));
  EXPECT_EQ(window->Button2->text(), QStringLiteral("volat zavaděč"));
  EXPECT_FALSE(board.channel().IsOpen());
  EXPECT_EQ(board.counters().quits, 1u);
}

TEST_F(SessionTest, DataWriteFromTheSampleFileReachesFlashAndEeprom) {
  open_dialog.answers.push_back(ExamplePath("sample.dat"));
  window->Button1Click();
  Connect();
  ClickAndWait(window->Button6);
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("připraveno"));
  EXPECT_EQ(board.flash_word(3), 0x2805);
  EXPECT_EQ(board.flash_word(0x10), 0x3FFF);
  EXPECT_EQ(board.eeprom_byte(0x00), 0x51);
  EXPECT_EQ(board.eeprom_byte(0xFF), 0xA5);
}

TEST_F(SessionTest, VerifyMismatchAsksAndCancelEndsTheWrite) {
  // Word 3 = 0x8000: the chip keeps 14 bits, so it never reads back equal.
  const QString path = WriteFile(QStringLiteral("high.hex"), ":02000600008078\n:00000001FF\n");
  open_dialog.answers.push_back(path);
  window->Button5Click();
  ASSERT_TRUE(window->State().ProgramLoaded.load());
  window->CheckWriting1->trigger();
  Connect();
  answers.push_back(QuestionAnswer::Retry);
  answers.push_back(QuestionAnswer::Cancel);
  ClickAndWait(window->Button4);
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0], " Chyba ověřování !! Chcete se pokusit pokračovat ? ");
  EXPECT_EQ(questions[1], " Chyba ověřování !! Chcete se pokusit pokračovat ? ");
  EXPECT_EQ(board.counters().word_writes, 2u);
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("připraveno"));
}

TEST_F(SessionTest, AutomaticRefreshWritesTheFileAsItIsNowOnDisk) {
  const QString path = WriteFile(QStringLiteral("p.hex"), ":020006003412B2\n:00000001FF\n");
  open_dialog.answers.push_back(path);
  window->Button5Click();
  ASSERT_TRUE(window->State().ProgramLoaded.load());
  window->AutomaticReadRefresh1->trigger();
  Connect();
  WriteFile(QStringLiteral("p.hex"), ":020006002103D4\n:00000001FF\n");
  ClickAndWait(window->Button4);
  EXPECT_EQ(board.flash_word(3), 0x0321);
}

}  // namespace
}  // namespace quilmet::testing

namespace quilmet::testing {
namespace {

// "Přenos po slovech" shows only while a bootloader that announced block
// transfers is called; ticked, the jobs keep to one word at a time.
TEST_F(SessionTest, WordByWordIsOfferedOnlyWhileABootloaderWithBlocksIsCalled) {
  EXPECT_FALSE(window->WordByWord1->isVisible());
  Connect();
  EXPECT_FALSE(window->WordByWord1->isVisible());  // the board announces nothing
  ClickAndWait(window->Button2);

  board.firmware().set_block_mode(true);
  board.Reset();
  Connect();
  EXPECT_TRUE(window->WordByWord1->isVisible());
  EXPECT_FALSE(window->WordByWord1->isChecked());
  open_dialog.answers.push_back(ExamplePath("blink.hex"));
  window->Button5Click();
  window->WordByWord1->trigger();
  EXPECT_TRUE(window->State().ForcePerWord.load());
  ClickAndWait(window->Button4);
  EXPECT_EQ(board.counters().block_commands, 0u);
  window->WordByWord1->trigger();
  EXPECT_FALSE(window->State().ForcePerWord.load());

  ClickAndWait(window->Button2);
  EXPECT_FALSE(window->WordByWord1->isVisible());
}

}  // namespace
}  // namespace quilmet::testing
