#include "gpsim_board.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef GPSIM_BOARD_MODULE
#error "GPSIM_BOARD_MODULE must name the built pty_board module"
#endif

namespace gpsim_board {

namespace {

void Pause(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

std::string FindGpsim() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = (folder.empty() ? "." : folder) + "/gpsim";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

bool GpsimBoard::Start(const GpsimBoardOptions& options) {
  Stop();
  error_.clear();
  const std::string gpsim = FindGpsim();
  if (gpsim.empty()) {
    error_ = "gpsim is not installed (Debian package gpsim)";
    return false;
  }
  const std::string module = GPSIM_BOARD_MODULE;
  if (access(module.c_str(), R_OK) != 0) {
    error_ = "the pty_board module is not built: " + module;
    return false;
  }
  if (!options.hex.empty() && access(options.hex.c_str(), R_OK) != 0) {
    error_ = "no such HEX file: " + options.hex;
    return false;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/gpsim-board-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    error_ = "cannot create a scratch folder";
    return false;
  }
  folder_ = pattern;
  device_ = folder_ + "/tty";
  dump_path_ = folder_ + "/memory.dump";
  log_path_ = folder_ + "/gpsim.log";
  const std::string script = folder_ + "/board.stc";
  {
    std::ofstream s(script);
    // The processor exists once a program is loaded: the clock comes after.
    s << "processor " << options.processor << "\n";
    if (!options.hex.empty()) s << "load \"" << options.hex << "\"\n";
    s << "frequency " << options.crystal_hz << "\n";
    s << "module library \"" << module << "\"\n"
      << "module load pty_board board\n"
      << "board.dump = \"" << dump_path_ << "\"\n"
      << "board.pace = " << options.pace << "\n"
      << "board.recall = " << (options.recall ? "true" : "false") << "\n";
    if (options.erased) s << "board.erased = true\n";
    s << "node board_rx\nattach board_rx portc7 board.rx\n"
      << "node board_tx\nattach board_tx portc6 board.tx\n";
    if (!options.probe.empty()) {
      s << "node board_probe\nattach board_probe " << options.probe << " board.probe\n";
    }
    // The link last: the device appears when the board is wired.
    s << "board.link = \"" << device_ << "\"\n"
      << "run\n";
    if (!s) {
      error_ = "cannot write " + script;
      return false;
    }
  }

  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    error_ = "cannot fork";
    return false;
  }
  if (child == 0) {
    // Only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(log_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || chdir(folder_.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // Nothing else of the test process reaches gpsim (pipes, terminals, files
    // opened without close-on-exec), nor the two descriptors above.
    if (close_range(3, ~0U, 0) != 0) {
      for (int fd = 3; fd < 1024; ++fd) close(fd);
    }
    const char* argv[] = {gpsim.c_str(), "-i", "-c", script.c_str(), nullptr};
    execv(gpsim.c_str(), const_cast<char* const*>(argv));
    _exit(127);
  }
  pid_ = child;
  for (int i = 0; i < 400; ++i) {
    struct stat st {};
    if (lstat(device_.c_str(), &st) == 0) return true;
    if (!Running()) break;
    Pause(25);
  }
  error_ = "gpsim did not open the board's port; it printed:\n" + Log();
  Stop();
  return false;
}

bool GpsimBoard::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void GpsimBoard::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200 && Running(); ++i) Pause(10);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
  }
}

bool GpsimBoard::PressReset() {
  return Running() && kill(pid_, SIGUSR1) == 0;
}

bool GpsimBoard::Dump(BoardDump& dump, int timeout_ms) {
  if (!Running()) return false;
  std::remove(dump_path_.c_str());
  if (kill(pid_, SIGUSR2) != 0) return false;
  std::ifstream in;
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    in.open(dump_path_);
    if (in) break;
    if (!Running()) return false;
    Pause(10);
  }
  if (!in) return false;
  ++dumps_;
  dump = BoardDump{};
  std::string key;
  while (in >> key) {
    if (key == "cycles") {
      in >> dump.cycles;
    } else if (key == "pc") {
      in >> std::hex >> dump.pc >> std::dec;
    } else if (key == "probe_edges") {
      in >> dump.probe_edges;
    } else if (key == "framing_errors") {
      in >> dump.framing_errors;
    } else if (key == "line_baud") {
      in >> dump.line_baud;
    } else if (key == "flash" || key == "eeprom") {
      unsigned address = 0;
      unsigned value = 0;
      in >> std::hex >> address >> value >> std::dec;
      if (key == "flash") {
        if (dump.flash.size() <= address) dump.flash.resize(address + 1);
        dump.flash[address] = static_cast<uint16_t>(value);
      } else {
        if (dump.eeprom.size() <= address) dump.eeprom.resize(address + 1);
        dump.eeprom[address] = static_cast<uint8_t>(value);
      }
    } else {
      std::string rest;
      std::getline(in, rest);
    }
  }
  return !dump.flash.empty();
}

std::string GpsimBoard::Log() const {
  std::ifstream in(log_path_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace gpsim_board
