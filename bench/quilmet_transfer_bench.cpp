// quilmet-transfer-bench: quilmet's program write job (with read-back
// verification) and data read job through the Linux serial channel and a
// pseudo-terminal to the simulated bootloader, run as a separate process that
// emulates the line's byte time and the firmware's write time.
//
//   quilmet-transfer-bench --simulator PATH --baud N [--write-time US]
//                          [--words N] [--floor-words N] [--waiting yes|no]
//                          [--figures FILE]
//
// Figures, as ratios measured in the same run:
//   wall / wire limit  the job's wall time against the same byte exchange on an
//                      ideal line: 10 bit times per byte, both directions one
//                      after the other, plus the emulated write times;
//   host CPU / wall    CPU of this process (job thread and 100 ms ticker; the
//                      simulator's CPU is its own process's);
//   wall / line floor  per byte, against a bare write-poll-read loop that makes
//                      the same exchange with the same simulator (what the pty
//                      and the simulator cost by themselves);
//   waiting            CPU of the waiting thread / wall while no byte comes.
// --words N writes and reads only the first N words from 3 up (slow rates);
// the bare loop runs over --floor-words words (per-byte figures are compared;
// 0 leaves it out). --waiting no leaves out the waits on a silent line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "images/hex_reader.h"
#include "jobs/jobs.h"
#include "link/bootloader_link.h"
#include "link/posix_serial_channel.h"
#include "link/tick_clock.h"

namespace {

using quilmet::JobControl;
using quilmet::QuestionAnswer;
using quilmet::SavedControlStates;

constexpr int kFirstWord = 3;
constexpr int kLastWord = 0x1DFF;
constexpr int kFullWords = kLastWord - kFirstWord + 1;  // 7677
constexpr int kEepromBytes = 256;

uint16_t PatternWord(int address) {
  return static_cast<uint16_t>((address * 7 + 3) & 0x3FFF);
}

// The serial channel with byte counters: the exchange the wire limit is made of.
class CountingChannel : public quilmet::SerialChannel {
 public:
  explicit CountingChannel(quilmet::SerialChannel& inner) : inner_(inner) {}
  bool Open(const std::string& device, int baud) override { return inner_.Open(device, baud); }
  void Close() override { inner_.Close(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  bool SendByte(uint8_t value) override {
    const bool ok = inner_.SendByte(value);
    if (ok) sent.fetch_add(1, std::memory_order_relaxed);
    return ok;
  }
  bool ReceiveByte(uint8_t& value) override {
    const bool ok = inner_.ReceiveByte(value);
    if (ok) received.fetch_add(1, std::memory_order_relaxed);
    return ok;
  }
  bool WaitReadable(int timeout_ms) override {
    waits.fetch_add(1, std::memory_order_relaxed);
    return inner_.WaitReadable(timeout_ms);
  }
  void DiscardOutput() override { inner_.DiscardOutput(); }
  bool HasFailed() const override { return inner_.HasFailed(); }

  void Reset() {
    sent = 0;
    received = 0;
    waits = 0;
  }
  std::atomic<uint64_t> sent{0};
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> waits{0};

 private:
  quilmet::SerialChannel& inner_;
};

// The window as the jobs see it, without a window: fixed settings, questions
// counted (and answered Cancel, so that a broken link ends the run).
class BenchView : public quilmet::JobView {
 public:
  BenchView(std::string port, int speed_index) : port_(std::move(port)), speed_(speed_index) {}
  void SetStatusText(const std::string& text, bool) override { status = text; }
  void SetProgressMin(int) override {}
  void SetProgressMax(int) override {}
  void SetProgressPosition(int) override {}
  void RefreshProgress() override {}
  void SetButton2Caption(const std::string&) override {}
  std::string PortBoxText() override { return port_; }
  int PortItemIndex() override { return 0; }
  int SpeedItemIndex() override { return speed_; }
  void FreezeControls(SavedControlStates& saved) override { saved.enabled.fill(true); }
  void RestoreControls(const SavedControlStates&) override {}
  QuestionAnswer AskRetryCancel(const std::string&) override {
    ++questions;
    return QuestionAnswer::Cancel;
  }
  bool LoadProgramFile(const char*) override { return false; }
  bool LoadDataFile(const char*) override { return false; }
  void EndPendingQuestions() override {}

  std::string status;
  std::atomic<int> questions{0};

 private:
  std::string port_;
  int speed_;
};

// The window's Timer1: advances the process tick clock every 100 ms.
class Ticker {
 public:
  Ticker() {
    thread_ = std::thread([this] {
      auto next = std::chrono::steady_clock::now();
      while (!stop_.load()) {
        next += std::chrono::milliseconds(100);
        std::this_thread::sleep_until(next);
        quilmet::AdvanceTickCounter();
      }
    });
  }
  ~Ticker() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool WriteHexImage(const std::string& path, int words) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const int last = kFirstWord + words - 1;
  for (int first = kFirstWord; first <= last; first += 8) {
    const int count = std::min(8, last - first + 1);
    const int byte_address = first * 2;
    int sum = 2 * count + (byte_address >> 8) + (byte_address & 0xFF);
    std::fprintf(f, ":%02X%04X00", 2 * count, byte_address);
    for (int a = first; a < first + count; ++a) {
      const uint16_t w = PatternWord(a);
      std::fprintf(f, "%02X%02X", w & 0xFF, w >> 8);
      sum += (w & 0xFF) + (w >> 8);
    }
    std::fprintf(f, "%02X\n", (256 - sum % 256) % 256);
  }
  std::fprintf(f, ":00000001FF\n");
  return std::fclose(f) == 0;
}

int SpeedIndexFor(int baud) {
  for (int i = 0; i <= 10; ++i) {
    if (quilmet::BaudRateTable(i) == baud) return i;
  }
  return -1;
}

// The same transactions as bare system calls on the device: write a byte, poll
// for the reply, read it. No retries, no tick clock; what the line and the
// simulator cost on their own.
class BareLine {
 public:
  bool Open(const std::string& device) {
    fd_ = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return false;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd_, TCSANOW, &t) == 0;
  }
  ~BareLine() {
    if (fd_ >= 0) close(fd_);
  }
  bool Step(uint8_t out, uint8_t& in) {
    if (write(fd_, &out, 1) != 1) return false;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) return false;
      if (read(fd_, &in, 1) == 1) return true;
    }
  }
  bool ReadWord(int address) {
    uint8_t r = 0;
    return Step('R', r) && Step(static_cast<uint8_t>(address), r) &&
           Step(static_cast<uint8_t>(address >> 8), r) && Step('G', r) && Step('G', r);
  }
  bool WriteWord(int address, uint16_t value) {
    uint8_t r = 0;
    return Step('W', r) && Step(static_cast<uint8_t>(address), r) &&
           Step(static_cast<uint8_t>(address >> 8), r) && Step(static_cast<uint8_t>(value), r) &&
           Step(static_cast<uint8_t>(value >> 8), r) && Step('G', r);
  }
  bool ReadEeprom(int address) {
    uint8_t r = 0;
    return Step('e', r) && Step(static_cast<uint8_t>(address), r) && Step('G', r);
  }
  bool Call() {
    // Call bytes until the answer comes (the simulator answers the first).
    for (int i = 0; i < 1000; ++i) {
      uint8_t r = 0;
      if (Step(quilmet::kCallByte, r) && r == quilmet::LoaderCallAnswer) return true;
    }
    return false;
  }
  void Quit() {
    uint8_t r = 0;
    Step('Q', r);
  }

 private:
  int fd_ = -1;
};

// CPU of the waiting thread while quilmet waits for bytes that do not come:
// receives that time out on a silent line, and the call window sending call
// bytes that nobody answers. The far end of the pseudo-terminal only swallows
// what arrives.
struct WaitingFigures {
  double receive_cpu_over_wall = -1;
  double receive_wall_per_timeout = 0;
  double call_cpu_over_wall = -1;
};

WaitingFigures MeasureWaiting(int baud) {
  WaitingFigures w;
  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return w;
  std::atomic<bool> stop{false};
  std::thread swallow([&] {
    uint8_t buffer[256];
    while (!stop.load()) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && read(master, buffer, sizeof buffer) < 0) break;
    }
  });
  quilmet::PosixSerialChannel channel;
  quilmet::BootloaderLink link(channel, quilmet::ProcessTickClock());
  if (channel.Open(name, baud)) {
    constexpr int kTimeouts = 3;
    double t0 = bench::WallSeconds();
    double c0 = bench::ThreadCpuSeconds();
    for (int i = 0; i < kTimeouts; ++i) {
      uint8_t value = 0;
      link.ReceiveTimed(value);
    }
    double wall = bench::WallSeconds() - t0;
    w.receive_cpu_over_wall = (bench::ThreadCpuSeconds() - c0) / wall;
    w.receive_wall_per_timeout = wall / kTimeouts;

    t0 = bench::WallSeconds();
    c0 = bench::ThreadCpuSeconds();
    link.LoaderCall([&] { return bench::WallSeconds() - t0 > 2.0; });
    wall = bench::WallSeconds() - t0;
    w.call_cpu_over_wall = (bench::ThreadCpuSeconds() - c0) / wall;
  }
  channel.Close();
  stop = true;
  swallow.join();
  close(master);
  close(slave);
  return w;
}

struct Options {
  std::string simulator;
  int baud = 115200;
  int write_us = 4000;
  int words = kFullWords;
  int floor_words = 1000;
  bool waiting = true;
  std::string figures;
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--simulator") {
      o.simulator = value;
    } else if (arg == "--baud") {
      o.baud = std::atoi(value);
    } else if (arg == "--write-time") {
      o.write_us = std::atoi(value);
    } else if (arg == "--words") {
      o.words = std::atoi(value);
    } else if (arg == "--floor-words") {
      o.floor_words = std::atoi(value);
    } else if (arg == "--waiting") {
      o.waiting = std::strcmp(value, "no") != 0;
    } else if (arg == "--figures") {
      o.figures = value;
    } else {
      return false;
    }
  }
  if (o.floor_words > o.words) o.floor_words = o.words;
  return !o.simulator.empty() && SpeedIndexFor(o.baud) >= 0 && o.words >= 1 &&
         o.words <= kFullWords && o.write_us >= 0 && o.floor_words >= 0;
}

struct Measurement {
  double wall = 0;
  double cpu = 0;
  double simulator_cpu = 0;
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t waits = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: quilmet-transfer-bench --simulator PATH --baud RATE "
                 "[--write-time US] [--words 1..%d] [--floor-words N] [--waiting yes|no] "
                 "[--figures FILE]\n",
                 kFullWords);
    return 2;
  }
  const std::string tag = "quilmet@" + std::to_string(o.baud);
  bench::Figures figures(o.figures);
  const double byte_s = 10.0 / o.baud;

  char dir_template[] = "/tmp/quilmet-bench-XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::string dir = dir_template;
  const std::string hex_path = dir + "/image.hex";
  const std::string out_path = dir + "/read.dat";
  if (!WriteHexImage(hex_path, o.words)) return 1;

  bench::ChildProcess simulator;
  if (!simulator.Start({o.simulator, "--byte-time", std::to_string(o.baud), "--write-time",
                        std::to_string(o.write_us)},
                       5000)) {
    std::fprintf(stderr, "quilmet-transfer-bench: cannot start %s\n", o.simulator.c_str());
    return 1;
  }
  const std::string device = simulator.first_line();

  quilmet::PosixSerialChannel serial;
  CountingChannel channel(serial);
  quilmet::BootloaderLink link(channel, quilmet::ProcessTickClock());
  quilmet::WindowState state;
  BenchView view(device, SpeedIndexFor(o.baud));
  quilmet::JobRunner runner(link, view, state, {});
  Ticker ticker;

  if (!quilmet::ReadHexFile(state.ProgramWordList, hex_path.c_str())) {
    std::fprintf(stderr, "quilmet-transfer-bench: cannot read back %s\n", hex_path.c_str());
    return 1;
  }
  state.ProgramLoaded = true;
  state.CheckWriting1Ticked = true;
  state.OutputPath.Set(out_path.c_str());
  state.OutputChosen = true;
  state.RangeFrom = 0;
  // The full read covers 0..7935 (program words and the EEPROM bytes); a slice
  // reads the same share of words and all EEPROM bytes.
  const bool full = o.words == kFullWords;
  state.RangeTo = full ? 0x1EFF : kFirstWord + o.words - 1;

  // The bare loop, over floor_words words in two halves: one before the jobs
  // and one after them, so that a machine whose load drifts during the run
  // weighs on both sides alike. Per-byte figures are compared.
  struct FloorSums {
    double write_wall = 0, write_cpu = 0, write_bytes = 0;
    double read_wall = 0, read_cpu = 0, read_bytes = 0;
    bool ok = true;
  } floor_sums;
  auto run_floor = [&](int first, int count) {
    BareLine bare;
    if (!bare.Open(device) || !bare.Call()) {
      floor_sums.ok = false;
      return;
    }
    double t0 = bench::WallSeconds();
    double c0 = bench::ThreadCpuSeconds();
    for (int a = first; a < first + count && floor_sums.ok; ++a) {
      floor_sums.ok = bare.WriteWord(a, PatternWord(a)) && bare.ReadWord(a);
    }
    floor_sums.write_wall += bench::WallSeconds() - t0;
    floor_sums.write_cpu += bench::ThreadCpuSeconds() - c0;
    floor_sums.write_bytes += 11.0 * count;
    t0 = bench::WallSeconds();
    c0 = bench::ThreadCpuSeconds();
    for (int a = first; a < first + count && floor_sums.ok; ++a) floor_sums.ok = bare.ReadWord(a);
    floor_sums.read_wall += bench::WallSeconds() - t0;
    floor_sums.read_cpu += bench::ThreadCpuSeconds() - c0;
    floor_sums.read_bytes += 5.0 * count;
    bare.Quit();
  };
  const int floor_first_half = o.floor_words / 2;
  if (o.floor_words > 0) run_floor(kFirstWord, floor_first_half);
  runner.StartJob(quilmet::ConnectJob);
  runner.WaitForJobEnd();
  if (!state.LoaderConnected) {
    std::fprintf(stderr, "quilmet-transfer-bench: the simulated bootloader did not answer on %s\n",
                 device.c_str());
    return 1;
  }

  auto run = [&](quilmet::Job job) {
    Measurement m;
    channel.Reset();
    const double sim0 = simulator.CpuSeconds();
    const double cpu0 = bench::ProcessCpuSeconds();
    const double t0 = bench::WallSeconds();
    runner.StartJob(job);
    runner.WaitForJobEnd();
    m.wall = bench::WallSeconds() - t0;
    m.cpu = bench::ProcessCpuSeconds() - cpu0;
    m.simulator_cpu = simulator.CpuSeconds() - sim0;
    m.sent = channel.sent;
    m.received = channel.received;
    m.waits = channel.waits;
    return m;
  };

  std::printf("%s: %d words, write time %d us, device %s\n", tag.c_str(), o.words, o.write_us,
              device.c_str());
  const Measurement write = run(quilmet::ProgramWriteJob);
  const Measurement read = run(quilmet::DataReadJob);

  // Back out of the call for the second half of the bare loop.
  runner.StartJob(quilmet::ConnectJob);
  runner.WaitForJobEnd();
  if (o.floor_words > 0) {
    run_floor(kFirstWord + floor_first_half, o.floor_words - floor_first_half);
  }
  const bool floor_ok = o.floor_words > 0 && floor_sums.ok;
  const double floor_write_per_byte = floor_ok ? floor_sums.write_wall / floor_sums.write_bytes : 0;
  const double floor_write_cpu_per_byte =
      floor_ok ? floor_sums.write_cpu / floor_sums.write_bytes : 0;
  const double floor_read_per_byte = floor_ok ? floor_sums.read_wall / floor_sums.read_bytes : 0;
  const double floor_read_cpu_per_byte = floor_ok ? floor_sums.read_cpu / floor_sums.read_bytes : 0;
  const int read_words = full ? kFullWords : o.words;
  const int read_eeprom = full ? kEepromBytes : 0;
  simulator.Stop();

  const double write_wire =
      static_cast<double>(write.sent + write.received) * byte_s + o.words * o.write_us * 1e-6;
  const double read_wire = static_cast<double>(read.sent + read.received) * byte_s;
  const uint64_t expected_write_bytes = 2ull * 11 * static_cast<uint64_t>(o.words);
  const uint64_t expected_read_bytes =
      2ull * (5 * static_cast<uint64_t>(read_words) + 3 * static_cast<uint64_t>(read_eeprom));

  auto report = [&](const std::string& job, const Measurement& m, double wire,
                    double floor_per_byte, double floor_cpu_per_byte, uint64_t expected_bytes,
                    int words) {
    const std::string name = tag + "/" + job;
    const double host_bytes = static_cast<double>(m.sent ? m.sent : 1);
    figures.Add(name, "words", words, "");
    figures.Add(name, "wall", m.wall, "s");
    figures.Add(name, "wire_limit", wire, "s");
    figures.Add(name, "wall_over_wire", m.wall / wire, "ratio");
    figures.Add(name, "wall_per_host_byte", m.wall / host_bytes * 1e6, "us");
    figures.Add(name, "host_cpu_over_wall", m.cpu / m.wall, "ratio");
    figures.Add(name, "host_cpu_per_host_byte", m.cpu / host_bytes * 1e6, "us");
    figures.Add(name, "simulator_cpu_over_wall", m.simulator_cpu / m.wall, "ratio");
    if (floor_ok) {
      figures.Add(name, "floor_wall_per_host_byte", floor_per_byte * 1e6, "us");
      figures.Add(name, "wall_over_floor", m.wall / host_bytes / floor_per_byte, "ratio");
      figures.Add(name, "floor_cpu_per_host_byte", floor_cpu_per_byte * 1e6, "us");
    }
    figures.Add(name, "waits_per_host_byte", static_cast<double>(m.waits) / host_bytes, "ratio");
    figures.Add(name, "extra_bytes",
                static_cast<double>(m.sent + m.received) - static_cast<double>(expected_bytes), "");
  };
  report("program_write_verify", write, write_wire, floor_write_per_byte, floor_write_cpu_per_byte,
         expected_write_bytes, o.words);
  report("data_read", read, read_wire, floor_read_per_byte, floor_read_cpu_per_byte,
         expected_read_bytes, read_words + read_eeprom);
  if (view.questions > 0) figures.Add(tag, "questions_asked", view.questions, "");

  const WaitingFigures waiting = o.waiting ? MeasureWaiting(o.baud) : WaitingFigures{};
  if (waiting.receive_cpu_over_wall >= 0) {
    const std::string name = tag + "/waiting";
    figures.Add(name, "silent_receive_timeout", waiting.receive_wall_per_timeout, "s");
    figures.Add(name, "silent_receive_cpu_over_wall", waiting.receive_cpu_over_wall, "ratio");
    figures.Add(name, "unanswered_call_cpu_over_wall", waiting.call_cpu_over_wall, "ratio");
  }

  std::remove(hex_path.c_str());
  std::remove(out_path.c_str());
  rmdir(dir.c_str());
  return view.questions == 0 ? 0 : 1;
}
