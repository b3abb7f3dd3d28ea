#include "linux_uart_registers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace brantok {

namespace {

constexpr uint16_t kBases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};  // COM1..COM4
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kLcrBreak = 0x40;

std::string ErrnoText(int error) {
  return std::strerror(error);
}

std::string PortName(const std::string& device, uint16_t base) {
  return device + " (COM" + std::to_string(LinuxUartRegisters::ComNumberForBase(base)) + ")";
}

// Why a port did not open, in the screen's language.
std::string OpenCause(int error) {
  switch (error) {
    case ENOENT:
      return "takove zarizeni neexistuje";
    case EACCES:
    case EPERM:
      return "pristup odepren (uzivatel neni ve skupine dialout)\n"
             "Pridejte ho do ni (sudo adduser $USER dialout) a prihlaste se znovu.";
    case EBUSY:
      return "port je obsazen";
    case ENXIO:
    case ENODEV:
      return "zarizeni neni pripojeno";
    case EISDIR:
      return "je to adresar, ne port";
    case ENOTTY:
    case EINVAL:
      return "neni to seriovy port";
    case EIO:
      return "chyba vstupu a vystupu";
    default:
      return "chyba " + std::to_string(error) + " (" + ErrnoText(error) + ")";
  }
}

// USB serial drivers and how long a level on DSR may take to show in the
// modem status they report: ftdi_sio waits for the next status packet (one
// latency timer period; counted apart), ch341 and pl2303 for their interrupt
// endpoint's next report, cdc_acm for a serial-state notification; cp210x
// asks the adapter on every read, which leaves only the line change's own
// transfer to wait for.
struct UsbSerialDriver {
  const char* name;
  int64_t settle_ns;
};
constexpr UsbSerialDriver kUsbSerialDrivers[] = {
    {"ftdi_sio", 2'000'000}, {"ch341", 10'000'000},   {"pl2303", 10'000'000},
    {"cp210x", 2'000'000},   {"cdc_acm", 20'000'000},
};
constexpr int kFtdiDefaultLatencyMs = 16;

void SleepNanoseconds(int64_t ns) {
  timespec t{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace

LinuxUartRegisters::LinuxUartRegisters() : LinuxUartRegisters(DefaultDeviceName) {}

LinuxUartRegisters::LinuxUartRegisters(DeviceNamer namer) : namer_(std::move(namer)) {}

LinuxUartRegisters::~LinuxUartRegisters() {
  Close();
}

std::string LinuxUartRegisters::DefaultDeviceName(int com_number) {
  const std::string variable = "BRANTOK_COM" + std::to_string(com_number);
  const char* named = std::getenv(variable.c_str());
  if (named != nullptr && named[0] != '\0') return named;
  return "/dev/ttyS" + std::to_string(com_number - 1);
}

int LinuxUartRegisters::ComNumberForBase(uint16_t base) {
  for (int i = 0; i < 4; ++i) {
    if (kBases[i] == base) return i + 1;
  }
  return 0;
}

int LinuxUartRegisters::Open(uint16_t base) {
  if (fd_ >= 0 && base_ == base) return 0;
  Close();
  base_ = base;
  open_failed_ = true;  // until everything below succeeded
  const int com = ComNumberForBase(base);
  if (com == 0) {
    char address[8];
    std::snprintf(address, sizeof address, "%03X", base);
    Fail(std::string("Na adrese 0x") + address + " neni zadny seriovy port");
    return -ENODEV;
  }
  device_ = named_device_.empty() ? namer_(com) : named_device_;
  const std::string name = named_device_.empty() ? PortName(device_, base) : device_;
  const std::string cannot_open = "Port " + name + " nelze otevrit: ";
  const int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    Fail(cannot_open + OpenCause(error));
    return -error;
  }
  // Exclusive use: no second open through the tty layer, no other program
  // that honours advisory locks.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    Fail(cannot_open + "port pouziva jiny program");
    return -error;
  }
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) {
    const int error = errno;
    ::close(fd);
    Fail(cannot_open + "neni to seriovy port (" + ErrnoText(error) + ")");
    return -error;
  }
  ::ioctl(fd, TIOCEXCL);  // refused only by exotic drivers; the flock still holds
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  ::cfsetispeed(&settings, B115200);
  ::cfsetospeed(&settings, B115200);
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
    const int error = errno;
    ::close(fd);
    Fail("Port " + name + " nelze nastavit: " + OpenCause(error));
    return -error;
  }
  fd_ = fd;
  open_failed_ = false;
  FindUsbAdapter();
  SafeLines();
  if (port_listener_) port_listener_(fd_);
  return 0;
}

int64_t LinuxUartRegisters::SettleNanoseconds(const std::string& driver, int latency_ms) {
  for (const UsbSerialDriver& known : kUsbSerialDrivers) {
    if (driver != known.name) continue;
    if (driver == "ftdi_sio") return known.settle_ns + int64_t{latency_ms} * 1'000'000;
    return known.settle_ns;
  }
  return 0;
}

// The tty's driver, as sysfs links it: <root>/class/tty/NAME/device/driver.
void LinuxUartRegisters::FindUsbAdapter() {
  adapter_driver_.clear();
  settle_ns_ = 0;
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(device_, error);
  const std::filesystem::path tty = std::filesystem::path(sysfs_root_) / "class" / "tty" /
                                    (error ? std::filesystem::path(device_) : real).filename();
  const std::filesystem::path driver =
      std::filesystem::read_symlink(tty / "device" / "driver", error);
  if (error) return;
  const std::string name = driver.filename().string();
  int latency_ms = kFtdiDefaultLatencyMs;
  std::ifstream latency(tty / "device" / "latency_timer");
  int value = 0;
  if (latency >> value && value > 0 && value < 256) latency_ms = value;
  settle_ns_ = SettleNanoseconds(name, latency_ms);
  if (settle_ns_ > 0) adapter_driver_ = name;
}

std::string LinuxUartRegisters::usb_notice() const {
  if (adapter_driver_.empty()) return "";
  if (adapter_driver_ == "ftdi_sio") {
    return "USB prevodnik FTDI: DSR se zpozduje, bude to pomale. Rychleji: port ftdi";
  }
  return "USB prevodnik (" + adapter_driver_ + "): DSR se zpozduje, programovani bude pomale";
}

void LinuxUartRegisters::Close() {
  if (fd_ < 0) return;
  SafeLines();
  if (port_listener_) port_listener_(-1);
  ::close(fd_);
  fd_ = -1;
}

// Break off first (the programming voltage goes), then clock and data low.
void LinuxUartRegisters::SafeLines() {
  ::ioctl(fd_, TIOCCBRK);
  break_on_ = false;
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd_, TIOCMBIC, &lines);
}

bool LinuxUartRegisters::EnsureOpen(uint16_t base) {
  if (fd_ >= 0 && base_ == base) return true;
  if (open_failed_ && base_ == base) return false;
  return Open(base) == 0;
}

void LinuxUartRegisters::WritePort(uint16_t address, uint8_t value) {
  const uint16_t base = address & ~uint16_t{7};
  if (ComNumberForBase(base) == 0 || !EnsureOpen(base)) return;
  switch (address - base) {
    case kModemControl: {
      int lines = ((value & kMcrDtr) ? TIOCM_DTR : 0) | ((value & kMcrRts) ? TIOCM_RTS : 0);
      if (::ioctl(fd_, TIOCMSET, &lines) != 0 && !mcr_failed_) {
        mcr_failed_ = true;
        Fail("cannot set DTR and RTS on " + PortName(device_, base) + ": " + ErrnoText(errno));
      }
      break;
    }
    case kLineControl: {
      const bool on = (value & kLcrBreak) != 0;
      if (on == break_on_) break;
      break_on_ = on;
      if (::ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) != 0 && !break_failed_) {
        break_failed_ = true;
        Fail("cannot switch the break condition on " + PortName(device_, base) + ": " +
             ErrnoText(errno));
      }
      break;
    }
    default:
      break;  // IER, FCR and the divisor latch have no effect here
  }
}

uint8_t LinuxUartRegisters::ReadPort(uint16_t address) {
  const uint16_t base = address & ~uint16_t{7};
  if (ComNumberForBase(base) == 0) return 0xFF;  // no UART there
  if (!EnsureOpen(base)) return 0;
  if (address - base != kModemStatus) return 0;
  if (settle_ns_ > 0) {
    if (sleeper_) {
      sleeper_(settle_ns_);
    } else {
      SleepNanoseconds(settle_ns_);
    }
  }
  int lines = 0;
  if (::ioctl(fd_, TIOCMGET, &lines) != 0) {
    if (!msr_failed_) {
      msr_failed_ = true;
      Fail("cannot read DSR on " + PortName(device_, base) + ": " + ErrnoText(errno));
    }
    return 0;
  }
  uint8_t msr = 0;
  if (lines & TIOCM_CTS) msr |= 0x10;
  if (lines & TIOCM_DSR) msr |= 0x20;
  if (lines & TIOCM_RNG) msr |= 0x40;
  if (lines & TIOCM_CAR) msr |= 0x80;
  return msr;
}

void LinuxUartRegisters::Fail(const std::string& text) {
  ++failures_;
  if (!error_.empty()) return;
  error_ = text;
  if (error_handler_) error_handler_(error_);
}

}  // namespace brantok
