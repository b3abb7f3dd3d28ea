#include "bench_support.h"

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

double ClockSeconds(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

double WallSeconds() {
  return ClockSeconds(CLOCK_MONOTONIC);
}

double ProcessCpuSeconds() {
  return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

double ThreadCpuSeconds() {
  return ClockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, int timeout_ms) {
  Stop();
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return false;
  }
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  pid_ = pid;
  out_fd_ = pipe_fds[0];

  // Read the first line, byte by byte, within the time allowed.
  const double deadline = WallSeconds() + timeout_ms / 1000.0;
  for (;;) {
    const int left_ms = static_cast<int>((deadline - WallSeconds()) * 1000);
    if (left_ms <= 0) return false;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, left_ms) <= 0) continue;
    char c = 0;
    const ssize_t n = read(out_fd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    first_line_ += c;
  }
}

double ChildProcess::CpuSeconds() const {
  if (pid_ < 0) return 0;
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string text;
  std::getline(stat, text);
  // Fields after the command name (which is in parentheses and may hold blanks).
  const size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return 0;
  std::istringstream fields(text.substr(close_paren + 2));
  std::string field;
  double user = 0;
  double system = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) user = std::stod(field);
    if (i == 15) {
      system = std::stod(field);
      break;
    }
  }
  return (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void ChildProcess::Signal(int signal) {
  if (pid_ > 0) kill(pid_, signal);
}

void ChildProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT);  // a stopped child takes the SIGTERM only once it runs
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
  pid_ = -1;
  out_fd_ = -1;
  first_line_.clear();
}

Figures::Figures(const std::string& path) {
  if (!path.empty()) file_ = std::fopen(path.c_str(), "a");
}

Figures::~Figures() {
  if (file_) std::fclose(file_);
}

void Figures::Add(const std::string& benchmark, const std::string& key, double value,
                  const std::string& unit) {
  std::printf("  %-28s %-30s %14.4f %s\n", benchmark.c_str(), key.c_str(), value, unit.c_str());
  std::fflush(stdout);
  if (file_) {
    std::fprintf(file_, "%s\t%s\t%.6f\t%s\n", benchmark.c_str(), key.c_str(), value, unit.c_str());
    std::fflush(file_);
  }
}

bool WriteHexImage(const std::string& path, int first_word, int words, uint16_t (*word)(int)) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const int last = first_word + words - 1;
  for (int first = first_word; first <= last; first += 8) {
    const int count = std::min(8, last - first + 1);
    const int byte_address = first * 2;
    int sum = 2 * count + (byte_address >> 8) + (byte_address & 0xFF);
    std::fprintf(f, ":%02X%04X00", 2 * count, byte_address);
    for (int a = first; a < first + count; ++a) {
      const uint16_t w = word(a);
      std::fprintf(f, "%02X%02X", w & 0xFF, w >> 8);
      sum += (w & 0xFF) + (w >> 8);
    }
    std::fprintf(f, "%02X\n", (256 - sum % 256) % 256);
  }
  std::fprintf(f, ":00000001FF\n");
  return std::fclose(f) == 0;
}

namespace {

std::string HexLine(uint32_t byte_address, const std::vector<int>& bytes) {
  int sum = static_cast<int>(bytes.size()) + ((byte_address >> 8) & 0xFF) + (byte_address & 0xFF);
  char text[16];
  std::snprintf(text, sizeof text, ":%02X%04X00", static_cast<int>(bytes.size()),
                byte_address & 0xFFFF);
  std::string line = text;
  for (int b : bytes) {
    std::snprintf(text, sizeof text, "%02X", b);
    line += text;
    sum += b;
  }
  std::snprintf(text, sizeof text, "%02X\n", (256 - sum % 256) % 256);
  return line + text;
}

}  // namespace

std::string BrantokHexText(const std::map<uint32_t, uint16_t>& image) {
  std::ostringstream out;
  uint32_t upper = 0;
  out << ":020000040000FA\n";
  auto it = image.begin();
  while (it != image.end()) {
    const uint32_t first = it->first;
    if ((first * 2) >> 16 != upper) {
      upper = (first * 2) >> 16;
      char text[32];
      std::snprintf(text, sizeof text, ":02000004%04X%02X\n", upper,
                    (256 - (2 + 4 + (upper >> 8) + (upper & 0xFF)) % 256) % 256);
      out << text;
    }
    std::vector<int> bytes;
    uint32_t next = first;
    while (it != image.end() && it->first == next && bytes.size() < 16 &&
           ((next * 2) >> 16) == upper) {
      bytes.push_back(it->second & 0xFF);
      bytes.push_back(it->second >> 8);
      ++next;
      ++it;
    }
    out << HexLine(first * 2, bytes);
  }
  out << ":00000001FF\n";
  return out.str();
}

std::map<uint32_t, uint16_t> BrantokImage(int words, bool full) {
  std::map<uint32_t, uint16_t> image;
  for (int a = 0; a < words; ++a) image[a] = static_cast<uint16_t>((a * 7 + 3) & 0x3FFF);
  if (full) {
    for (int n = 0; n < 256; ++n) image[8448 + n] = static_cast<uint16_t>((n * 5 + 1) & 0xFF);
  }
  for (int i = 0; i < 4; ++i) image[8192 + i] = static_cast<uint16_t>(0x0100 + i);
  image[8199] = 0x3F72;  // no code protection
  return image;
}

}  // namespace bench
