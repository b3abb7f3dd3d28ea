// quilmet-transfer-bench: quilmet's program write job (with read-back
// verification) and data read job, started from the real main window (its job
// view, task queue and timer, on the offscreen platform), through the Linux
// serial channel and a pseudo-terminal to the simulated bootloader, run as a
// separate process that emulates the line's byte time and the firmware's
// write time.
//
//   quilmet-transfer-bench --simulator PATH --baud N [--write-time US]
//                          [--words N] [--floor no] [--waiting yes|no]
//                          [--chunks N] [--condition NAME] [--figures FILE]
//
// Figures, as ratios measured in the same run:
//   wall / wire limit  the job's wall time against the same byte exchange on an
//                      ideal line: 10 bit times per byte, both directions one
//                      after the other, plus the emulated write times;
//   wall / line floor  against a bare write-poll-read loop that makes the same
//                      transactions with a second simulator of the same line
//                      (what the pty and the simulator cost by themselves).
//                      The jobs and the loop take turns in pieces of about
//                      three seconds (2 to --chunks of them: loop-job,
//                      job-loop, ...), so that a machine whose load drifts
//                      weighs on both alike;
//   host CPU / wall    CPU of this process (window thread, job thread);
//   window CPU / wall  CPU of the window's thread alone;
//   waiting            CPU of the window's thread and of the rest of the
//                      process (the job) over wall time while the job waits
//                      for bytes that do not come, on a line whose far end
//                      takes the bytes and says nothing: a data read whose
//                      receives time out, and the call window.
// --words N writes and reads only the first N words from 3 up (slow rates);
// --floor no leaves out the bare loop, --waiting no the waits on a silent
// line. --condition names the machine's state in the figures ("quiet" gives
// quilmet@RATE, any other NAME quilmet-NAME@RATE).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "counting_channel.h"
#include "images/address_map.h"
#include "link/bootloader_link.h"
#include "link/posix_serial_channel.h"
#include "link/tick_clock.h"
#include "pty/pty_server.h"
#include "ui/main_window.h"

namespace {

using quilmet::QuestionAnswer;

constexpr int kFirstWord = quilmet::kFirstProgramWord;
constexpr int kFullWords = quilmet::kProgramWordCount;  // 7677
constexpr int kEepromBytes = quilmet::kEepromSize;

uint16_t PatternWord(int address) {
  return static_cast<uint16_t>((address * 7 + 3) & 0x3FFF);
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
    ++sent;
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
  // What the data read job sends for one address of its range.
  bool ReadCell(int address) {
    if (quilmet::IsProgramWord(address)) return ReadWord(address);
    if (quilmet::IsEepromCell(address)) return ReadEeprom(quilmet::EepromOffset(address));
    return true;
  }

  uint64_t sent = 0;

 private:
  int fd_ = -1;
};

struct Options {
  std::string simulator;
  int baud = 115200;
  int write_us = 4000;
  int words = kFullWords;
  bool floor = true;
  bool waiting = true;
  int chunks = 16;
  std::string condition = "quiet";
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
    } else if (arg == "--floor") {
      o.floor = std::strcmp(value, "no") != 0;
    } else if (arg == "--waiting") {
      o.waiting = std::strcmp(value, "no") != 0;
    } else if (arg == "--chunks") {
      o.chunks = std::atoi(value);
    } else if (arg == "--condition") {
      o.condition = value;
    } else if (arg == "--figures") {
      o.figures = value;
    } else {
      return false;
    }
  }
  return !o.simulator.empty() && quilmet::SpeedListIndex(o.baud) >= 0 && o.words >= 1 &&
         o.words <= kFullWords && o.write_us >= 0 && o.chunks >= 1 && o.chunks <= o.words &&
         !o.condition.empty();
}

// Wall and CPU spent by a job or by the bare loop, summed over the chunks.
struct Measurement {
  double wall = 0;
  double cpu = 0;         // this process
  double window_cpu = 0;  // the window's thread (this thread)
  double simulator_cpu = 0;
  uint64_t sent = 0;
  uint64_t received = 0;
  uint64_t waits = 0;
};

// The window with the bench's line: jobs started by its own handlers, the
// window's thread in its event loop until the job thread has ended.
class WindowDriver {
 public:
  WindowDriver(TForm1& window, bench::CountingChannel& channel)
      : window_(window), channel_(channel) {}

  // Presses the button behind `click` (none: the job that runs) and serves the
  // window until the job has ended; adds the job's figures to `m`.
  void Run(void (TForm1::*click)(), Measurement& m, bench::ChildProcess* simulator) {
    channel_.Reset();
    const double sim0 = simulator ? simulator->CpuSeconds() : 0;
    const double cpu0 = bench::ProcessCpuSeconds();
    const double window0 = bench::ThreadCpuSeconds();
    const double t0 = bench::WallSeconds();
    std::atomic<double> ended{0};
    QEventLoop loop;
    if (click != nullptr) (window_.*click)();
    std::thread watcher([&] {
      window_.Runner().WaitForJobEnd();
      ended = bench::WallSeconds();
      QMetaObject::invokeMethod(
          &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    watcher.join();
    m.wall += ended.load() - t0;
    m.cpu += bench::ProcessCpuSeconds() - cpu0;
    m.window_cpu += bench::ThreadCpuSeconds() - window0;
    if (simulator) m.simulator_cpu += simulator->CpuSeconds() - sim0;
    m.sent += channel_.sent;
    m.received += channel_.received;
    m.waits += channel_.waits;
  }

  // Serves the window for `seconds` while a job runs (or not).
  static void Serve(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, [&loop] { loop.quit(); });
    loop.exec();
  }

 private:
  TForm1& window_;
  bench::CountingChannel& channel_;
};

// The far end of a line that stays silent: a pseudo-terminal whose master is
// read and dropped by a thread (so the host's bytes leave, as on a real line).
// With `answer_call` it answers the first call byte, so that quilmet is
// connected and then hears nothing more.
class SilentPeer {
 public:
  bool Start() {
    pty_sim::PtyHandlers handlers;
    handlers.received = [this](const uint8_t* bytes, size_t count, int64_t) {
      if (cpu0_ < 0) cpu0_ = bench::ThreadCpuSeconds();
      for (size_t i = 0; i < count; ++i) {
        if (answer_call.load() && bytes[i] == quilmet::kCallByte) {
          const uint8_t answer = quilmet::LoaderCallAnswer;
          server_.Write(&answer, 1);
          answer_call = false;
        }
      }
      cpu_seconds = bench::ThreadCpuSeconds() - cpu0_;
    };
    handlers.quiet = [this](int64_t) {
      if (cpu0_ < 0) cpu0_ = bench::ThreadCpuSeconds();
    };
    return server_.Start(std::move(handlers), 50);
  }
  const std::string& device() const { return server_.slave_path(); }

  std::atomic<bool> answer_call{false};
  std::atomic<double> cpu_seconds{0};  // the peer thread's own

 private:
  double cpu0_ = -1;  // the peer thread's CPU time when it first woke
  pty_sim::PtyServer server_;
};

// CPU over wall of the window's thread and of the rest of the process (the
// job; the silent peer's thread left out) while quilmet waits for bytes that
// do not come.
struct WaitingFigures {
  double window = -1;
  double job = -1;
};

WaitingFigures MeasureWhileJobWaits(double seconds, const SilentPeer& peer) {
  const double t0 = bench::WallSeconds();
  const double cpu0 = bench::ProcessCpuSeconds();
  const double window0 = bench::ThreadCpuSeconds();
  const double peer0 = peer.cpu_seconds.load();
  WindowDriver::Serve(seconds);
  const double wall = bench::WallSeconds() - t0;
  const double window = bench::ThreadCpuSeconds() - window0;
  const double other = peer.cpu_seconds.load() - peer0;
  WaitingFigures w;
  w.window = window / wall;
  w.job = (bench::ProcessCpuSeconds() - cpu0 - window - other) / wall;
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: quilmet-transfer-bench --simulator PATH --baud RATE "
                 "[--write-time US] [--words 1..%d] [--floor yes|no] [--waiting yes|no] "
                 "[--chunks N] [--condition NAME] [--figures FILE]\n",
                 kFullWords);
    return 2;
  }
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  QApplication application(qt_argc, argv);

  const std::string tag =
      (o.condition == "quiet" ? std::string("quilmet@") : "quilmet-" + o.condition + "@") +
      std::to_string(o.baud);
  bench::Figures figures(o.figures);
  const double byte_s = 10.0 / o.baud;

  char dir_template[] = "/tmp/quilmet-bench-XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::string dir = dir_template;
  const std::string out_path = dir + "/read.dat";

  // One simulator for quilmet, one for the bare loop: the same line twice.
  const std::vector<std::string> simulator_argv = {o.simulator, "--byte-time",
                                                   std::to_string(o.baud), "--write-time",
                                                   std::to_string(o.write_us)};
  bench::ChildProcess simulator;
  bench::ChildProcess floor_simulator;
  if (!simulator.Start(simulator_argv, 5000) ||
      (o.floor && !floor_simulator.Start(simulator_argv, 5000))) {
    std::fprintf(stderr, "quilmet-transfer-bench: cannot start %s\n", o.simulator.c_str());
    return 1;
  }
  const std::string device = simulator.first_line();

  quilmet::PosixSerialChannel serial;
  bench::CountingChannel channel(serial);
  quilmet::BootloaderLink link(channel, quilmet::ProcessTickClock());
  TForm1 window(link);
  std::atomic<int> questions{0};
  window.View().SetQuestionAnswerer([&questions](const std::string&) {
    ++questions;
    return std::optional<QuestionAnswer>(QuestionAnswer::Cancel);
  });
  window.show();
  QCoreApplication::processEvents();
  // The user's choices: the device typed into the port box, the rate, read-back on.
  window.ComboBox1->setEditText(QString::fromStdString(device));
  window.ComboBox2->setCurrentIndex(quilmet::SpeedListIndex(o.baud));
  if (!window.CheckWriting1->isChecked()) window.CheckWriting1Click();
  quilmet::WindowState& state = window.State();
  state.OutputPath.Set(out_path.c_str());
  state.OutputChosen = true;
  WindowDriver driver(window, channel);

  Measurement connect;
  driver.Run(&TForm1::Button2Click, connect, nullptr);
  if (!state.LoaderConnected) {
    std::fprintf(stderr, "quilmet-transfer-bench: the simulated bootloader did not answer on %s\n",
                 device.c_str());
    return 1;
  }
  BareLine bare;
  if (o.floor && (!bare.Open(floor_simulator.first_line()) || !bare.Call())) {
    std::fprintf(stderr, "quilmet-transfer-bench: the bare loop got no answer\n");
    return 1;
  }

  std::printf("%s: %d words, write time %d us, device %s\n", tag.c_str(), o.words, o.write_us,
              device.c_str());
  std::fflush(stdout);

  // The program write: chunk c is the words [first, first + count), loaded
  // from its own HEX file as "otevřít PROG." does.
  Measurement write, write_floor, read, read_floor;
  bool floor_ok = o.floor;
  auto floor_run = [&](Measurement& m, auto&& body) {
    const uint64_t sent0 = bare.sent;
    const double sim0 = floor_simulator.CpuSeconds();
    const double t0 = bench::WallSeconds();
    const double c0 = bench::ThreadCpuSeconds();
    floor_ok = body() && floor_ok;
    m.wall += bench::WallSeconds() - t0;
    m.cpu += bench::ThreadCpuSeconds() - c0;
    m.simulator_cpu += floor_simulator.CpuSeconds() - sim0;
    m.sent += bare.sent - sent0;
  };
  // Chunks of about three seconds each (at least two, at most --chunks): each
  // is a job of its own, whose start and end the user would pay only once.
  auto chunks_for = [&](double expected_s) {
    return std::clamp(static_cast<int>(expected_s / 3.0 + 0.5), 2, o.chunks);
  };
  const int write_chunks = chunks_for(o.words * (22 * byte_s * 1.5 + o.write_us * 1e-6));
  for (int c = 0; c < write_chunks; ++c) {
    const int first =
        kFirstWord + static_cast<int>(static_cast<int64_t>(o.words) * c / write_chunks);
    const int next =
        kFirstWord + static_cast<int>(static_cast<int64_t>(o.words) * (c + 1) / write_chunks);
    const std::string hex_path = dir + "/chunk.hex";
    if (!bench::WriteHexImage(hex_path, first, next - first, PatternWord) ||
        !window.LoadProgramFile(hex_path.c_str())) {
      std::fprintf(stderr, "quilmet-transfer-bench: cannot write or load %s\n", hex_path.c_str());
      return 1;
    }
    std::remove(hex_path.c_str());
    auto floor_chunk = [&] {
      floor_run(write_floor, [&] {
        for (int a = first; a < next; ++a) {
          if (!bare.WriteWord(a, PatternWord(a)) || !bare.ReadWord(a)) return false;
        }
        return true;
      });
    };
    if (o.floor && c % 2 == 0) floor_chunk();
    driver.Run(&TForm1::Button4Click, write, &simulator);
    if (o.floor && c % 2 == 1) floor_chunk();
  }

  // The data read: the full range from 0 to the last EEPROM byte (words and
  // EEPROM bytes; 0-2 are not sent), or a slice of words, in chunks of addresses.
  const bool full = o.words == kFullWords;
  const int read_to = full ? quilmet::kLastEepromCell : kFirstWord + o.words - 1;
  const int read_chunks = chunks_for((read_to + 1) * 10 * byte_s * 2.0);
  for (int c = 0; c < read_chunks; ++c) {
    const int from = static_cast<int>(static_cast<int64_t>(read_to + 1) * c / read_chunks);
    const int to = static_cast<int>(static_cast<int64_t>(read_to + 1) * (c + 1) / read_chunks) - 1;
    state.RangeFrom = from;
    state.RangeTo = to;
    auto floor_chunk = [&] {
      floor_run(read_floor, [&] {
        for (int a = from; a <= to; ++a) {
          if (!bare.ReadCell(a)) return false;
        }
        return true;
      });
    };
    if (o.floor && c % 2 == 0) floor_chunk();
    driver.Run(&TForm1::Button10Click, read, &simulator);
    if (o.floor && c % 2 == 1) floor_chunk();
  }
  if (o.floor) bare.Quit();
  floor_simulator.Stop();
  const int read_words = full ? kFullWords : o.words;
  const int read_eeprom = full ? kEepromBytes : 0;

  const double write_wire =
      static_cast<double>(write.sent + write.received) * byte_s + o.words * o.write_us * 1e-6;
  const double read_wire = static_cast<double>(read.sent + read.received) * byte_s;
  const uint64_t expected_write_bytes = 2ull * 11 * static_cast<uint64_t>(o.words);
  const uint64_t expected_read_bytes =
      2ull * (5 * static_cast<uint64_t>(read_words) + 3 * static_cast<uint64_t>(read_eeprom));

  auto report = [&](const std::string& job, const Measurement& m, const Measurement& f, double wire,
                    uint64_t expected_bytes, int words) {
    const std::string name = tag + "/" + job;
    const double host_bytes = static_cast<double>(m.sent ? m.sent : 1);
    figures.Add(name, "words", words, "");
    figures.Add(name, "wall", m.wall, "s");
    figures.Add(name, "wire_limit", wire, "s");
    figures.Add(name, "wall_over_wire", m.wall / wire, "ratio");
    figures.Add(name, "wall_per_host_byte", m.wall / host_bytes * 1e6, "us");
    figures.Add(name, "host_cpu_over_wall", m.cpu / m.wall, "ratio");
    figures.Add(name, "window_cpu_over_wall", m.window_cpu / m.wall, "ratio");
    figures.Add(name, "host_cpu_per_host_byte", m.cpu / host_bytes * 1e6, "us");
    figures.Add(name, "simulator_cpu_over_wall", m.simulator_cpu / m.wall, "ratio");
    if (floor_ok && f.sent > 0) {
      figures.Add(name, "floor_wall", f.wall, "s");
      figures.Add(name, "floor_wall_per_host_byte", f.wall / static_cast<double>(f.sent) * 1e6,
                  "us");
      // The same transactions on both sides (extra_bytes 0, floor_extra_bytes 0).
      figures.Add(name, "wall_over_floor", m.wall / f.wall, "ratio");
      figures.Add(name, "floor_cpu_per_host_byte", f.cpu / static_cast<double>(f.sent) * 1e6, "us");
      figures.Add(name, "floor_extra_bytes",
                  static_cast<double>(f.sent) - static_cast<double>(expected_bytes / 2), "");
    }
    figures.Add(name, "waits_per_host_byte", static_cast<double>(m.waits) / host_bytes, "ratio");
    figures.Add(name, "extra_bytes",
                static_cast<double>(m.sent + m.received) - static_cast<double>(expected_bytes), "");
  };
  figures.Add(tag + "/program_write_verify", "chunks", write_chunks, "");
  figures.Add(tag + "/data_read", "chunks", read_chunks, "");
  report("program_write_verify", write, write_floor, write_wire, expected_write_bytes, o.words);
  report("data_read", read, read_floor, read_wire, expected_read_bytes, read_words + read_eeprom);
  if (questions > 0) figures.Add(tag, "questions_asked", questions, "");

  Measurement disconnect;
  driver.Run(&TForm1::Button2Click, disconnect, nullptr);
  simulator.Stop();
  if (o.waiting && questions == 0) {
    // A line that falls silent: connected, then a data read whose receives
    // time out (a question would come after ten; STOP ends it first); then,
    // disconnected, the call window sending a call byte every millisecond
    // that nobody answers.
    const std::string name = tag + "/waiting";
    SilentPeer peer;
    if (!peer.Start()) return 1;
    Measurement ignored;
    window.ComboBox1->setEditText(QString::fromStdString(peer.device()));
    peer.answer_call = true;
    driver.Run(&TForm1::Button2Click, ignored, nullptr);
    if (!state.LoaderConnected) {
      std::fprintf(stderr, "quilmet-transfer-bench: no call through the silent line\n");
      return 1;
    }
    state.RangeFrom = kFirstWord;
    state.RangeTo = kFirstWord + 100;
    window.Button10Click();
    WindowDriver::Serve(0.3);
    const WaitingFigures receive = MeasureWhileJobWaits(3.0, peer);
    window.BitBtn1Click();
    driver.Run(nullptr, ignored, nullptr);                // the read's end
    driver.Run(&TForm1::Button2Click, ignored, nullptr);  // disconnect
    window.Button2Click();
    WindowDriver::Serve(0.3);
    const WaitingFigures call = MeasureWhileJobWaits(2.0, peer);
    window.BitBtn1Click();
    driver.Run(nullptr, ignored, nullptr);
    figures.Add(name, "silent_receive_window_cpu_over_wall", receive.window, "ratio");
    figures.Add(name, "silent_receive_job_cpu_over_wall", receive.job, "ratio");
    figures.Add(name, "unanswered_call_window_cpu_over_wall", call.window, "ratio");
    figures.Add(name, "unanswered_call_job_cpu_over_wall", call.job, "ratio");
  }

  std::remove(out_path.c_str());
  rmdir(dir.c_str());
  return questions == 0 ? 0 : 1;
}
