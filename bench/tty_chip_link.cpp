#include "tty_chip_link.h"

#include <signal.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pty/modem_line_shim.h"

namespace bench {
namespace {

constexpr uint16_t kBase = 0x2F8;  // COM2
constexpr uint16_t kLineControl = kBase + 3;
constexpr uint16_t kModemControl = kBase + 4;
constexpr uint16_t kModemStatus = kBase + 6;
constexpr uint8_t kLcr8N1 = 0x03;
constexpr uint8_t kLcrBreak = 0x40;
constexpr uint8_t kMsrDsr = 0x20;
constexpr size_t kRingSize = 1 << 16;
constexpr size_t kFaultTexts = 8;

int64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

struct LineEvent {
  int64_t time_ns;
  uint16_t address;
  uint8_t value;
  uint8_t read;  // 1: read the register and answer
};

// Shared between this process and the chip model (address-free atomics).
struct Shared {
  std::atomic<uint64_t> head{0};      // events written (brantok's side)
  std::atomic<uint64_t> tail{0};      // events applied (chip model)
  std::atomic<uint64_t> answered{0};  // last read answered, as its event number + 1
  std::atomic<uint32_t> answer{0};
  std::atomic<uint32_t> done{0};  // brantok has finished
  // Filled by the chip model before it exits.
  std::atomic<uint32_t> finished{0};
  uint64_t timing_faults = 0;
  uint32_t image_ok = 0;
  uint32_t fault_text_count = 0;
  char fault_texts[kFaultTexts][160] = {};
  LineEvent ring[kRingSize];
};

Shared* g_shared = nullptr;   // set while the link routes the calls
pty_sim::ModemLines g_lines;  // DTR, RTS and the break as last set

uint64_t Push(uint16_t address, uint8_t value, bool read) {
  const uint64_t n = g_shared->head.load(std::memory_order_relaxed);
  while (n - g_shared->tail.load(std::memory_order_acquire) >= kRingSize) Relax();
  g_shared->ring[n % kRingSize] = {Now(), address, value, static_cast<uint8_t>(read ? 1 : 0)};
  g_shared->head.store(n + 1, std::memory_order_release);
  return n;
}

void PushLines() {
  const uint8_t mcr =
      ((g_lines.outputs & TIOCM_DTR) ? 0x01 : 0) | ((g_lines.outputs & TIOCM_RTS) ? 0x02 : 0);
  Push(kModemControl, mcr, false);
}

int ReadStatus() {
  const uint64_t n = Push(kModemStatus, 0, true);
  while (g_shared->answered.load(std::memory_order_acquire) < n + 1) Relax();
  const uint32_t msr = g_shared->answer.load(std::memory_order_relaxed);
  return (msr & kMsrDsr) ? TIOCM_DSR : 0;
}

// The chip's "now": the time of the line change being applied.
class EventTime : public sim::TimeBase {
 public:
  int64_t NowNanoseconds() const override { return now_; }
  void Set(int64_t now) { now_ = now; }

 private:
  int64_t now_ = 0;
};

[[noreturn]] void RunChipModel(Shared& shared, int words, uint16_t config) {
  EventTime time;
  time.Set(Now());
  sim::Pic16f87xSimulator chip(sim::Pic16f87xDevice::k877, time);
  chip.FillAll(0x0000);  // a used chip: the bulk erase has something to do
  for (;;) {
    const uint64_t tail = shared.tail.load(std::memory_order_relaxed);
    if (tail == shared.head.load(std::memory_order_acquire)) {
      if (shared.done.load(std::memory_order_acquire) != 0 &&
          tail == shared.head.load(std::memory_order_acquire)) {
        break;
      }
      Relax();
      continue;
    }
    const LineEvent e = shared.ring[tail % kRingSize];
    time.Set(e.time_ns);
    if (e.read) {
      shared.answer.store(chip.ReadPort(e.address), std::memory_order_relaxed);
      shared.answered.store(tail + 1, std::memory_order_release);
    } else {
      chip.WritePort(e.address, e.value);
    }
    shared.tail.store(tail + 1, std::memory_order_release);
  }
  bool ok = true;
  for (int a = 0; a < words; ++a) {
    if (chip.ProgramWord(a) != ((a * 7 + 3) & 0x3FFF)) ok = false;
  }
  if (chip.ConfigWord() != config) ok = false;
  shared.image_ok = ok ? 1 : 0;
  shared.timing_faults = chip.violation_count();
  for (const std::string& text : chip.violations()) {
    if (shared.fault_text_count >= kFaultTexts) break;
    std::snprintf(shared.fault_texts[shared.fault_text_count++], sizeof shared.fault_texts[0], "%s",
                  text.c_str());
  }
  shared.finished.store(1, std::memory_order_release);
  _exit(0);
}

}  // namespace

TtyChipLink::TtyChipLink(int words, uint16_t config) : words_(words), config_(config) {}

TtyChipLink::~TtyChipLink() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (g_shared != nullptr) {
    Shared* shared = g_shared;
    g_shared = nullptr;
    munmap(shared, sizeof(Shared));
  }
}

bool TtyChipLink::Start() {
  if (!pair_.Open(/*blocking_master=*/true)) return false;
  device_ = pair_.slave_path();
  void* memory =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  Shared* shared = new (memory) Shared();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) RunChipModel(*shared, words_, config_);
  pid_ = pid;
  g_shared = shared;
  return true;
}

ChipModelResult TtyChipLink::Finish() {
  ChipModelResult result;
  if (g_shared == nullptr || pid_ <= 0) return result;
  g_shared->done.store(1, std::memory_order_release);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (g_shared->finished.load(std::memory_order_acquire) == 0) return result;
  result.ran = true;
  result.image_ok = g_shared->image_ok != 0;
  result.timing_faults = g_shared->timing_faults;
  for (uint32_t i = 0; i < g_shared->fault_text_count; ++i) {
    result.fault_texts.emplace_back(g_shared->fault_texts[i]);
  }
  return result;
}

}  // namespace bench

// The modem-line services of this executable's ioctl calls (brantok's
// LinuxUartRegisters): made as the kernel sees them, then handed to the chip
// model while the link runs. Every other call is the kernel's alone.
extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  const long kernel = syscall(SYS_ioctl, fd, request, argument);
  using bench::g_shared;
  if (g_shared == nullptr) return static_cast<int>(kernel);
  pty_sim::ModemChange change = pty_sim::ModemChange::kNone;
  if (!pty_sim::PlayModemLines(request, argument, bench::g_lines, bench::ReadStatus, change)) {
    return static_cast<int>(kernel);
  }
  if (change == pty_sim::ModemChange::kOutputs) bench::PushLines();
  if (change == pty_sim::ModemChange::kBreak) {
    bench::Push(bench::kLineControl,
                static_cast<uint8_t>(bench::kLcr8N1 | (bench::g_lines.brk ? bench::kLcrBreak : 0)),
                false);
  }
  return 0;
}
