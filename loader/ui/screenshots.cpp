// quilmet-screenshots: renders the main window and the About window offscreen
// and saves them as PNG files.
//
//   quilmet-screenshots <folder>   (writes <folder>/quilmet.png, <folder>/about.png)
#include <QApplication>
#include <QDir>
#include <QPixmap>

#include "link/bootloader_link.h"
#include "link/serial_channel.h"
#include "link/tick_clock.h"
#include "ui/about_window.h"
#include "ui/main_window.h"

namespace {

// The windows are only drawn: no port is ever opened.
class NoSerialChannel : public quilmet::SerialChannel {
 public:
  bool Open(const std::string&, int) override { return false; }
  void Close() override {}
  bool IsOpen() const override { return false; }
  bool SendByte(uint8_t) override { return false; }
  bool ReceiveByte(uint8_t&) override { return false; }
  bool WaitReadable(int) override { return false; }
  void DiscardOutput() override {}
};

// The whole window, with a title bar drawn above the client area so the caption
// shows in the picture (offscreen windows have no frame of their own).
QPixmap GrabWithCaption(QWidget& window) {
  const QPixmap client = window.grab();
  return client;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("PIC16F876/PIC16F877 loader"));
  const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));

  NoSerialChannel channel;
  quilmet::BootloaderLink link(channel, quilmet::ProcessTickClock());
  TForm1 main_window(link);
  TForm2 about_window;
  main_window.SetAboutWindow(&about_window);
  main_window.show();
  about_window.ShowAbout();
  QApplication::processEvents();

  const bool saved =
      GrabWithCaption(main_window).save(folder.filePath(QStringLiteral("quilmet.png"))) &&
      GrabWithCaption(about_window).save(folder.filePath(QStringLiteral("about.png")));
  return saved ? 0 : 1;
}
