// brantok-run-bench: brantok's whole run, from the calibration to the last
// key, on the simulated PIC16F877 in real time, with brantok's own Linux
// delay unit (MonotonicTimeSource, its wake-up lateness measured first as
// brantok's main does). The chip simulator's "now" is the monotonic clock, so
// it checks every edge against its timing rules in real time.
//
//   brantok-run-bench [--words N] [--backend direct|tty] [--label NAME]
//                     [--figures FILE]
//
// --backend direct: the simulator is the register set of the run, in this
// process. --backend tty: the run uses brantok's real register backend
// (LinuxUartRegisters) on a pseudo-terminal, and the chip model runs in
// another process (tty_chip_link.h).
//
// Figures, as ratios measured in the same run:
//   wall / mandated waits  the programming part (from the first wait after the
//                          calibration to the final key) against the waits the
//                          run asked for (every Time1, 2 x Time1, Time2 and Time3
//                          wait, counted by a wrapping time source) times the
//                          measured length of one delay unit;
//   CPU / wall             this process's CPU over the programming part and
//                          over the whole run (the chip model's is its own);
// and the calibration: its length (synchronising to a change of the seconds
// included), its count, the three waits and the measured delay unit.
// --words N programs N words (default: all 8192, with 256 EEPROM bytes, the
// four ID locations and the configuration word); smaller images carry no
// EEPROM bytes.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "linux_uart_opener.h"
#include "linux_uart_registers.h"
#include "monotonic_time_source.h"
#include "pic16f87x/pic16f87x_simulator.h"
#include "startup.h"
#include "text_screen.h"
#include "tty_chip_link.h"

namespace {

// The simulator's "now": the monotonic clock, from the start of the run.
class RealTimeBase : public sim::TimeBase {
 public:
  RealTimeBase() : start_ns_(brantok::MonotonicTimeSource::NowNanoseconds()) {}
  int64_t NowNanoseconds() const override {
    return brantok::MonotonicTimeSource::NowNanoseconds() - start_ns_;
  }

 private:
  int64_t start_ns_;
};

// brantok's delay unit, with every wait counted by its kind. Waits are told
// apart by their length in units, which the run's Timing fixes once the
// calibration is done.
class CountingTimeSource : public brantok::TimeSource {
 public:
  explicit CountingTimeSource(brantok::TimeSource& inner) : inner_(inner) {}

  void DelayUnit() override {
    ++single_units;
    inner_.DelayUnit();
  }
  void DelayUnits(int32_t n) override {
    if (first_wait_wall < 0) {
      first_wait_wall = bench::WallSeconds();
      first_wait_cpu = bench::ProcessCpuSeconds();
    }
    if (timing_ != nullptr) {
      if (n == timing_->Time1) {
        ++time1;
      } else if (n == 2 * timing_->Time1) {
        ++twice_time1;
      } else if (n == timing_->Time2) {
        ++time2;
      } else if (n == timing_->Time3) {
        ++time3;
      } else {
        ++other;
      }
    }
    wait_units += n;
    inner_.DelayUnits(n);
  }
  // The calibration reads the time of day before each batch of units; its
  // last read (plus one batch) marks the calibration's end.
  int SecondsOfDay() override {
    last_seconds_read_wall = bench::WallSeconds();
    return inner_.SecondsOfDay();
  }

  void set_timing(const brantok::Timing* timing) { timing_ = timing; }

  int64_t single_units = 0;  // the calibration's delay units
  int64_t wait_units = 0;    // units of every DelayUnits wait
  int64_t time1 = 0, twice_time1 = 0, time2 = 0, time3 = 0, other = 0;
  double first_wait_wall = -1;
  double last_seconds_read_wall = -1;
  double first_wait_cpu = 0;

 private:
  brantok::TimeSource& inner_;
  const brantok::Timing* timing_ = nullptr;
};

// The final key press comes at once; its moment ends the programming part.
class ImmediateKeyboard : public brantok::Keyboard {
 public:
  int ReadKey() override {
    if (wall < 0) {
      wall = bench::WallSeconds();
      cpu = bench::ProcessCpuSeconds();
    }
    return 27;
  }
  double wall = -1;
  double cpu = 0;
};

class ChipOpener : public brantok::UartOpener {
 public:
  explicit ChipOpener(brantok::UartRegisters& chip) : chip_(chip) {}
  brantok::UartRegisters* OpenUart(uint16_t, std::string&) override { return &chip_; }

 private:
  brantok::UartRegisters& chip_;
};

}  // namespace

int main(int argc, char** argv) {
  int words = 8192;
  std::string label;
  std::string figures_path;
  bool tty = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--words") {
      words = std::atoi(argv[i + 1]);
    } else if (arg == "--backend" &&
               (std::string(argv[i + 1]) == "tty" || std::string(argv[i + 1]) == "direct")) {
      tty = std::string(argv[i + 1]) == "tty";
    } else if (arg == "--label") {
      label = argv[i + 1];
    } else if (arg == "--figures") {
      figures_path = argv[i + 1];
    } else {
      words = -1;
    }
  }
  if (words < 1 || words > 8192 || argc % 2 == 0) {
    std::fprintf(stderr,
                 "usage: brantok-run-bench [--words 1..8192] [--backend direct|tty] "
                 "[--label NAME] [--figures FILE]\n");
    return 2;
  }
  const bool full = words == 8192;
  if (label.empty()) {
    label = (full ? "full" : std::to_string(words) + "_words") + (tty ? "_tty" : "");
  }
  const std::string tag = "brantok/" + label;
  bench::Figures figures(figures_path);

  char dir_template[] = "/tmp/brantok-bench-XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::string hex_path = std::string(dir_template) + "/image.hex";
  std::ofstream(hex_path, std::ios::binary) << bench::BrantokHexText(bench::BrantokImage(words, full));

  constexpr uint16_t kConfigAsRead = 0x3F72 | 0x0400;  // bit 10 reads as 1
  // The chip model in another process behind a pseudo-terminal, or in this one.
  bench::TtyChipLink link(words, kConfigAsRead);
  if (tty) {
    if (!link.Start()) {
      std::fprintf(stderr, "%s: cannot start the chip model\n", tag.c_str());
      return 1;
    }
    setenv("BRANTOK_COM2", link.device().c_str(), 1);
  }
  brantok::LinuxUartRegisters uart;
  brantok::LinuxUartOpener tty_opener(uart);

  RealTimeBase time_base;
  sim::Pic16f87xSimulator chip(sim::Pic16f87xDevice::k877, time_base);
  chip.FillAll(0x0000);  // a used chip: the bulk erase has something to do
  ChipOpener chip_opener(chip);

  brantok::MonotonicTimeSource delay;
  CountingTimeSource time(delay);
  brantok::TextScreen screen;
  ImmediateKeyboard keys;
  brantok::Programmer programmer(time, screen, keys,
                                 tty ? static_cast<brantok::UartOpener&>(tty_opener)
                                     : static_cast<brantok::UartOpener&>(chip_opener));
  time.set_timing(&programmer.timing);

  std::printf("%s: %d program words%s, simulated %s in real time%s\n", tag.c_str(), words,
              full ? ", 256 EEPROM bytes, ID locations, configuration word"
                   : ", ID locations, configuration word",
              chip.info().name,
              tty ? ", through the tty backend to a chip model in another process" : "");
  std::fflush(stdout);
  const double wall0 = bench::WallSeconds();
  const double cpu0 = bench::ProcessCpuSeconds();
  delay.MeasureWakeLateness();
  const double lateness_at_start = static_cast<double>(delay.wake_lateness_nanoseconds());
  const int exit_code = brantok::RunBrantok({"--yes", hex_path, "2"}, programmer);
  const double wall1 = bench::WallSeconds();
  const double cpu1 = bench::ProcessCpuSeconds();
  uart.Close();
  std::filesystem::remove_all(dir_template);
  bench::ChipModelResult model;
  if (tty) model = link.Finish();

  const int64_t calibration_units = time.single_units;
  // The length of one delay unit, measured through the same calls.
  constexpr int kUnits = 100'000;
  const double unit_t0 = bench::WallSeconds();
  for (int i = 0; i < kUnits; ++i) time.DelayUnit();
  const double unit_s = (bench::WallSeconds() - unit_t0) / kUnits;

  bool image_ok = true;
  for (int a = 0; a < words; ++a) {
    if (chip.ProgramWord(a) != ((a * 7 + 3) & 0x3FFF)) image_ok = false;
  }
  if (chip.ConfigWord() != kConfigAsRead) image_ok = false;
  uint64_t timing_faults = chip.violation_count();
  std::vector<std::string> fault_texts = chip.violations();
  if (tty) {
    image_ok = model.ran && model.image_ok;
    timing_faults = model.timing_faults;
    fault_texts = model.fault_texts;
  }

  const double calibration_wall =
      time.last_seconds_read_wall - wall0 + brantok::kCalibrationBatch * unit_s;
  const double programming_wall = keys.wall - time.first_wait_wall;
  const double programming_cpu = keys.cpu - time.first_wait_cpu;
  const double mandated = static_cast<double>(time.wait_units) * unit_s;

  figures.Add(tag, "program_words", words, "");
  figures.Add(tag, "calibration_count", programmer.CalibrationCount, "units");
  figures.Add(tag, "Time1", programmer.timing.Time1, "units");
  figures.Add(tag, "Time2", programmer.timing.Time2, "units");
  figures.Add(tag, "Time3", programmer.timing.Time3, "units");
  figures.Add(tag, "delay_unit", unit_s * 1e6, "us");
  figures.Add(tag, "calibration_wall", calibration_wall, "s");
  // What the count covers: two seconds of the time of day and one or two batches.
  figures.Add(tag, "calibration_units_x_unit", static_cast<double>(calibration_units) * unit_s,
              "s");
  figures.Add(tag, "waits_Time1", static_cast<double>(time.time1), "");
  figures.Add(tag, "waits_2xTime1", static_cast<double>(time.twice_time1), "");
  figures.Add(tag, "waits_Time2", static_cast<double>(time.time2), "");
  figures.Add(tag, "waits_Time3", static_cast<double>(time.time3), "");
  figures.Add(tag, "waits_other", static_cast<double>(time.other), "");
  figures.Add(tag, "mandated_waits", mandated, "s");
  figures.Add(tag, "programming_wall", programming_wall, "s");
  figures.Add(tag, "wall_over_mandated", programming_wall / mandated, "ratio");
  // Against the waits at the backend's nominal unit (what DelayUnits(n) aims
  // for): what the line work between the waits adds.
  figures.Add(tag, "wall_over_nominal_waits",
              programming_wall / (static_cast<double>(time.wait_units) *
                                  static_cast<double>(delay.unit_nanoseconds()) * 1e-9),
              "ratio");
  figures.Add(tag, "programming_cpu_over_wall", programming_cpu / programming_wall, "ratio");
  figures.Add(tag, "whole_run_wall", wall1 - wall0, "s");
  figures.Add(tag, "whole_run_cpu_over_wall", (cpu1 - cpu0) / (wall1 - wall0), "ratio");
  figures.Add(tag, "wake_lateness_at_start", lateness_at_start * 1e-3, "us");
  figures.Add(tag, "wake_lateness_at_end",
              static_cast<double>(delay.wake_lateness_nanoseconds()) * 1e-3, "us");
  figures.Add(tag, "long_wake_lateness_at_end",
              static_cast<double>(delay.long_wake_lateness_nanoseconds()) * 1e-3, "us");
  figures.Add(tag, "chip_timing_faults", static_cast<double>(timing_faults), "");
  for (const std::string& text : fault_texts) std::printf("    chip: %s\n", text.c_str());
  if (exit_code != 0 || !image_ok) {
    std::fprintf(stderr, "%s: the run did not program the chip (exit code %d)\n", tag.c_str(),
                 exit_code);
    return 1;
  }
  return 0;
}
