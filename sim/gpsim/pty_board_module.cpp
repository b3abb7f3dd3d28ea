// pty_board: a loadable gpsim module that stands for the board around a
// PIC16F87x: its RS-232 connector as a pseudo-terminal, its reset button, an
// LED probe, and a way to read the chip's memories from outside.
//
// In a gpsim script (run as `gpsim -i -c SCRIPT </dev/null`; gpsim_board.h
// writes one):
//   processor p16f877
//   load "program.hex"
//   frequency 20000000               # after the load: no processor before it
//   module library /path/to/libgpsim_pty_board.so
//   module load pty_board board
//   board.pace = 1.0                 # 1: real time, 0: as fast as possible
//   board.dump = "/tmp/board.dump"   # where SIGUSR2 writes the memories
//   board.recall = true              # a new call after the chip went quiet resets it
//   board.erased = true              # words never loaded read 0x3FFF, as erased flash
//   node board_rx                    # (a node may not take a name gpsim knows)
//   attach board_rx portc7 board.rx  # the module drives RX
//   node board_tx
//   attach board_tx portc6 board.tx  # and decodes TX
//   node board_led
//   attach board_led portb0 board.probe   # counts the edges on a pin
//   board.link = "/tmp/board-tty"    # the host opens this path (a link to the pty)
//   board.resets = "2000000 2500000" # MCLR resets at these cycles, as a user presses reset
//   board.trace = "/tmp/pc.trace"    # the PC of every cycle in the program's words
//   run
//
// On a PIC16F876/877 the module makes ADCON1 read as those chips have it:
// bit 6 (ADCS2) exists only on the A parts, but gpsim's model keeps it.
//
// Serial line: bytes the host writes are sent to RX bit by bit (8N1) at the
// rate the host set on its side of the pty; frames on TX are sampled in the
// middle of each bit at the same rate and handed to the host. A frame whose
// stop bit is low (framing error, e.g. a wrong rate) is dropped.
//
// Signals to the gpsim process: SIGUSR1 presses reset (the processor's
// MCLR reset, then it leaves reset); SIGUSR2 writes the dump file (program
// memory, EEPROM, cycle count, PC, probe edges, framing errors and the line's
// rate) through a temporary name, so the file appears whole. gpsim reads no commands while it runs,
// so this is how tests and demos reach a running simulation. Signals are taken in the module's
// periodic tick, never in the handler.
//
// recall: the demo has no reset button. When the host sends eight call bytes
// (0x80) in a row and the chip answers none, the module resets the chip, as a
// user presses reset after "volat ZAVADĚČ"; then it waits a second of
// simulated time before it may do so again. Like the user, it stops pressing
// once the chip has answered a call (0xA5): the call bytes that follow an
// answer belong to the same session. It presses again only for a new call:
// after the host has sent the quit command ('Q') or has been silent for a
// second of simulated time.
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

// gpsim's headers, as its own modules include them.
#include <gpsim/eeprom.h>
#include <gpsim/gpsim_time.h>
#include <gpsim/modules.h>
#include <gpsim/pic-instructions.h>
#include <gpsim/pic-processor.h>
#include <gpsim/processor.h>
#include <gpsim/stimuli.h>
#include <gpsim/value.h>

#include "pty_port.h"

namespace gpsim_board {

namespace {

std::atomic<int> reset_requests{0};
std::atomic<int> dump_requests{0};

void OnResetSignal(int) {
  reset_requests.fetch_add(1, std::memory_order_relaxed);
}
void OnDumpSignal(int) {
  dump_requests.fetch_add(1, std::memory_order_relaxed);
}

void InstallSignal(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(number, &action, nullptr);
}

int64_t WallNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

constexpr uint8_t kCallByte = 0x80;
constexpr uint8_t kCallAnswer = 0xA5;
constexpr uint8_t kQuitByte = 'Q';
constexpr int kRecallCallBytes = 8;

}  // namespace

class PtyBoard;

// ADCON1 of the PIC16F876/877 over gpsim's register, which has the A parts'
// bit 6: that bit is never stored and reads 0.
class Adcon1Without6 : public Register {
 public:
  Adcon1Without6(Module* cpu, Register* inner)
      : Register(cpu, "adcon1_87x", "ADCON1 without ADCS2"), inner_(inner) {
    address = inner->address;
  }
  unsigned int get() override { return inner_->get() & ~kAdcs2; }
  void put(unsigned int value) override { inner_->put(value & ~kAdcs2); }
  unsigned int get_value() override { return inner_->get_value() & ~kAdcs2; }
  void put_value(unsigned int value) override { inner_->put_value(value & ~kAdcs2); }

 private:
  static constexpr unsigned int kAdcs2 = 0x40;
  Register* inner_;
};

constexpr unsigned int kAdcon1Address = 0x9F;

// A cycle-counter callback that hands over to a member of the board.
class BoardTrigger : public TriggerObject {
 public:
  BoardTrigger(PtyBoard* board, void (PtyBoard::*action)()) : board_(board), action_(action) {}
  void callback() override;
  void callback_print() override {}

 private:
  PtyBoard* board_;
  void (PtyBoard::*action_)();
};

// An input pin that reports every change of the level it is driven to.
class WatchedPin : public IOPIN {
 public:
  // A weak pull to `idle_level`, as the line's receiver or a LED resistor
  // holds a pin that nobody drives.
  WatchedPin(const char* name, bool idle_level, PtyBoard* board, void (PtyBoard::*changed)(bool))
      : IOPIN(name, idle_level ? 5.0 : 0.0, 10e3), board_(board), changed_(changed) {}
  void setDrivenState(bool state) override;

 private:
  PtyBoard* board_;
  void (PtyBoard::*changed_)(bool);
};

// Attributes that act when the script sets them.
// A string attribute that hands its new value to a member of the board when
// the script sets it: "link", "resets" (cycles, blanks or commas between
// them, at which reset is pressed) and "trace".
class ActionAttribute : public String {
 public:
  using Action = void (PtyBoard::*)(const std::string&);
  ActionAttribute(PtyBoard* board, const char* name, const char* description, Action action)
      : String(name, "", description), board_(board), action_(action) {}
  void set(const char* value, int length = 0) override;
  void set(Value* value) override;

 private:
  PtyBoard* board_;
  Action action_;
};

class ErasedAttribute : public Boolean {
 public:
  explicit ErasedAttribute(PtyBoard* board)
      : Boolean("erased", false, "set: every word not loaded becomes 0x3FFF (erased)"),
        board_(board) {}
  void set(bool value) override;
  void set(Value* value) override;

 private:
  PtyBoard* board_;
};

class PtyBoard : public Module {
 public:
  static Module* Construct(const char* name) { return new PtyBoard(name); }

  explicit PtyBoard(const char* name)
      : Module(name, "serial port on a pseudo-terminal, reset button and memory dump"),
        tick_(this, &PtyBoard::Tick),
        rx_clock_(this, &PtyBoard::RxEdge),
        tx_clock_(this, &PtyBoard::TxSample),
        reset_clock_(this, &PtyBoard::ScheduledReset),
        trace_clock_(this, &PtyBoard::TraceCycle) {
    link_ = new ActionAttribute(this, "link", "path of a link to the board's pseudo-terminal",
                                &PtyBoard::OpenPort);
    pace_ = new Float("pace", 0.0, "speed against real time (1: real time, 0: unpaced)");
    dump_ = new String("dump", "", "file that SIGUSR2 writes the memories to");
    recall_ = new Boolean("recall", false, "a call to a quiet chip resets it");
    erased_ = new ErasedAttribute(this);
    resets_ = new ActionAttribute(this, "resets", "cycles at which the reset button is pressed",
                                  &PtyBoard::ScheduleResets);
    trace_ = new ActionAttribute(this, "trace",
                                 "file that gets the PC of every cycle in the program's words",
                                 &PtyBoard::OpenTrace);
    addSymbol(resets_);
    addSymbol(trace_);
    addSymbol(link_);
    addSymbol(pace_);
    addSymbol(dump_);
    addSymbol(recall_);
    addSymbol(erased_);

    rx_pin_ = new IO_bi_directional("rx");
    rx_pin_->setDriving(true);
    rx_pin_->putState(true);
    tx_pin_ = new WatchedPin("tx", true, this, &PtyBoard::TxChanged);
    probe_pin_ = new WatchedPin("probe", false, this, &PtyBoard::ProbeChanged);
    create_pkg(3);
    assign_pin(1, rx_pin_);
    assign_pin(2, tx_pin_);
    assign_pin(3, probe_pin_);
    addSymbol(rx_pin_);
    addSymbol(tx_pin_);
    addSymbol(probe_pin_);

    InstallSignal(SIGUSR1, OnResetSignal);
    InstallSignal(SIGUSR2, OnDumpSignal);
    // Paced, the simulation sleeps between ticks; the kernel's default 50 us of
    // timer slack on every sleep would add up to a slower line than the clock.
    prctl(PR_SET_TIMERSLACK, 1UL);
    get_cycles().set_break(get_cycles().get() + 1, &tick_);
    MaskAdcs2();
  }

  ~PtyBoard() override {
    get_cycles().clear_break(&tick_);
    get_cycles().clear_break(&rx_clock_);
    get_cycles().clear_break(&tx_clock_);
    get_cycles().clear_break(&reset_clock_);
    get_cycles().clear_break(&trace_clock_);
    CloseTrace();
    port_.Close();
    removeSymbol(link_);
    removeSymbol(pace_);
    removeSymbol(dump_);
    removeSymbol(recall_);
    removeSymbol(erased_);
    removeSymbol(resets_);
    removeSymbol(trace_);
    delete resets_;
    delete trace_;
    delete link_;
    delete pace_;
    delete dump_;
    delete recall_;
    delete erased_;
  }

  void OpenPort(const std::string& path) {
    if (port_.is_open() && path == port_path_) return;
    port_.Close();
    port_path_ = path;
    if (path.empty()) return;
    if (port_.Open(path)) {
      std::fprintf(stderr, "pty_board: %s -> %s\n", path.c_str(), port_.slave_path().c_str());
    } else {
      std::fprintf(stderr, "pty_board: cannot open a pseudo-terminal at %s\n", path.c_str());
    }
  }

  // gpsim executes a word it never loaded as an invalid instruction; a chip's
  // erased word is 0x3FFF (ADDLW 0xFF), which runs on to the next.
  void FillUnloadedWords() {
    Processor* cpu = get_active_cpu();
    if (!cpu) return;
    for (unsigned i = 0; i < cpu->program_memory_size(); ++i) {
      instruction* word = cpu->program_memory[i];
      if (word && word->isa() == instruction::INVALID_INSTRUCTION) {
        cpu->init_program_memory(cpu->map_pm_index2address(i), 0x3FFF);
      }
    }
  }

  // The cycles of the "resets" attribute, from now on.
  void ScheduleResets(const std::string& list) {
    reset_cycles_.clear();
    std::string text = list;
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream in(text);
    unsigned long long cycle = 0;
    while (in >> cycle) reset_cycles_.push_back(cycle);
    std::sort(reset_cycles_.begin(), reset_cycles_.end(), std::greater<>());
    get_cycles().clear_break(&reset_clock_);
    ArmNextReset();
  }

  void OpenTrace(const std::string& path) {
    CloseTrace();
    if (path.empty()) return;
    trace_file_ = std::fopen(path.c_str(), "w");
    if (!trace_file_) {
      std::fprintf(stderr, "pty_board: cannot write the trace %s\n", path.c_str());
      return;
    }
    last_traced_pc_ = -1;
    Arm(trace_clock_, Now() + 1);
  }

 private:
  void MaskAdcs2() {
    Processor* cpu = get_active_cpu();
    if (!cpu || !cpu->registers || cpu->register_memory_size() <= kAdcon1Address) return;
    const std::string type = cpu->name();
    if (type != "p16f876" && type != "p16f877") return;
    Register* adcon1 = cpu->registers[kAdcon1Address];
    if (!adcon1 || dynamic_cast<Adcon1Without6*>(adcon1)) return;
    adcon1->put_value(adcon1->get_value() & ~0x40u);
    cpu->registers[kAdcon1Address] = new Adcon1Without6(cpu, adcon1);
  }

  void ArmNextReset() {
    while (!reset_cycles_.empty() && reset_cycles_.back() <= Now()) reset_cycles_.pop_back();
    if (!reset_cycles_.empty()) Arm(reset_clock_, reset_cycles_.back());
  }

  void ScheduledReset() {
    if (!reset_cycles_.empty()) reset_cycles_.pop_back();
    PressReset();
    ArmNextReset();
  }

  // One line per change of the PC while it lies in the program's words
  // (0x0000-0x1DFF) or at the slot and its jumps (0x1FF4-0x1FF9).
  void TraceCycle() {
    Processor* cpu = get_active_cpu();
    if (!trace_file_ || !cpu || !cpu->pc) return;
    const int pc = static_cast<int>(cpu->pc->get_value());
    const bool program = pc < 0x1E00 || (pc >= 0x1FF4 && pc <= 0x1FF9);
    if (program && pc != last_traced_pc_) {
      std::fprintf(trace_file_, "%llu %04x\n", static_cast<unsigned long long>(Now()), pc);
    }
    last_traced_pc_ = program ? pc : -1;
    Arm(trace_clock_, Now() + 1);
  }

  void CloseTrace() {
    if (trace_file_) std::fclose(trace_file_);
    trace_file_ = nullptr;
  }

  // Instruction cycles per second of the processor's clock (gpsim's `frequency`
  // command sets the processor, not the cycle counter's own rate).
  double CyclesPerSecond() const {
    if (Processor* cpu = get_active_cpu()) {
      const double frequency = cpu->get_frequency();
      const unsigned clocks = cpu->get_ClockCycles_per_Instruction();
      if (frequency > 0 && clocks > 0) return frequency / clocks;
    }
    const double cps = get_cycles().instruction_cps();
    return cps > 0 ? cps : 5e6;
  }
  guint64 Now() const { return get_cycles().get(); }
  // Arms `trigger` for `cycle`, never earlier than the next cycle.
  void Arm(BoardTrigger& trigger, guint64 cycle) {
    const guint64 next = Now() + 1;
    get_cycles().set_break(cycle > next ? cycle : next, &trigger);
  }

  // The periodic tick: host input, pacing, signals. Runs about four times a
  // byte time at the host's rate (at most every 100 us of simulated time).
  void Tick() {
    const double cps = CyclesPerSecond();
    baud_ = port_.is_open() ? port_.LineBaud() : 9600;
    const double byte_seconds = 10.0 / baud_;
    const double tick_seconds = std::min(byte_seconds / 4, 100e-6);
    const guint64 tick_cycles = std::max<guint64>(1, static_cast<guint64>(cps * tick_seconds));

    Pace(cps);
    TakeHostBytes();
    if (reset_requests.exchange(0, std::memory_order_relaxed) > 0) PressReset();
    if (dump_requests.exchange(0, std::memory_order_relaxed) > 0) WriteDump();
    Arm(tick_, Now() + tick_cycles);
  }

  void Pace(double cps) {
    double speed = 0;
    pace_->get(speed);
    const int64_t wall = WallNanoseconds();
    if (speed <= 0) {
      pace_anchor_wall_ = -1;
      return;
    }
    if (pace_anchor_wall_ < 0 || speed != pace_speed_ || Now() < pace_anchor_cycle_) {
      pace_anchor_wall_ = wall;
      pace_anchor_cycle_ = Now();
      pace_speed_ = speed;
      return;
    }
    const double simulated = static_cast<double>(Now() - pace_anchor_cycle_) / cps;
    const int64_t due = pace_anchor_wall_ + static_cast<int64_t>(simulated / speed * 1e9);
    if (due - wall > 30'000) {
      // Ahead of the clock: wait, but wake as soon as the host writes.
      if (port_.is_open()) {
        port_.WaitReadable(due - wall);
      } else {
        usleep(static_cast<useconds_t>((due - wall) / 1000));
      }
    } else if (wall - due > 50'000'000) {
      // Far behind (the machine is busy): keep going from here, no burst.
      pace_anchor_wall_ = wall;
      pace_anchor_cycle_ = Now();
    }
  }

  void TakeHostBytes() {
    if (!port_.is_open()) return;
    uint8_t buffer[256];
    bool any = false;
    for (;;) {
      const size_t n = port_.Read(buffer, sizeof buffer);
      if (n == 0) break;
      any = true;
      for (size_t i = 0; i < n; ++i) {
        HostByte(buffer[i]);
        rx_queue_.push_back(buffer[i]);
      }
    }
    const int64_t wall = WallNanoseconds();
    if (any) {
      quiet_since_ = wall;
    } else if (wall - quiet_since_ > 500'000'000) {
      port_.DropStaleClaim();
      quiet_since_ = wall;
    }
    if (!rx_busy_ && !rx_queue_.empty()) StartRxFrame();
  }

  void HostByte(uint8_t byte) {
    const guint64 second = static_cast<guint64>(CyclesPerSecond());
    if (last_host_byte_cycle_ > 0 && Now() - last_host_byte_cycle_ > second) recall_armed_ = true;
    last_host_byte_cycle_ = Now();
    if (byte != kCallByte) {
      unanswered_calls_ = 0;
      if (byte == kQuitByte) recall_armed_ = true;
      return;
    }
    ++unanswered_calls_;
    bool recall = false;
    recall_->get(recall);
    if (recall && recall_armed_ && unanswered_calls_ >= kRecallCallBytes &&
        (!recalled_ || Now() - last_recall_cycle_ > second)) {
      recalled_ = true;
      last_recall_cycle_ = Now();
      unanswered_calls_ = 0;
      PressReset();
    }
  }

  void PressReset() {
    Processor* cpu = get_active_cpu();
    if (!cpu) return;
    cpu->reset(MCLR_RESET);
    cpu->reset(EXIT_RESET);
  }

  // RX: the frame of rx_byte_ began at rx_start_; edge k (0 start bit, 1..8
  // data bits, 9 stop bit, 10 end of frame) falls at k bit times.
  void StartRxFrame() {
    rx_byte_ = rx_queue_.front();
    rx_queue_.pop_front();
    rx_busy_ = true;
    rx_bit_cycles_ = CyclesPerSecond() / baud_;
    rx_start_ = Now();
    rx_edge_ = 0;
    rx_pin_->putState(false);
    ArmRxEdge(1);
  }

  void ArmRxEdge(int edge) {
    rx_edge_ = edge;
    Arm(rx_clock_, rx_start_ + static_cast<guint64>(std::llround(edge * rx_bit_cycles_)));
  }

  void RxEdge() {
    if (rx_edge_ <= 8) {
      rx_pin_->putState(((rx_byte_ >> (rx_edge_ - 1)) & 1) != 0);
      ArmRxEdge(rx_edge_ + 1);
    } else if (rx_edge_ == 9) {
      rx_pin_->putState(true);
      ArmRxEdge(10);
    } else if (!rx_queue_.empty()) {
      StartRxFrame();
    } else {
      rx_busy_ = false;
    }
  }

  // TX: a falling edge on an idle line starts a frame; sample k (0 start bit,
  // 1..8 data, 9 stop bit) is taken at k + 1/2 bit times.
  void TxChanged(bool level) {
    tx_level_ = level;
    if (level || tx_busy_) return;
    tx_busy_ = true;
    tx_bit_cycles_ = CyclesPerSecond() / (port_.is_open() ? port_.LineBaud() : baud_);
    tx_start_ = Now();
    tx_byte_ = 0;
    ArmTxSample(0);
  }

  void ArmTxSample(int sample) {
    tx_sample_ = sample;
    Arm(tx_clock_, tx_start_ + static_cast<guint64>(std::llround((sample + 0.5) * tx_bit_cycles_)));
  }

  void TxSample() {
    if (tx_sample_ == 0) {
      if (tx_level_) {  // a glitch, not a start bit
        tx_busy_ = false;
        return;
      }
    } else if (tx_sample_ <= 8) {
      if (tx_level_) tx_byte_ = static_cast<uint8_t>(tx_byte_ | (1 << (tx_sample_ - 1)));
    } else {
      tx_busy_ = false;
      if (tx_level_) {
        unanswered_calls_ = 0;
        if (tx_byte_ == kCallAnswer) recall_armed_ = false;
        port_.Write(tx_byte_);
      } else {
        ++framing_errors_;
      }
      // A line still low after the stop bit starts the next frame when it rises
      // and falls again.
      return;
    }
    ArmTxSample(tx_sample_ + 1);
  }

  void ProbeChanged(bool) { ++probe_edges_; }

  void WriteDump() {
    char path_buffer[4096] = {};
    dump_->get(path_buffer, sizeof path_buffer);
    const std::string path = path_buffer;
    Processor* cpu = get_active_cpu();
    if (path.empty() || !cpu) return;
    const std::string temporary = path + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "cycles %llu\n", static_cast<unsigned long long>(Now()));
    std::fprintf(f, "pc %04x\n", cpu->pc ? cpu->pc->get_value() : 0u);
    std::fprintf(f, "probe_edges %llu\n", static_cast<unsigned long long>(probe_edges_));
    std::fprintf(f, "framing_errors %llu\n", static_cast<unsigned long long>(framing_errors_));
    std::fprintf(f, "line_baud %d\n", port_.is_open() ? port_.LineBaud() : 0);
    const unsigned words = cpu->program_memory_size();
    for (unsigned i = 0; i < words; ++i) {
      const unsigned address = cpu->map_pm_index2address(i);
      std::fprintf(f, "flash %04x %04x\n", address, cpu->get_program_memory_at_address(address));
    }
    if (auto* pic = dynamic_cast<pic_processor*>(cpu); pic && pic->get_eeprom()) {
      EEPROM* eeprom = pic->get_eeprom();
      Register** rom = eeprom->get_rom();
      for (unsigned i = 0; rom && i < eeprom->get_rom_size(); ++i) {
        std::fprintf(f, "eeprom %02x %02x\n", i, rom[i]->get_value());
      }
    }
    if (std::fclose(f) == 0) std::rename(temporary.c_str(), path.c_str());
  }

  BoardTrigger tick_;
  BoardTrigger rx_clock_;
  BoardTrigger tx_clock_;
  BoardTrigger reset_clock_;
  BoardTrigger trace_clock_;
  ActionAttribute* resets_ = nullptr;
  ActionAttribute* trace_ = nullptr;
  std::vector<unsigned long long> reset_cycles_;  // latest first
  std::FILE* trace_file_ = nullptr;
  int last_traced_pc_ = -1;
  ActionAttribute* link_ = nullptr;
  Float* pace_ = nullptr;
  String* dump_ = nullptr;
  Boolean* recall_ = nullptr;
  ErasedAttribute* erased_ = nullptr;
  IO_bi_directional* rx_pin_ = nullptr;
  WatchedPin* tx_pin_ = nullptr;
  WatchedPin* probe_pin_ = nullptr;
  PtyPort port_;
  std::string port_path_;
  int baud_ = 9600;

  std::deque<uint8_t> rx_queue_;
  bool rx_busy_ = false;
  uint8_t rx_byte_ = 0;
  guint64 rx_start_ = 0;
  double rx_bit_cycles_ = 1;
  int rx_edge_ = 0;

  bool tx_level_ = true;
  bool tx_busy_ = false;
  uint8_t tx_byte_ = 0;
  guint64 tx_start_ = 0;
  double tx_bit_cycles_ = 1;
  int tx_sample_ = 0;
  uint64_t framing_errors_ = 0;
  uint64_t probe_edges_ = 0;

  int unanswered_calls_ = 0;
  bool recalled_ = false;
  guint64 last_recall_cycle_ = 0;
  bool recall_armed_ = true;  // no answer to a call since the last quit or silence
  guint64 last_host_byte_cycle_ = 0;

  int64_t quiet_since_ = 0;
  int64_t pace_anchor_wall_ = -1;
  guint64 pace_anchor_cycle_ = 0;
  double pace_speed_ = 0;
};

void BoardTrigger::callback() {
  (board_->*action_)();
}

void WatchedPin::setDrivenState(bool state) {
  const bool before = getDrivenState();
  IOPIN::setDrivenState(state);
  if (state != before) (board_->*changed_)(state);
}

void ErasedAttribute::set(bool value) {
  Boolean::set(value);
  if (value) board_->FillUnloadedWords();
}

void ErasedAttribute::set(Value* value) {
  Boolean::set(value);
  if (getVal()) board_->FillUnloadedWords();
}

void ActionAttribute::set(const char* value, int length) {
  String::set(value, length);
  (board_->*action_)(getVal());
}

void ActionAttribute::set(Value* value) {
  String::set(value);
  (board_->*action_)(getVal());
}

}  // namespace gpsim_board

namespace {

Module_Types available_modules[] = {
    {{"pty_board", "pty_board"}, gpsim_board::PtyBoard::Construct},
    {{nullptr, nullptr}, nullptr},
};

}  // namespace

extern "C" {
// What gpsim's "module library" looks up in a module library.
Module_Types* get_mod_list() {
  return available_modules;
}
}
