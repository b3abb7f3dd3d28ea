// The window's program write with our firmware recognised (the model as the
// new firmware): the program's words 0-3 go into the slot, a HEX file the
// loader cannot write is refused with a message box and nothing is sent, and
// what a write left out is said once after the job.
#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>

#include "support/hex_text.h"
#include "window_fixture.h"

namespace quilmet::testing {
namespace {

using Generation = bootloader_sim::BootloaderFirmware::Generation;

class FirmwareWindowTest : public WindowTest {
 protected:
  void LoadHex(const std::vector<std::pair<uint32_t, uint16_t>>& words) {
    open_dialog.answers.push_back(WriteFile("prog.hex", test_support::HexFileText(words)));
    window->Button5Click();
    ASSERT_TRUE(window->State().ProgramLoaded.load());
  }
};

TEST_F(FirmwareWindowTest, TheResetWordsGoToTheSlotAndWhatWasLeftOutIsSaidOnce) {
  board.firmware().set_generation(Generation::kZavadec);
  // BCF PCLATH,3 / BCF PCLATH,4 / GOTO 0x0010 at 0, code at 0x10, XT and the
  // watchdog in the configuration word, one EEPROM byte.
  LoadHex({{0x0000, 0x118A},
           {0x0001, 0x120A},
           {0x0002, 0x2810},
           {0x0010, 0x0064},
           {0x2007, 0x3F75},
           {0x2100, 0x0042}});
  window->CheckWriting1->trigger();
  Connect();
  ClickAndWait(window->Button4);
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("připraveno"));
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(board.firmware().reset_word(0), 0x118A);
  EXPECT_EQ(board.firmware().reset_word(2), 0x2810);
  EXPECT_EQ(board.flash_word(0x0010), 0x0064);
  // The window writes no EEPROM from a HEX file, and says so.
  EXPECT_EQ(board.eeprom_byte(0), 0xFF);
  QCoreApplication::processEvents();
  const std::vector<std::string>& messages = window->View().shown_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("1 bajtů EEPROM"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("oscilátor XT"), std::string::npos) << messages[0];
}

TEST_F(FirmwareWindowTest, AFileWithWordsInTheFirmwaresAreaIsRefusedAndNothingIsSent) {
  LoadHex({{0x0004, 0x0001}, {0x1E00, 0x0002}, {0x1FFF, 0x0003}});
  Connect();
  board.ClearLogs();
  ClickAndWait(window->Button4);
  EXPECT_TRUE(board.host_log().empty());
  EXPECT_EQ(window->Edit1->text(), QStringLiteral("připraveno"));  // from the call
  QCoreApplication::processEvents();
  const std::vector<std::string>& messages = window->View().shown_messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("0x1E00, 0x1FFF"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("nebyl zapsán"), std::string::npos) << messages[0];
}

}  // namespace
}  // namespace quilmet::testing
