// Loaded into a real brantok process (LD_PRELOAD) by the signal tests. A
// pseudo-terminal stands in for the serial port but has no modem lines, so
// this library answers the modem-line and break services itself, keeps the
// lines' state, and writes every change as a text line to the file named by
// BRANTOK_LINE_LOG ("M <dtr> <rts>" after a DTR/RTS change, "B <0|1>" after a
// break change). DSR always reads low. Writing the log uses write(2) only, so
// the process's signal handler may call the services too.
//
// BRANTOK_TIME_SCALE=n makes time(2) run n times faster than the monotonic
// clock (the delay calibration then takes 1/n of a second), nothing else.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include "pty/modem_line_shim.h"

namespace {

using IoctlFunction = int (*)(int, unsigned long, ...);
IoctlFunction g_real_ioctl = nullptr;
int g_log = -1;
pty_sim::ModemLines g_lines;
long g_time_scale = 1;
timespec g_mono_start{};
time_t g_real_start = 0;

void Log(const char* text, size_t length) {
  if (g_log < 0) return;
  while (length > 0) {
    const ssize_t n = ::write(g_log, text, length);
    if (n <= 0) return;
    text += n;
    length -= static_cast<size_t>(n);
  }
}

void LogLines() {
  char text[] = "M d r\n";
  text[2] = (g_lines.outputs & TIOCM_DTR) != 0 ? '1' : '0';
  text[4] = (g_lines.outputs & TIOCM_RTS) != 0 ? '1' : '0';
  Log(text, sizeof text - 1);
}

void LogBreak() {
  char text[] = "B b\n";
  text[2] = g_lines.brk ? '1' : '0';
  Log(text, sizeof text - 1);
}

__attribute__((constructor)) void StartShim() {
  g_real_ioctl = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
  const char* log = getenv("BRANTOK_LINE_LOG");
  if (log != nullptr) g_log = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const char* scale = getenv("BRANTOK_TIME_SCALE");
  if (scale != nullptr && atol(scale) > 1) g_time_scale = atol(scale);
  clock_gettime(CLOCK_MONOTONIC, &g_mono_start);
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  g_real_start = real.tv_sec;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  pty_sim::ModemChange change = pty_sim::ModemChange::kNone;
  // DSR, CTS, RI and DCD read low.
  if (pty_sim::PlayModemLines(
          request, argument, g_lines, [] { return 0; }, change)) {
    if (change == pty_sim::ModemChange::kOutputs) LogLines();
    if (change == pty_sim::ModemChange::kBreak) LogBreak();
    return 0;
  }
  return g_real_ioctl != nullptr ? g_real_ioctl(fd, request, argument) : -1;
}

extern "C" time_t time(time_t* result) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long elapsed_ns =
      (now.tv_sec - g_mono_start.tv_sec) * 1'000'000'000LL + (now.tv_nsec - g_mono_start.tv_nsec);
  const time_t value =
      g_real_start + static_cast<time_t>(elapsed_ns * g_time_scale / 1'000'000'000);
  if (result != nullptr) *result = value;
  return value;
}
