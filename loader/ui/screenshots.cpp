// quilmet-screenshots: renders the main window and the About window offscreen
// and saves them as PNG files. The main window shows the bundled examples
// opened, as after "otevřít PROG.", "otevřít DATA" and "otevřít výstup".
//
//   quilmet-screenshots <folder> [examples folder [font family]]
//   (writes <folder>/quilmet.png and <folder>/about.png; a font family, such as
//   "DejaVu Sans", shows the windows as a desktop without the usual font does)
#include <QApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include "link/bootloader_link.h"
#include "link/serial_channel.h"
#include "link/tick_clock.h"
#include "ui/about_window.h"
#include "ui/application.h"
#include "ui/main_window.h"
#include "ui/window_fonts.h"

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

// The window with a plain title bar drawn above it, so that the caption shows in
// the picture (offscreen windows have no frame of their own).
QPixmap GrabWithCaption(QWidget& window) {
  const QPixmap client = window.grab();
  constexpr int kBar = 24;
  constexpr int kBorder = 2;
  QPixmap framed(client.width() + 2 * kBorder, client.height() + kBar + kBorder);
  framed.fill(QColor(0x40, 0x40, 0x48));
  QPainter painter(&framed);
  QLinearGradient bar(0, 0, framed.width(), 0);
  bar.setColorAt(0.0, QColor(0x0A, 0x24, 0x6A));
  bar.setColorAt(1.0, QColor(0xA6, 0xCA, 0xF0));
  painter.fillRect(QRect(kBorder, kBorder, client.width(), kBar - kBorder), bar);
  int text_left = kBorder + 6;
  if (!window.windowIcon().isNull()) {
    painter.drawPixmap(text_left, kBorder + 2, window.windowIcon().pixmap(18, 18));
    text_left += 24;
  }
  QFont font = quilmet::WindowFont(12, true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(text_left, kBorder, client.width() - text_left - 24, kBar - kBorder),
                   Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
  painter.drawText(QRect(framed.width() - kBorder - 22, kBorder, 20, kBar - kBorder),
                   Qt::AlignCenter, QStringLiteral("\u00D7"));
  painter.drawPixmap(kBorder, kBar, client);
  painter.end();
  return framed;
}

// Answers "otevřít výstup" with a fixed name.
class FixedSaveDialog : public quilmet::SaveFileDialog {
 public:
  std::optional<QString> Execute(QWidget*, const QString&, const QString&) override {
    return QStringLiteral("read.dat");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  quilmet::QuilmetApplication application(argc, argv);
  if (argc > 3) quilmet::SetWindowFontFamilies({QString::fromLocal8Bit(argv[3])});
  const QDir folder(QDir::current().absoluteFilePath(argc > 1 ? QString::fromLocal8Bit(argv[1])
                                                              : QStringLiteral(".")));

  NoSerialChannel channel;
  quilmet::BootloaderLink link(channel, quilmet::ProcessTickClock());
  TForm1 main_window(link);
  TForm2 about_window;
  main_window.SetAboutWindow(&about_window);
  if (argc > 2 && QDir::setCurrent(QString::fromLocal8Bit(argv[2]))) {
    main_window.LoadProgramFile("blink.hex");
    main_window.State().ProgramPath.Set("blink.hex");
    main_window.LoadDataFile("sample.dat");
    main_window.State().DataPath.Set("sample.dat");
    FixedSaveDialog output_dialog;
    quilmet::SaveFileDialog* const real_dialog = main_window.SaveDialog1;
    main_window.SaveDialog1 = &output_dialog;
    main_window.Button11Click();
    main_window.SaveDialog1 = real_dialog;
  }
  main_window.show();
  about_window.ShowAbout();
  QApplication::processEvents();

  const bool saved =
      GrabWithCaption(main_window).save(folder.filePath(QStringLiteral("quilmet.png"))) &&
      GrabWithCaption(about_window).save(folder.filePath(QStringLiteral("about.png")));
  return saved ? 0 : 1;
}
