// A simulated board for tests and benches: gpsim run headless as a child process with the
// pty_board module (sim/gpsim) loaded, its serial port on a pseudo-terminal.
//
//   GpsimBoard board;
//   GpsimBoardOptions options;  options.hex = "firmware.hex";
//   ASSERT_TRUE(board.Start(options)) << board.error();
//   channel.Open(board.device(), 115200);  ...
//   board.PressReset();                      // the reset button (SIGUSR1)
//   BoardDump dump;  board.Dump(dump);       // memories (SIGUSR2)
//   board.Stop();                            // by pid; also the destructor
//
// Start() fails (never skips) when gpsim or the module is missing. The child
// gets SIGTERM when the test process dies, so no gpsim outlives its test.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gpsim_board {

struct GpsimBoardOptions {
  std::string processor = "p16f877";
  int crystal_hz = 20'000'000;
  std::string hex;               // program to load (Intel HEX)
  double pace = 0;               // 0: as fast as gpsim runs; 1: real time
  bool erased = true;            // words the HEX does not hold read 0x3FFF
  bool recall = false;           // a call to a quiet chip resets it (the demo's way)
  std::string probe = "portb0";  // the pin whose edges the dump counts
};

struct BoardDump {
  uint64_t cycles = 0;
  int pc = -1;
  uint64_t probe_edges = 0;
  uint64_t framing_errors = 0;
  int line_baud = 0;            // the rate the module times the line by (the host's setting)
  std::vector<uint16_t> flash;  // by word address
  std::vector<uint8_t> eeprom;
};

class GpsimBoard {
 public:
  GpsimBoard() = default;
  ~GpsimBoard() { Stop(); }
  GpsimBoard(const GpsimBoard&) = delete;
  GpsimBoard& operator=(const GpsimBoard&) = delete;

  bool Start(const GpsimBoardOptions& options);
  void Stop();
  bool PressReset();
  // Asks for a dump and waits up to `timeout_ms` for it.
  bool Dump(BoardDump& dump, int timeout_ms = 10'000);

  pid_t pid() const { return pid_; }
  // The serial device: a link to the board's pseudo-terminal.
  const std::string& device() const { return device_; }
  const std::string& folder() const { return folder_; }
  const std::string& error() const { return error_; }
  // What gpsim printed so far.
  std::string Log() const;

 private:
  bool Running();

  pid_t pid_ = -1;
  std::string folder_;
  std::string device_;
  std::string dump_path_;
  std::string log_path_;
  std::string error_;
  int dumps_ = 0;
};

// Where gpsim is found on PATH; empty when it is not installed.
std::string FindGpsim();

}  // namespace gpsim_board
