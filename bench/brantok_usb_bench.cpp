// brantok-usb-bench: brantok's whole run on a full PIC16F877 and PIC16F877A
// image (all program words, 256 EEPROM bytes, the ID locations and the
// configuration word), on the simulated chip in virtual time, through
//   ftdi  the FT232R bit-bang backend on the simulated FT232R, and
//   tty   the serial-port path of a USB adapter: every line change one USB
//         control transfer, every read of DSR after the adapter's settle time;
// counting what goes over USB, and projecting the whole chip's time at 1 ms
// per USB transfer:
//   ftdi: transfers x 1 ms + the bytes on the pins (one bit-bang clock each)
//         + the waits slept between transfers;
//   tty:  line changes x 1 ms + DSR reads x settle time + every wait.
// Both are set against the time that the run's waits demand (every hold and
// wait it asks for, at the 5 us delay unit of brantok on Linux). The FT232R
// model's own virtual time (its USB turnaround and latency timer) is shown too.
//   brantok-usb-bench [--figures FILE]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "ft232r/simulated_ft232r.h"
#include "ftdi_bitbang_registers.h"
#include "linux_uart_registers.h"
#include "pic16f87x/pic16f87x_simulator.h"
#include "pic16f87x/virtual_time.h"
#include "startup.h"
#include "text_screen.h"

namespace {

constexpr double kTransferSeconds = 1e-3;
constexpr int64_t kUnitNs = sim::VirtualTimeSource::kDefaultUnitNanoseconds;

// Counts the waits after the calibration (the calibration's units come one
// by one, every later wait as a count).
class CountingTime : public brantok::TimeSource {
 public:
  CountingTime(sim::VirtualTimeSource& inner, sim::VirtualClock& clock)
      : inner_(inner), clock_(clock) {}
  void DelayUnit() override { inner_.DelayUnit(); }
  void DelayUnits(int32_t n) override {
    if (start_ns < 0) start_ns = clock_.NowNanoseconds();
    units += n;
    inner_.DelayUnits(n);
  }
  int SecondsOfDay() override { return inner_.SecondsOfDay(); }
  int64_t units = 0;
  int64_t start_ns = -1;

 private:
  sim::VirtualTimeSource& inner_;
  sim::VirtualClock& clock_;
};

// Counts what the line driver asks of the registers, then passes it on.
class CountingLines : public brantok::UartRegisters {
 public:
  explicit CountingLines(brantok::UartRegisters& inner) : inner_(inner) {}
  void WritePort(uint16_t address, uint8_t value) override {
    if ((address & 7) == brantok::kModemControl) ++line_changes;
    if ((address & 7) == brantok::kLineControl) {
      const bool on = (value & 0x40) != 0;
      if (on != break_on_) ++line_changes;
      break_on_ = on;
    }
    inner_.WritePort(address, value);
  }
  uint8_t ReadPort(uint16_t address) override {
    ++reads;
    return inner_.ReadPort(address);
  }
  bool Batches() const override { return inner_.Batches(); }
  void HoldLines(int32_t n) override {
    hold_units += n;
    inner_.HoldLines(n);
  }
  void QueueRead(uint16_t address, uint8_t* value) override {
    if (!inner_.Batches()) {
      *value = ReadPort(address);
      return;
    }
    ++reads;
    inner_.QueueRead(address, value);
  }
  void Flush() override { inner_.Flush(); }

  int64_t line_changes = 0, reads = 0, hold_units = 0;

 private:
  brantok::UartRegisters& inner_;
  bool break_on_ = false;
};

class Opener : public brantok::UartOpener {
 public:
  explicit Opener(brantok::UartRegisters& lines) : lines_(lines) {}
  brantok::UartRegisters* OpenUart(uint16_t, std::string&) override { return &lines_; }

 private:
  brantok::UartRegisters& lines_;
};

class NoKeys : public brantok::Keyboard {
 public:
  int ReadKey() override { return 27; }
};

struct RunCounts {
  bool verified = false;
  int64_t cells = 0;
  int64_t line_changes = 0, reads = 0, hold_units = 0, wait_units = 0;
  int64_t transfers = 0, bytes = 0;
  double modelled_s = 0;
};

RunCounts RunOnce(sim::Pic16f87xDevice device, bool ftdi, const std::string& hex, int64_t cells) {
  sim::VirtualClock clock;
  sim::VirtualTimeSource virtual_time{clock};
  CountingTime time(virtual_time, clock);
  sim::Pic16f87xSimulator chip(device, clock);
  chip.FillAll(0x0000);
  sim::SimulatedFt232r ft232r(chip, 0x2F8, clock);
  brantok::FtdiBitbangRegisters bitbang(ft232r, kUnitNs);
  if (ftdi && bitbang.Open(brantok::FtdiSelector{}) != 0) {
    std::fprintf(stderr, "brantok-usb-bench: %s\n", bitbang.error().c_str());
    return {};
  }
  CountingLines lines(ftdi ? static_cast<brantok::UartRegisters&>(bitbang) : chip);
  Opener opener(lines);
  brantok::TextScreen screen;
  NoKeys keys;
  brantok::Programmer programmer(time, screen, keys, opener);
  RunCounts counts;
  counts.verified = brantok::RunBrantok({"--yes", hex, "2"}, programmer) == brantok::kExitProgrammed;
  counts.cells = cells;
  counts.line_changes = lines.line_changes;
  counts.reads = lines.reads;
  counts.hold_units = lines.hold_units;
  counts.wait_units = time.units;
  counts.transfers = bitbang.transfers();
  counts.bytes = bitbang.bytes();
  counts.modelled_s = static_cast<double>(clock.NowNanoseconds() - time.start_ns) * 1e-9;
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  std::string figures_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--figures") figures_path = argv[i + 1];
  }
  bench::Figures figures(figures_path);
  const std::filesystem::path hex =
      std::filesystem::temp_directory_path() / "brantok-usb-bench-full.hex";
  const auto image = bench::BrantokImage(8192, /*full=*/true);
  std::ofstream(hex, std::ios::binary) << bench::BrantokHexText(image);
  const int64_t cells = static_cast<int64_t>(image.size());
  const double unit_s = static_cast<double>(kUnitNs) * 1e-9;
  const double byte_s =
      static_cast<double>(brantok::FtdiBitbangRegisters::kBytePeriodNanoseconds) * 1e-9;
  const double ftdi_settle_s =
      static_cast<double>(brantok::LinuxUartRegisters::SettleNanoseconds("ftdi_sio", 16)) * 1e-9;
  const double cp210x_settle_s =
      static_cast<double>(brantok::LinuxUartRegisters::SettleNanoseconds("cp210x", 0)) * 1e-9;
  int status = 0;

  struct Device {
    sim::Pic16f87xDevice device;
    const char* name;
  };
  for (const Device& d : {Device{sim::Pic16f87xDevice::k877, "16F877"},
                          Device{sim::Pic16f87xDevice::k877A, "16F877A"}}) {
    const RunCounts f = RunOnce(d.device, true, hex.string(), cells);
    const RunCounts t = RunOnce(d.device, false, hex.string(), cells);
    if (!f.verified || !t.verified) {
      std::fprintf(stderr, "brantok-usb-bench: the %s run did not verify\n", d.name);
      status = 1;
      continue;
    }
    // What the waits demand: every hold (FTDI: inside the transfers) and every wait.
    const double demanded_s = static_cast<double>(f.hold_units + f.wait_units) * unit_s;
    const double ftdi_s = static_cast<double>(f.transfers) * kTransferSeconds +
                          static_cast<double>(f.bytes) * byte_s +
                          static_cast<double>(f.wait_units) * unit_s;
    const double tty_waits_s = static_cast<double>(t.wait_units) * unit_s;
    const double tty_s = static_cast<double>(t.line_changes) * kTransferSeconds +
                         static_cast<double>(t.reads) * ftdi_settle_s + tty_waits_s;
    const double tty_cp210x_s = static_cast<double>(t.line_changes) * kTransferSeconds +
                                static_cast<double>(t.reads) * cp210x_settle_s + tty_waits_s;
    const std::string name = std::string("brantok-usb/") + d.name;
    figures.Add(name, "cells", static_cast<double>(cells), "cells");
    figures.Add(name, "waits_demand", demanded_s, "s");
    figures.Add(name, "ftdi_transfers", static_cast<double>(f.transfers), "transfers");
    figures.Add(name, "ftdi_transfers_per_cell", static_cast<double>(f.transfers) / cells,
                "transfers");
    figures.Add(name, "ftdi_bytes_per_cell", static_cast<double>(f.bytes) / cells, "bytes");
    figures.Add(name, "ftdi_projected", ftdi_s, "s");
    figures.Add(name, "ftdi_projected_over_waits", ftdi_s / demanded_s, "x");
    figures.Add(name, "ftdi_modelled", f.modelled_s, "s");
    figures.Add(name, "tty_transfers_per_cell", static_cast<double>(t.line_changes) / cells,
                "transfers");
    figures.Add(name, "tty_dsr_reads_per_cell", static_cast<double>(t.reads) / cells, "reads");
    figures.Add(name, "tty_projected_ftdi_sio", tty_s, "s");
    figures.Add(name, "tty_projected_cp210x", tty_cp210x_s, "s");
    figures.Add(name, "tty_projected_ftdi_sio_over_waits", tty_s / demanded_s, "x");
    std::printf(
        "%-8s waits demand %7.1f s | FTDI bit-bang: %.2f transfers/cell, projected %7.1f s "
        "(%.3f x, goal <= 1.1: %s), FT232R model %7.1f s | tty: %.1f transfers + %.1f DSR "
        "reads/cell, projected %7.0f s on ftdi_sio, %6.0f s on cp210x\n",
        d.name, demanded_s, static_cast<double>(f.transfers) / cells, ftdi_s, ftdi_s / demanded_s,
        ftdi_s / demanded_s <= 1.1 ? "met" : "MISSED", f.modelled_s,
        static_cast<double>(t.line_changes) / cells, static_cast<double>(t.reads) / cells, tty_s,
        tty_cp210x_s);
  }
  std::filesystem::remove(hex);
  return status;
}
