// quilmet: the PIC16F876/PIC16F877 bootloader loader.
#include <QApplication>
#include <exception>

#include "link/bootloader_link.h"
#include "link/posix_serial_channel.h"
#include "link/tick_clock.h"
#include "ui/about_window.h"
#include "ui/application.h"
#include "ui/chip_picture.h"
#include "ui/main_window.h"

namespace {

int RunProgram(quilmet::QuilmetApplication& application) {
  QApplication::setApplicationName(QStringLiteral("quilmet"));
  QApplication::setApplicationDisplayName(QStringLiteral("PIC16F876/PIC16F877 loader"));
  QApplication::setWindowIcon(quilmet::MakeWindowIcon());

  quilmet::PosixSerialChannel channel;
  quilmet::BootloaderLink link(channel, quilmet::ProcessTickClock());

  TForm1 main_window(link);
  Form1 = &main_window;
  TForm2 about_window;
  Form2 = &about_window;
  main_window.SetAboutWindow(&about_window);
  main_window.show();

  application.exec();
  Form2 = nullptr;
  Form1 = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  quilmet::QuilmetApplication application(argc, argv);
  // An exception that escapes the start or the event loop is shown; the program
  // still ends with 0.
  try {
    RunProgram(application);
  } catch (const std::exception& error) {
    quilmet::ShowExceptionBox(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    quilmet::ShowExceptionBox(QStringLiteral("Unknown exception"));
  }
  return 0;
}
