// The real serial backend under the real window: the simulated bootloader on a
// pseudo-terminal, typed into the port box as a device path, with the tick
// clock driven by the window's own timer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "bootloader/pty_bootloader.h"
#include "link/bootloader_link.h"
#include "link/posix_serial_channel.h"
#include "link/tick_clock.h"
#include "ui/main_window.h"
#include "window_fixture.h"

namespace quilmet::testing {
namespace {

void WaitForJob(TForm1& window) {
  QElapsedTimer guard;
  guard.start();
  while (window.Runner().JobRunning() || window.Runner().JobBusy()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_LT(guard.elapsed(), 30000) << "the job did not end";
  }
  QCoreApplication::processEvents();
}

TEST(PtySession, ConnectWriteReadAndDisconnectThroughAPseudoTerminal) {
  bootloader_sim::PtyBootloader simulator;
  ASSERT_TRUE(simulator.Start());
  PosixSerialChannel channel;
  BootloaderLink link(channel, ProcessTickClock());
  TForm1 window(link);
  ScriptedOpenDialog open_dialog;
  ScriptedSaveDialog save_dialog;
  window.OpenDialog1 = &open_dialog;
  window.SaveDialog1 = &save_dialog;
  window.View().SetQuestionAnswerer([](const std::string& text) -> std::optional<QuestionAnswer> {
    ADD_FAILURE() << "unexpected question: " << text;
    return QuestionAnswer::Cancel;
  });
  window.show();
  QTemporaryDir folder;

  open_dialog.answers.push_back(QStringLiteral(EXAMPLES_DIR "/blink.hex"));
  window.Button5Click();
  const QString output = folder.filePath(QStringLiteral("read.dat"));
  save_dialog.answers.push_back(output);
  window.Button11Click();
  window.CheckWriting1Click();

  window.ComboBox1->setEditText(QString::fromStdString(simulator.slave_path()));
  emit window.ComboBox1->lineEdit()->editingFinished();
  window.Button2->click();
  WaitForJob(window);
  ASSERT_EQ(window.Edit1->text(), QStringLiteral("připraveno"));

  window.Button4->click();
  WaitForJob(window);
  EXPECT_EQ(window.Edit1->text(), QStringLiteral("připraveno"));
  uint16_t word3 = 0;
  simulator.WithFirmware([&](bootloader_sim::BootloaderFirmware& f) { word3 = f.flash_word(3); });
  EXPECT_NE(word3, bootloader_sim::BootloaderFirmware::kErasedWord);

  window.Edit6->setText(QStringLiteral("5"));
  window.Edit6Change();
  window.Button10->click();
  WaitForJob(window);
  QFile file(output);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  ASSERT_EQ(bytes.size(), 4 + 6 * 8);
  const auto element = [&](int i) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[4 * i + 1])) << 8;
  };
  EXPECT_EQ(element(0), 6u);
  EXPECT_EQ(element(7), 3u);
  EXPECT_EQ(element(8), word3);

  window.Button2->click();
  WaitForJob(window);
  EXPECT_EQ(window.Edit1->text(), QStringLiteral("uzavřeno"));
  EXPECT_FALSE(channel.IsOpen());
}

}  // namespace
}  // namespace quilmet::testing
