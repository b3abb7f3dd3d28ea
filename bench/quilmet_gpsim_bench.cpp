// quilmet-gpsim-bench: quilmet's program write job with read-back verification
// against the real bootloader firmware on a PIC16F877 in gpsim (20 MHz), paced
// to real time, through the pty_board module's pseudo-terminal.
//
//   quilmet-gpsim-bench [--baud N] [--words N] [--pace X] [--firmware HEX]
//                       [--figures FILE]
//
// Figures: the job's wall time against the wire limit (10 bit times for every
// byte sent and received, the two directions one after the other), host CPU
// and gpsim's CPU over wall. Afterwards the chip's memory is compared with the
// image, so a fast but wrong run does not count.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "counting_channel.h"
#include "gpsim_board.h"
#include "headless_jobs.h"
#include "images/address_map.h"
#include "images/hex_reader.h"
#include "jobs/jobs.h"
#include "link/bootloader_link.h"
#include "link/posix_serial_channel.h"
#include "link/tick_clock.h"

namespace {

constexpr int kFirstWord = quilmet::kFirstProgramWord;
constexpr int kFullWords = quilmet::kProgramWordCount;  // 7677

uint16_t PatternWord(int address) {
  return static_cast<uint16_t>((address * 0x2F1 + 0x155) & 0x3FFF);
}

// User + system CPU of process `pid` in seconds, from /proc.
double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  int baud = 115200;
  int words = kFullWords;
  double pace = 1.0;
  std::string firmware = std::string(PROJECT_SOURCE_DIR) + "/firmware/zavadec.hex";
  std::string figures_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const char* value = argv[i + 1];
    if (arg == "--baud") {
      baud = std::atoi(value);
    } else if (arg == "--words") {
      words = std::atoi(value);
    } else if (arg == "--pace") {
      pace = std::atof(value);
    } else if (arg == "--firmware") {
      firmware = value;
    } else if (arg == "--figures") {
      figures_path = value;
    } else {
      std::fprintf(stderr, "quilmet-gpsim-bench: unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (argc % 2 == 0 || quilmet::SpeedListIndex(baud) < 0 || words < 1 || words > kFullWords) {
    std::fprintf(stderr,
                 "usage: quilmet-gpsim-bench [--baud RATE] [--words 1..%d] [--pace X] "
                 "[--firmware HEX] [--figures FILE]\n",
                 kFullWords);
    return 2;
  }

  char dir_template[] = "/tmp/quilmet-gpsim-bench-XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::string dir = dir_template;
  const std::string hex_path = dir + "/image.hex";
  if (!bench::WriteHexImage(hex_path, kFirstWord, words, PatternWord)) return 1;

  gpsim_board::GpsimBoard board;
  gpsim_board::GpsimBoardOptions options;
  options.hex = firmware;
  options.pace = pace;
  if (!board.Start(options)) {
    std::fprintf(stderr, "quilmet-gpsim-bench: %s\n", board.error().c_str());
    return 1;
  }

  quilmet::PosixSerialChannel serial;
  bench::CountingChannel channel(serial);
  quilmet::BootloaderLink link(channel, quilmet::ProcessTickClock());
  quilmet::WindowState state;
  state.CheckWriting1Ticked = true;
  bench::HeadlessJobView view(board.device(), quilmet::SpeedListIndex(baud));
  quilmet::JobRunner runner(link, view, state, {});
  bench::Ticker ticker;
  if (!quilmet::ReadHexFile(state.ProgramWordList, hex_path.c_str())) return 1;
  state.ProgramLoaded = true;

  runner.StartJob(quilmet::ConnectJob);
  runner.WaitForJobEnd();
  if (!state.LoaderConnected) {
    std::fprintf(stderr, "quilmet-gpsim-bench: the firmware did not answer at %d Bd\n", baud);
    return 1;
  }
  // From version 3 on the firmware's area starts lower: the image ends below it.
  const int usable = state.Firmware.LastProgramWord() - kFirstWord + 1;
  if (words > usable) {
    words = usable;
    state.ProgramWordList.Clear();
    for (int a = kFirstWord; a < kFirstWord + words; ++a) {
      state.ProgramWordList.AppendPair(static_cast<uint16_t>(a), PatternWord(a));
    }
  }
  channel.Reset();
  const double gpsim0 = ProcessCpu(board.pid());
  const double cpu0 = bench::ProcessCpuSeconds();
  const double t0 = bench::WallSeconds();
  runner.StartJob(quilmet::ProgramWriteJob);
  runner.WaitForJobEnd();
  const double wall = bench::WallSeconds() - t0;
  const double cpu = bench::ProcessCpuSeconds() - cpu0;
  const double gpsim_cpu = ProcessCpu(board.pid()) - gpsim0;
  const uint64_t sent = channel.sent;
  const uint64_t received = channel.received;
  runner.StartJob(quilmet::ConnectJob);
  runner.WaitForJobEnd();

  int wrong = 0;
  gpsim_board::BoardDump dump;
  if (!board.Dump(dump) || dump.flash.size() < 0x2000) {
    std::fprintf(stderr, "quilmet-gpsim-bench: no memory dump from gpsim\n");
    return 1;
  }
  // The firmware keeps the program's words 0-3 in its slot, not in flash words 0-3.
  constexpr int kSlot = 0x1FF4;
  for (int a = kFirstWord; a < kFirstWord + words; ++a) {
    wrong += dump.flash[a < 4 ? kSlot + a : a] != PatternWord(a);
  }
  board.Stop();
  std::remove(hex_path.c_str());
  rmdir(dir.c_str());

  const double wire = static_cast<double>(sent + received) * 10.0 / baud;
  const std::string name = "gpsim@" + std::to_string(baud) + "/program_write_verify";
  bench::Figures figures(figures_path);
  figures.Add(name, "words", words, "");
  figures.Add(name, "pace", pace, "x real time");
  figures.Add(name, "wall", wall, "s");
  figures.Add(name, "wire_limit", wire, "s");
  figures.Add(name, "wall_over_wire", wall / wire, "ratio");
  figures.Add(name, "wall_per_word", wall / words * 1e3, "ms");
  figures.Add(name, "host_cpu_over_wall", cpu / wall, "ratio");
  figures.Add(name, "gpsim_cpu_over_wall", gpsim_cpu / wall, "ratio");
  figures.Add(name, "bytes_sent", static_cast<double>(sent), "");
  figures.Add(name, "questions_asked", view.questions, "");
  figures.Add(name, "words_wrong", wrong, "");
  return view.questions == 0 && wrong == 0 ? 0 : 1;
}
