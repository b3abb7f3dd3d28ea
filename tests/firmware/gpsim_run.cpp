#include "gpsim_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace firmware_test {

namespace {

constexpr uint32_t kUserFirst = 3;
constexpr uint32_t kLoaderFirst = kLoader;
// A run that reaches neither its stop cycle nor 0x0003 ends here.
constexpr uint64_t kCycleLimit = 20'000'000;
constexpr auto kWallLimit = std::chrono::seconds(120);

int HexValue(const std::string& text, size_t at, size_t digits) {
  int value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const char c = at + i < text.size() ? text[at + i] : 'x';
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else
      return -1;
    value = value * 16 + v;
  }
  return value;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Record(uint8_t type, uint16_t address, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(address & 0xFF), type};
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  std::string line = ":";
  char pair[3];
  for (const uint8_t b : bytes) {
    sum += b;
    std::snprintf(pair, sizeof pair, "%02X", b);
    line += pair;
  }
  std::snprintf(pair, sizeof pair, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
  return line + pair + "\n";
}

// The cycle of an instruction line "0x000000000028104A p16f877 0x1FF4 ..."
// that starts at `first`, or -1.
int64_t LineCycle(const std::string& text, size_t first) {
  if (text.compare(first, 2, "0x") != 0) return -1;
  int64_t cycle = 0;
  for (size_t i = first + 2; i < first + 18; ++i) {
    const int digit = HexValue(text, i, 1);
    if (digit < 0) return -1;
    cycle = cycle * 16 + digit;
  }
  return cycle;
}

// Calls `seen(cycle, register, value)` for every "Wrote: 0xVVVV to
// name(0xAAAA)" of the log, in order, with the cycle of the instruction line
// before it.
template <typename Seen>
void ForEachWrite(const std::string& log, Seen seen) {
  static const std::string kWrote = "Wrote: 0x";
  for (size_t at = log.find(kWrote); at != std::string::npos; at = log.find(kWrote, at + 1)) {
    const int value = HexValue(log, at + kWrote.size(), 4);
    const size_t name = at + kWrote.size() + 4 + 4;  // " to "
    const size_t open = log.find('(', name);
    if (value < 0 || log.compare(name - 4, 4, " to ") != 0 || open == std::string::npos) continue;
    int64_t cycle = -1;
    for (size_t line = log.rfind('\n', at); cycle < 0 && line != std::string::npos && line > 0;
         line = log.rfind('\n', line - 1))
      cycle = LineCycle(log, line + 1);
    seen(static_cast<uint64_t>(cycle < 0 ? 0 : cycle), log.substr(name, open - name), value);
  }
}

// The cycle of the slot's first word: two after the CLRF FSR that gpsim
// shows on stopping at the hand-over's last word (CLRF PCLATH at 0x1FF3), as
// in "0x0000000000280039 p16f877 0x1FF2 0x0184 clrf fsr", or -1. (A break at
// the slot itself would be lost when the slot is written.)
int64_t CycleOfUserStart(const std::string& output) {
  static const std::string kAt = " 0x1FF2 0x0184 ";
  for (size_t at = output.find(kAt); at != std::string::npos; at = output.find(kAt, at + 1)) {
    const size_t line = output.rfind('\n', at);
    const int64_t cycle = LineCycle(output, line == std::string::npos ? 0 : line + 1);
    if (cycle >= 0) return cycle + 2;
  }
  return -1;
}

}  // namespace

bool ReadHex(const std::string& path, HexBytes& bytes) {
  std::ifstream in(path);
  if (!in) return false;
  uint32_t upper = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != ':') continue;
    const int count = HexValue(line, 1, 2), address = HexValue(line, 3, 4),
              type = HexValue(line, 7, 2);
    if (count < 0 || address < 0 || type < 0) return false;
    std::vector<uint8_t> data;
    for (int i = 0; i < count; ++i) {
      const int b = HexValue(line, 9 + 2 * i, 2);
      if (b < 0) return false;
      data.push_back(static_cast<uint8_t>(b));
    }
    if (type == 4 && count == 2) upper = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
    if (type == 0)
      for (int i = 0; i < count; ++i) bytes[upper + static_cast<uint32_t>(address + i)] = data[i];
    if (type == 1) return true;
  }
  return false;
}

bool WriteHex(const std::string& path, const HexBytes& bytes) {
  std::ofstream out(path);
  uint32_t upper = 0;
  out << Record(4, 0, {0, 0});
  auto it = bytes.begin();
  while (it != bytes.end()) {
    const uint32_t first = it->first;
    if ((first >> 16) != upper) {
      upper = first >> 16;
      out << Record(4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
    }
    std::vector<uint8_t> data;
    while (it != bytes.end() && it->first == first + data.size() && data.size() < 16 &&
           (it->first >> 16) == upper) {
      data.push_back(it->second);
      ++it;
    }
    out << Record(0, static_cast<uint16_t>(first & 0xFFFF), data);
  }
  out << Record(1, 0, {});
  return static_cast<bool>(out);
}

uint16_t WordAt(const HexBytes& bytes, uint32_t word_address) {
  const auto low = bytes.find(2 * word_address), high = bytes.find(2 * word_address + 1);
  if (low == bytes.end() || high == bytes.end()) return 0x3FFF;
  return static_cast<uint16_t>(low->second | high->second << 8);
}

void SetWord(HexBytes& bytes, uint32_t word_address, uint16_t value) {
  bytes[2 * word_address] = static_cast<uint8_t>(value & 0xFF);
  bytes[2 * word_address + 1] = static_cast<uint8_t>(value >> 8);
}

HexBytes OnErasedChip(const HexBytes& image) {
  HexBytes chip = image;
  for (uint32_t w = kUserFirst; w < kLoaderFirst; ++w)
    if (!chip.count(2 * w)) SetWord(chip, w, 0x3FFF);
  return chip;
}

RxLine::RxLine(double fosc_hz, double baud) : bit_(fosc_hz / 4 / baud) {}

double RxLine::Byte(double at, uint8_t value) {
  const int bits[10] = {0,
                        value & 1,
                        value >> 1 & 1,
                        value >> 2 & 1,
                        value >> 3 & 1,
                        value >> 4 & 1,
                        value >> 5 & 1,
                        value >> 6 & 1,
                        value >> 7 & 1,
                        1};
  for (int k = 0; k < 10; ++k) {
    if (bits[k] == level_) continue;
    level_ = bits[k];
    edges_.emplace_back(static_cast<uint64_t>(std::llround(at + k * bit_)), level_);
  }
  return at + 10 * bit_;
}

double RxLine::Bytes(double at, const std::vector<uint8_t>& values, double gap_bytes) {
  double end = at;
  for (const uint8_t v : values) {
    end = Byte(at, v);
    at += gap_bytes * byte_cycles();
  }
  return end;
}

double RxLine::Low(double at, double cycles) {
  edges_.emplace_back(static_cast<uint64_t>(std::llround(at)), 0);
  edges_.emplace_back(static_cast<uint64_t>(std::llround(at + cycles)), 1);
  level_ = 1;
  return at + cycles;
}

GpsimResult Run(const std::string& folder, const GpsimRun& run) {
  GpsimResult result;
  const std::string hex = folder + "/chip.hex", script = folder + "/run.stc",
                    log = folder + "/run.log", console = folder + "/console.txt",
                    trace = folder + "/pc.trace";
  if (!WriteHex(hex, run.image)) return result;
  std::remove(log.c_str());
  std::remove(trace.c_str());
  {
    std::ofstream s(script);
    s << "processor " << run.processor << "\n"
      << "frequency " << static_cast<long long>(run.fosc_hz) << "\n"
      << "load " << hex << "\n";
    // The stimulus starts high; a first pair at cycle 1 keeps it so when the
    // host sends nothing.
    s << "module library " << GPSIM_BOARD_MODULE << "\nmodule load pty_board board\n";
    if (!run.resets.empty()) {
      s << "board.resets = \"";
      for (const uint64_t cycle : run.resets) s << cycle << " ";
      s << "\"\n";
    }
    if (run.trace) s << "board.trace = \"" << trace << "\"\n";
    s << "stimulus asynchronous_stimulus\ninitial_state 1\nstart_cycle 0\n{ 1, 1";
    for (const auto& [cycle, level] : run.rx) s << ",\n" << cycle << ", " << level;
    s << " }\nname host_tx\nend\nnode host_line\nattach host_line host_tx portc7\n";
    s << "log on " << log << "\n";
    for (const char* reg :
         {"txreg", "spbrg", "txsta", "eecon1", "eeadr", "eeadrh", "eedata", "eedath"})
      s << "log w " << reg << "\n";
    for (const std::string& reg : run.logged) s << "log w " << reg << "\n";
    if (run.stop_cycle != 0) {
      s << "break c " << run.stop_cycle << "\n";
    } else {
      s << "break e 0x" << std::hex << kSlot - 1 << std::dec << "\nbreak c " << kCycleLimit << "\n";
    }
    s << "run\nquit\n";
  }
  const pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // gpsim gets its three streams and nothing else of the test process.
    if (close_range(3, ~0U, 0) != 0) {
      for (int fd = 3; fd < 1024; ++fd) close(fd);
    }
    execl(GPSIM_EXECUTABLE, "gpsim", "-i", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + kWallLimit;
  int status = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      ended = true;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  result.ran = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.output = ReadText(console);
  result.log = ReadText(log);
  for (const int value : RegisterWrites(result.log, "txreg"))
    result.sent.push_back(static_cast<uint8_t>(value));
  if (run.stop_cycle == 0) result.user_start = CycleOfUserStart(result.output);
  if (run.trace) result.trace = ReadText(trace);
  return result;
}

std::vector<std::pair<uint16_t, uint16_t>> FlashWrites(const std::string& log) {
  std::map<std::string, int> regs;
  std::vector<std::pair<uint16_t, uint16_t>> writes;
  ForEachWrite(log, [&](uint64_t, const std::string& reg, int value) {
    if (reg == "eeadr" || reg == "eeadrh" || reg == "eedata" || reg == "eedath") {
      regs[reg] = value;
    } else if (reg == "eecon1" && (value & 0x82) == 0x82) {  // EEPGD and WR: a write starts
      writes.emplace_back(static_cast<uint16_t>(regs["eeadrh"] << 8 | regs["eeadr"]),
                          static_cast<uint16_t>(regs["eedath"] << 8 | regs["eedata"]));
    }
  });
  return writes;
}

std::vector<int> RegisterWrites(const std::string& log, const std::string& name) {
  std::vector<int> values;
  ForEachWrite(log, [&](uint64_t, const std::string& reg, int value) {
    if (reg == name) values.push_back(value);
  });
  return values;
}

bool HitsFirmware(uint16_t address) {
  const uint16_t word = address & 0x1FFF;
  if (word < 4) return true;
  return word >= kArea && (word & ~3u) != kSlot;
}

std::vector<RegisterWrite> WritesTo(const std::string& log, const std::vector<std::string>& names) {
  std::vector<RegisterWrite> writes;
  ForEachWrite(log, [&](uint64_t cycle, const std::string& reg, int value) {
    for (const std::string& n : names)
      if (reg == n) writes.push_back({cycle, reg, value});
  });
  return writes;
}

}  // namespace firmware_test
