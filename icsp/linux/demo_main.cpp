// brantok-demo: brantok's run against a simulated PIC16F877 instead of a
// serial port, in this terminal. Same command line as brantok:
//   brantok-demo file.hex [1|2|3|4]
// Whichever COM port is chosen, the simulated chip answers. Time is virtual
// (the chip checks every edge against its timing rules) and is paced to pass
// in real time; BRANTOK_DEMO_SPEED=4 runs it four times faster.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "linux_uart_registers.h"
#include "paced_virtual_time.h"
#include "pic16f87x/pic16f87x_simulator.h"
#include "startup.h"
#include "terminal_session.h"

namespace {

// Routes the registers of all four COM ports to the one simulated UART.
class DemoPorts : public brantok::UartOpener, public brantok::UartRegisters {
 public:
  explicit DemoPorts(sim::Pic16f87xSimulator& chip, uint16_t chip_base)
      : chip_(chip), chip_base_(chip_base) {}

  brantok::UartRegisters* OpenUart(uint16_t base, std::string& message) override {
    if (brantok::LinuxUartRegisters::ComNumberForBase(base) == 0) {
      message = "no serial port at this address";
      return nullptr;
    }
    return this;
  }
  void WritePort(uint16_t address, uint8_t value) override {
    chip_.WritePort(static_cast<uint16_t>(chip_base_ + (address & 7)), value);
  }
  uint8_t ReadPort(uint16_t address) override {
    return chip_.ReadPort(static_cast<uint16_t>(chip_base_ + (address & 7)));
  }

 private:
  sim::Pic16f87xSimulator& chip_;
  uint16_t chip_base_;
};

// Keeps the calibration report readable: the run clears it at once when the
// port is on the command line, so the first clearing of a written top-left
// cell waits a moment (shorter when the demo runs faster).
class ReportPause : public brantok::ScreenObserver {
 public:
  static constexpr double kPauseNanoseconds = 1.5e9;

  ReportPause(brantok::TextScreen& screen, brantok::ScreenObserver& next, double speed)
      : screen_(screen), next_(next), pause_ns_(static_cast<int64_t>(kPauseNanoseconds / speed)) {}

  void CellChanged(int column, int row, const brantok::ScreenCell& cell) override {
    if (!paused_ && column == 1 && row == 1 && cell.ch == ' ' && shown_top_left_ != ' ') {
      paused_ = true;
      next_.CursorMoved(screen_.cursor_column(), screen_.cursor_row());
      const timespec pause{static_cast<time_t>(pause_ns_ / 1'000'000'000),
                           static_cast<long>(pause_ns_ % 1'000'000'000)};
      nanosleep(&pause, nullptr);
    }
    if (column == 1 && row == 1) shown_top_left_ = cell.ch;
    next_.CellChanged(column, row, cell);
  }
  void CursorMoved(int column, int row) override { next_.CursorMoved(column, row); }

 private:
  brantok::TextScreen& screen_;
  brantok::ScreenObserver& next_;
  int64_t pause_ns_;
  uint8_t shown_top_left_ = ' ';
  bool paused_ = false;
};

double DemoSpeed() {
  const char* text = std::getenv("BRANTOK_DEMO_SPEED");
  if (text == nullptr) return 1.0;
  const double speed = std::atof(text);
  return speed >= 0.1 && speed <= 1000.0 ? speed : 1.0;
}

int64_t LocalSecondOfDay() {
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brantok;
  const std::vector<std::string> args = Arguments(argc, argv);
  if (AnswerAtOnce(args)) return kExitProgrammed;
  if (!TerminalFitsTheScreen(STDOUT_FILENO)) return kExitNotStarted;
  sim::VirtualClock clock;
  const double speed = DemoSpeed();
  PacedVirtualTime time(clock, speed, LocalSecondOfDay());
  sim::Pic16f87xOptions options;
  sim::Pic16f87xSimulator chip(sim::Pic16f87xDevice::k877, clock, options);
  chip.FillAll(0x0000);  // a used chip: the bulk erase has something to do
  DemoPorts ports(chip, options.port_base);

  int exit_code = 0;
  std::string summary;
  {
    TerminalSession session;
    ReportPause pause(session.screen(), session.terminal(), speed);
    session.screen().SetObserver(&pause);
    Programmer programmer(time, session.screen(), session.keys(), ports);
    exit_code = RunBrantok(args, programmer);
    session.End();
    summary = programmer.summary;
  }
  if (!summary.empty()) std::printf("%s\n", summary.c_str());

  if (chip.program_mode_entries() > 0) {
    int programmed = 0;
    for (int32_t a = 0; a < chip.info().program_words; ++a) {
      if (chip.ProgramWord(a) != 0x3FFF) ++programmed;
    }
    std::printf("simulated %s: %d words not blank, configuration 0x%04X, timing faults: %zu\n",
                chip.info().name, programmed, chip.ConfigWord(), chip.violation_count());
    for (const std::string& text : chip.violations()) std::printf("  %s\n", text.c_str());
  }
  return exit_code;
}
