// Loaded into a real brantok process (LD_PRELOAD) by the documented-examples
// test: a simulated PIC16F87x behind the modem lines of whatever port brantok
// opens (a pseudo-terminal has none). The tty's modem-line and break services
// are answered here and fed to the chip simulator as the UART registers they
// stand for; DSR reads the chip's data line.
//
//   BRANTOK_SIM_CHIP=877|877A|876|876A  the chip (default 877)
//   BRANTOK_SIM_STATE=FILE   the chip's memories are loaded from FILE at start
//                            (an erased chip when it does not exist) and saved
//                            there at exit, so that commands run one after the
//                            other see the same chip
//   BRANTOK_SIM_FAULTS=FILE  timing and protocol breaches the chip saw are
//                            appended there at exit (one per line)
//   BRANTOK_TIME_SCALE=n     time runs n times faster for brantok and the chip
//                            alike: time(2), which the delay calibration
//                            counts against, and the chip's clock
#include <dlfcn.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pic16f87x/pic16f87x_simulator.h"
#include "pty/modem_line_shim.h"

namespace {

constexpr uint16_t kBase = 0x2F8;
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMsrDsr = 0x20;
constexpr uint8_t kLcr8N1 = 0x03;
constexpr uint8_t kLcrBreak = 0x40;

int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

long g_time_scale = 1;
int64_t g_mono_start = 0;
time_t g_real_start = 0;

// The chip's clock: monotonic time since start, scaled.
class ScaledClock : public sim::TimeBase {
 public:
  int64_t NowNanoseconds() const override {
    return (MonotonicNanoseconds() - g_mono_start) * g_time_scale;
  }
};

sim::Pic16f87xDevice DeviceFromEnvironment() {
  const char* name = getenv("BRANTOK_SIM_CHIP");
  const std::string chip = name != nullptr ? name : "877";
  if (chip == "876") return sim::Pic16f87xDevice::k876;
  if (chip == "876A") return sim::Pic16f87xDevice::k876A;
  if (chip == "877A") return sim::Pic16f87xDevice::k877A;
  return sim::Pic16f87xDevice::k877;
}

// The memories as text: one hexadecimal value per line, program words first,
// then the ID words, the configuration word and the EEPROM bytes.
void LoadState(sim::Pic16f87xSimulator& chip, const char* path) {
  FILE* in = std::fopen(path, "r");
  if (in == nullptr) return;
  unsigned value = 0;
  const auto next = [&]() { return std::fscanf(in, "%x", &value) == 1; };
  for (int32_t a = 0; a < chip.info().program_words && next(); ++a) {
    chip.SetProgramWord(a, static_cast<uint16_t>(value));
  }
  for (int i = 0; i < 4 && next(); ++i) chip.SetIdWord(i, static_cast<uint16_t>(value));
  if (next()) chip.SetConfigWord(static_cast<uint16_t>(value));
  for (int32_t n = 0; n < chip.info().eeprom_bytes && next(); ++n) {
    chip.SetEepromByte(n, static_cast<uint8_t>(value));
  }
  std::fclose(in);
}

void SaveState(const sim::Pic16f87xSimulator& chip, const char* path) {
  const std::string scratch = std::string(path) + ".new";
  FILE* out = std::fopen(scratch.c_str(), "w");
  if (out == nullptr) return;
  for (int32_t a = 0; a < chip.info().program_words; ++a) {
    std::fprintf(out, "%04X\n", chip.ProgramWord(a));
  }
  for (int i = 0; i < 4; ++i) std::fprintf(out, "%04X\n", chip.IdWord(i));
  std::fprintf(out, "%04X\n", chip.ConfigWord());
  for (int32_t n = 0; n < chip.info().eeprom_bytes; ++n) {
    std::fprintf(out, "%02X\n", chip.EepromByte(n));
  }
  if (std::fclose(out) == 0) std::rename(scratch.c_str(), path);
}

ScaledClock* g_clock = nullptr;
sim::Pic16f87xSimulator* g_chip = nullptr;
pty_sim::ModemLines g_lines;  // DTR, RTS and break as brantok set them

using IoctlFunction = int (*)(int, unsigned long, ...);
IoctlFunction g_real_ioctl = nullptr;

__attribute__((constructor)) void StartShim() {
  g_real_ioctl = reinterpret_cast<IoctlFunction>(dlsym(RTLD_NEXT, "ioctl"));
  const char* scale = getenv("BRANTOK_TIME_SCALE");
  if (scale != nullptr && atol(scale) > 1) g_time_scale = atol(scale);
  g_mono_start = MonotonicNanoseconds();
  timespec real{};
  clock_gettime(CLOCK_REALTIME, &real);
  g_real_start = real.tv_sec;
  sim::Pic16f87xOptions options;
  options.port_base = kBase;
  g_clock = new ScaledClock;
  g_chip = new sim::Pic16f87xSimulator(DeviceFromEnvironment(), *g_clock, options);
  const char* state = getenv("BRANTOK_SIM_STATE");
  if (state != nullptr) LoadState(*g_chip, state);
}

__attribute__((destructor)) void EndShim() {
  if (g_chip == nullptr) return;
  const char* state = getenv("BRANTOK_SIM_STATE");
  if (state != nullptr) SaveState(*g_chip, state);
  const char* faults = getenv("BRANTOK_SIM_FAULTS");
  if (faults != nullptr && g_chip->violation_count() > 0) {
    if (FILE* out = std::fopen(faults, "a")) {
      for (const std::string& text : g_chip->violations()) std::fprintf(out, "%s\n", text.c_str());
      std::fclose(out);
    }
  }
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  pty_sim::ModemChange change = pty_sim::ModemChange::kNone;
  const auto dsr = [] { return (g_chip->ReadPort(kBase + 6) & kMsrDsr) != 0 ? TIOCM_DSR : 0; };
  if (!pty_sim::PlayModemLines(request, argument, g_lines, dsr, change)) {
    return g_real_ioctl != nullptr ? g_real_ioctl(fd, request, argument) : -1;
  }
  if (change == pty_sim::ModemChange::kOutputs) {
    g_chip->WritePort(kBase + 4,
                      static_cast<uint8_t>(((g_lines.outputs & TIOCM_DTR) != 0 ? kMcrDtr : 0) |
                                           ((g_lines.outputs & TIOCM_RTS) != 0 ? kMcrRts : 0)));
  } else if (change == pty_sim::ModemChange::kBreak) {
    g_chip->WritePort(kBase + 3, static_cast<uint8_t>(kLcr8N1 | (g_lines.brk ? kLcrBreak : 0)));
  }
  return 0;
}

extern "C" time_t time(time_t* result) {
  const int64_t elapsed_ns = (MonotonicNanoseconds() - g_mono_start) * g_time_scale;
  const time_t value = g_real_start + static_cast<time_t>(elapsed_ns / 1'000'000'000);
  if (result != nullptr) *result = value;
  return value;
}
