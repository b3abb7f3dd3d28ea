// Small helpers the benchmark programs share: wall and CPU clocks, the
// simulated peers' child processes, HEX images to write, and the figures file
// the bench script collects.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC in seconds.
double WallSeconds();
// CPU time of this whole process (every thread), in seconds.
double ProcessCpuSeconds();
// CPU time of the calling thread, in seconds.
double ThreadCpuSeconds();

// A program run as a child process whose first line of standard output is
// read back (the simulated bootloader prints its device there).
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts argv[0] with the arguments; false if it could not be started or
  // printed no first line within `timeout_ms`.
  bool Start(const std::vector<std::string>& argv, int timeout_ms);
  const std::string& first_line() const { return first_line_; }
  // CPU time (user + system) the child has used so far, from /proc.
  double CpuSeconds() const;
  // Sends `signal` (e.g. SIGSTOP, SIGCONT: a peer that falls silent and comes back).
  void Signal(int signal);
  // SIGTERM, then waits for it.
  void Stop();

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  std::string first_line_;
};

// Words first_word..first_word+words-1, each word(address), as an Intel HEX
// file of 8-word records; false when the file cannot be written.
bool WriteHexImage(const std::string& path, int first_word, int words, uint16_t (*word)(int));

// brantok's test image: words 0..words-1, and with full the 256 EEPROM bytes;
// always the four ID locations and the configuration word (no protection).
std::map<uint32_t, uint16_t> BrantokImage(int words, bool full);
// Word address -> value (brantok's address map), as Intel HEX of 8-word records.
std::string BrantokHexText(const std::map<uint32_t, uint16_t>& image);

// One measured figure, written as a tab-separated line
//   <benchmark> <key> <value> <unit>
// to the figures file (when one was named) and, readably, to standard output.
class Figures {
 public:
  explicit Figures(const std::string& path);
  ~Figures();
  Figures(const Figures&) = delete;
  Figures& operator=(const Figures&) = delete;

  void Add(const std::string& benchmark, const std::string& key, double value,
           const std::string& unit);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace bench
