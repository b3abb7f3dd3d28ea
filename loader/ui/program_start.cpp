#include "ui/program_start.h"

#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QMessageLogContext>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "link/bootloader_link.h"
#include "link/posix_serial_channel.h"
#include "link/tick_clock.h"
#include "ui/about_window.h"
#include "ui/application.h"
#include "ui/main_window.h"

namespace {

constexpr char kHelp[] =
    "Usage: quilmet\n"
    "Writes program memory and data EEPROM of a PIC16F876/PIC16F877 through its\n"
    "bootloader over a serial port, and reads them back (a window program with a\n"
    "Czech interface; it needs a desktop session).\n"
    "\n"
    "Ports: COM1 is /dev/ttyS0, COM2 /dev/ttyS1, ... COM9 /dev/ttyS8. Another device\n"
    "is reached under a COM number through the environment, for example\n"
    "  QUILMET_COM2=/dev/ttyUSB0 quilmet\n"
    "or by typing its path into the \"COM port\" box.\n"
    "\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

// Starting without a window system: one line and exit code 1 instead of Qt's
// abort.
[[noreturn]] void ExitWithoutDisplay(const std::string& reason) {
  const std::string line = "quilmet: no display: " + reason + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  _exit(1);
}

bool Empty(const char* variable) {
  const char* value = std::getenv(variable);
  return value == nullptr || value[0] == '\0';
}

// A window system quilmet can be sure is missing: no platform chosen and no
// display named.
void CheckForDisplay(int argc, char** argv) {
  if (!Empty("QT_QPA_PLATFORM")) return;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return;
  }
  if (Empty("DISPLAY") && Empty("WAYLAND_DISPLAY")) {
    ExitWithoutDisplay(
        "DISPLAY and WAYLAND_DISPLAY are not set; quilmet is a window program and needs a desktop "
        "session");
  }
}

// Qt's messages while the window system is opened. A display that cannot be
// reached makes Qt end the process with a fatal message; that one becomes the
// line above, with Qt's own reason. After a good start the messages are passed
// on as Qt would have printed them.
struct HeldMessage {
  QtMsgType type;
  std::string category;
  std::string text;
};
std::mutex held_lock;
std::vector<HeldMessage> held_messages;

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  std::lock_guard<std::mutex> hold(held_lock);
  if (type != QtFatalMsg) {
    held_messages.push_back(
        {type, context.category ? context.category : "", text.trimmed().toStdString()});
    return;
  }
  std::string reason;
  for (const HeldMessage& message : held_messages) {
    if (message.type == QtWarningMsg || message.type == QtCriticalMsg) {
      if (!reason.empty()) reason += "; ";
      reason += message.text;
    }
  }
  if (reason.empty()) reason = text.section(QLatin1Char('\n'), 0, 0).toStdString();
  ExitWithoutDisplay(reason);
}

void PassOnStartMessages() {
  qInstallMessageHandler(nullptr);
  std::lock_guard<std::mutex> hold(held_lock);
  for (const HeldMessage& message : held_messages) {
    const char* category = message.category.empty() ? "default" : message.category.c_str();
    const QMessageLogger logger(nullptr, 0, nullptr, category);
    switch (message.type) {
      case QtDebugMsg:
        logger.debug("%s", message.text.c_str());
        break;
      case QtInfoMsg:
        logger.info("%s", message.text.c_str());
        break;
      case QtCriticalMsg:
        logger.critical("%s", message.text.c_str());
        break;
      default:
        logger.warning("%s", message.text.c_str());
        break;
    }
  }
  held_messages.clear();
}

int RunProgram(quilmet::QuilmetApplication& application, const quilmet::StartObserver& observer) {
  quilmet::PosixSerialChannel channel;
  quilmet::BootloaderLink link(channel, quilmet::ProcessTickClock());

  TForm1 main_window(link);
  Form1 = &main_window;
  TForm2 about_window;
  Form2 = &about_window;
  main_window.SetAboutWindow(&about_window);
  if (observer.windows_made) observer.windows_made(main_window);
  main_window.show();
  if (observer.shown) observer.shown();

  application.exec();
  Form2 = nullptr;
  Form1 = nullptr;
  return 0;
}

}  // namespace

namespace quilmet {

int RunQuilmet(int argc, char** argv, const StartObserver& observer) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs("quilmet " QUILMET_VERSION "\n", stdout);
      return 0;
    }
  }
  CheckForDisplay(argc, argv);
  qInstallMessageHandler(HoldStartMessage);
  quilmet::QuilmetApplication application(argc, argv);
  PassOnStartMessages();
  if (observer.application_made) observer.application_made();
  // An exception that escapes the start or the event loop is shown; the program
  // still ends with 0.
  try {
    RunProgram(application, observer);
  } catch (const std::exception& error) {
    quilmet::ShowExceptionBox(QString::fromLocal8Bit(error.what()));
  } catch (...) {
    quilmet::ShowExceptionBox(QStringLiteral("Unknown exception"));
  }
  return 0;
}

}  // namespace quilmet
