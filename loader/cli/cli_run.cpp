#include "cli/cli_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <thread>

#include "cli/cli_options.h"
#include "cli/console_job_view.h"
#include "images/data_file.h"
#include "images/hex_reader.h"
#include "images/hex_writer.h"
#include "jobs/job_texts.h"
#include "jobs/jobs.h"
#include "link/bootloader_link.h"
#include "link/port_names.h"
#include "link/tick_clock.h"

#ifndef QUILMET_CLI_VERSION
#define QUILMET_CLI_VERSION "0"
#endif

namespace quilmet::cli {
namespace {

constexpr int32_t kEepromFirst = 0x1E00;
constexpr int32_t kEepromLast = 0x1EFF;

// Advances the clock once per period on a thread of its own, as the window's
// Timer1 does.
class Ticker {
 public:
  Ticker(TickClock& clock, std::chrono::milliseconds period) : clock_(clock), period_(period) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Ticker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    auto next = std::chrono::steady_clock::now() + period_;
    while (!wake_.wait_until(lock, next, [this] { return stop_; })) {
      clock_.Advance();
      next += period_;
    }
  }

  TickClock& clock_;
  std::chrono::milliseconds period_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

const char* ActionName(ActionKind kind) {
  switch (kind) {
    case ActionKind::WriteHex:
      return "write-hex";
    case ActionKind::WriteData:
      return "write-data";
    case ActionKind::ReadData:
      return "read-data";
    case ActionKind::ReadHex:
      return "read-hex";
  }
  return "";
}

bool FitsPathBuffer(const std::string& path) {
  return path.size() < PathBuffer::kSize;
}

// Whether `path` can be written without harm to find out: an existing regular
// file we may write, or a new file that can be created (and is removed again).
bool CanWrite(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    return S_ISREG(info.st_mode) && access(path.c_str(), W_OK) == 0;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  unlink(path.c_str());
  return true;
}

class Session {
 public:
  Session(const Options& options, RunEnvironment& env)
      : options_(options),
        env_(env),
        ticker_(clock_, env.tick_period),
        link_(env.channel, clock_),
        view_(state_, env.err, env.err_is_terminal),
        context_{link_, view_, state_, env.flags} {
    view_.SetPort(options.port, options.port_item_index);
    view_.SetSpeedItemIndex(options.speed_item_index);
    // The command line's switches are the settings menu's check marks; files
    // are read once, by the program, so there is no automatic reload.
    state_.AutomaticReadRefresh1Ticked = false;
    state_.CheckWriting1Ticked = options.verify_write;
    state_.CheckReading1Ticked = options.verify_read;
    state_.ForcePerWord = options.per_word;
  }

  int Run() {
    if (!CheckFiles()) return kExitUsage;
    int code = Call();
    for (const Action& action : options_.actions) {
      if (code != kExitDone || Interrupted()) break;
      code = RunAction(action);
    }
    Quit();
    if (Interrupted()) {
      Message("stopped by Ctrl-C");
      if (code == kExitDone) code = kExitFailed;
    }
    return code;
  }

 private:
  bool Interrupted() const { return env_.flags.WindowClosing.load(); }
  bool JobEndedEarly() const {
    return Interrupted() || env_.flags.StopRequested.load() ||
           context_.JobAnswer == QuestionAnswer::Cancel;
  }

  void Message(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    std::fputs("quilmet-cli: ", env_.err);
    va_list args;
    va_start(args, format);
    std::vfprintf(env_.err, format, args);
    va_end(args);
    std::fputc('\n', env_.err);
    std::fflush(env_.err);
  }

  // Every input file must load and every output be writable before the chip is
  // called, so that a mistake costs no reset.
  bool CheckFiles() {
    ProgramWordList words;
    DataFileImage data;
    for (const Action& action : options_.actions) {
      const char* path = action.path.c_str();
      switch (action.kind) {
        case ActionKind::WriteHex:
          if (!ReadHexFile(words, path)) {
            Message("cannot read HEX file '%s'", path);
            return false;
          }
          break;
        case ActionKind::WriteData:
          if (!ReadDataFile(data, path)) {
            Message("cannot read data file '%s'", path);
            return false;
          }
          break;
        case ActionKind::ReadData:
        case ActionKind::ReadHex:
          // The read job takes its output through a path buffer, and -x adds
          // a suffix for its intermediate file.
          if (!FitsPathBuffer(action.path + ".XXXXXX") || !CanWrite(action.path)) {
            Message("cannot write '%s'", path);
            return false;
          }
          break;
      }
    }
    return true;
  }

  std::string DeviceText() const {
    if (options_.port_item_index < 0) return options_.port;
    return options_.port + " (" + DeviceForPort(options_.port_item_index + 1) + ")";
  }

  int Call() {
    Message(
        "reset the chip now: calling the bootloader on %s at %d baud for up to 50 s "
        "(Ctrl-C stops)",
        DeviceText().c_str(), BaudRateTable(options_.speed_item_index));
    view_.BeginAction(ProgressScale{}, options_.retries);
    RunJobFrame(context_, ConnectJob);
    view_.EndAction();
    const std::string& status = view_.last_status();
    std::fprintf(env_.err, "call: %s\n", status.c_str());
    if (state_.LoaderConnected.load()) return kExitDone;
    return status == job_texts::kPortUnavailable ? kExitUsage : kExitFailed;
  }

  void Quit() {
    if (!state_.LoaderConnected.load()) return;
    view_.BeginAction(ProgressScale{}, 0);
    RunJobFrame(context_, ConnectJob);
    view_.EndAction();
    std::fprintf(env_.err, "quit: %s\n", view_.last_status().c_str());
  }

  int RunAction(const Action& action) {
    switch (action.kind) {
      case ActionKind::WriteHex:
        return WriteHex(action);
      case ActionKind::WriteData:
        return WriteData(action);
      case ActionKind::ReadData:
        return ReadData(action);
      case ActionKind::ReadHex:
        return ReadHex(action);
    }
    return kExitUsage;
  }

  double SecondsSince(std::chrono::steady_clock::time_point start) const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  // The summary line of a transfer: done (so many cells, `done_noun`), or how
  // far its progress bar got before it ended.
  int Summarise(const Action& action, const char* done_noun, int done_count, const char* done_verb,
                std::chrono::steady_clock::time_point start) {
    const char* name = ActionName(action.kind);
    const char* path = action.path.c_str();
    if (JobEndedEarly()) {
      std::fprintf(env_.err, "%s %s: %s, %s at %d of %d %s\n", name, path,
                   view_.last_status().c_str(),
                   context_.JobAnswer == QuestionAnswer::Cancel ? "cancelled" : "stopped",
                   view_.items_started(), view_.items_total(), view_.progress_noun());
      return kExitFailed;
    }
    std::fprintf(env_.err, "%s %s: %s, %d %s %s, %.1f s\n", name, path, view_.last_status().c_str(),
                 done_count, done_noun, done_verb, SecondsSince(start));
    return kExitDone;
  }

  const char* WriteVerb() const {
    return options_.verify_write ? "written and verified" : "written";
  }

  int WriteHex(const Action& action) {
    if (!view_.LoadProgramFile(action.path.c_str())) {
      Message("cannot read HEX file '%s'", action.path.c_str());
      return kExitUsage;
    }
    ProgramWordList& list = state_.ProgramWordList;
    int words = 0;
    uint16_t address = 0;
    uint16_t value = 0;
    list.Rewind();
    while (list.NextPair(address, value)) {
      if (address >= 3 && address < 0x1E00) ++words;
    }
    const auto start = std::chrono::steady_clock::now();
    view_.BeginAction(ProgressScale{"words", 2, false}, options_.retries);
    RunJobFrame(context_, ProgramWriteJob);
    view_.EndAction();
    return Summarise(action, "words", words, WriteVerb(), start);
  }

  int WriteData(const Action& action) {
    if (!view_.LoadDataFile(action.path.c_str())) {
      Message("cannot read data file '%s'", action.path.c_str());
      return kExitUsage;
    }
    const DataFileImage& image = state_.DataFileImage;
    int cells = 0;
    for (uint32_t i = 0; i + 1 < image.element_count; i += 2) {
      const uint16_t address = static_cast<uint16_t>(image.elements[i]);
      if (address >= 3 && address < 0x1F00) ++cells;
    }
    const auto start = std::chrono::steady_clock::now();
    view_.BeginAction(ProgressScale{"pairs", 2, false}, options_.retries);
    RunJobFrame(context_, DataWriteJob);
    view_.EndAction();
    return Summarise(action, "cells", cells, WriteVerb(), start);
  }

  // One run of the data read job over from..to into `path`; false when the
  // output could not be written.
  bool RunReadJob(const std::string& path, int32_t from, int32_t to) {
    state_.OutputPath.Set(path);
    state_.OutputChosen.store(true);
    state_.RangeFrom.store(from);
    state_.RangeTo.store(to);
    RunJobFrame(context_, DataReadJob);
    view_.EndAction();
    return view_.last_status() == job_texts::kReady;
  }

  int ReadData(const Action& action) {
    const AddressRange range = options_.data_range;
    const auto start = std::chrono::steady_clock::now();
    view_.BeginAction(ProgressScale{"cells", 1, true}, options_.retries);
    if (!RunReadJob(action.path, range.from, range.to)) {
      Message("cannot write data file '%s'", action.path.c_str());
      return kExitUsage;
    }
    return Summarise(action, "cells", range.to - range.from + 1, "read", start);
  }

  // Reads from..to through the data read job into a scratch file beside the
  // output and appends the pairs; false when the scratch file failed.
  bool ReadCells(const std::string& scratch, int32_t from, int32_t to,
                 std::vector<uint32_t>& pairs) {
    if (!RunReadJob(scratch, from, to)) return false;
    DataFileImage image;
    if (!ReadDataFile(image, scratch.c_str())) return false;
    pairs.insert(pairs.end(), image.elements.get(), image.elements.get() + image.element_count);
    return true;
  }

  int ReadHex(const Action& action) {
    const char* path = action.path.c_str();
    std::string scratch = action.path + ".XXXXXX";
    const int fd = mkstemp(scratch.data());
    if (fd < 0) {
      Message("cannot write '%s'", path);
      return kExitUsage;
    }
    close(fd);

    const AddressRange words = options_.hex_words;
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint32_t> pairs;
    view_.BeginAction(ProgressScale{"words", 1, true}, options_.retries);
    const char* stage = "words";
    bool files_ok = ReadCells(scratch, words.from, words.to, pairs);
    const size_t word_elements = 2 * static_cast<size_t>(words.to - words.from + 1);
    bool complete = files_ok && !JobEndedEarly() && pairs.size() == word_elements;
    if (complete) {
      stage = "EEPROM bytes";
      view_.SetProgressScale(ProgressScale{"EEPROM bytes", 1, true});
      files_ok = ReadCells(scratch, kEepromFirst, kEepromLast, pairs);
      complete = files_ok && !JobEndedEarly() &&
                 pairs.size() == word_elements + 2 * (kEepromLast - kEepromFirst + 1);
    }
    unlink(scratch.c_str());
    if (!files_ok) {
      Message("cannot write '%s'", scratch.c_str());
      return kExitUsage;
    }
    if (!complete) {
      std::fprintf(env_.err, "read-hex %s: %s, %s at %d of %d %s; no HEX file written\n", path,
                   view_.last_status().c_str(),
                   context_.JobAnswer == QuestionAnswer::Cancel ? "cancelled" : "stopped",
                   view_.items_started(), view_.items_total(), stage);
      return kExitFailed;
    }

    const std::string text =
        FormatHexFile(pairs.data(), static_cast<uint32_t>(pairs.size() / 2), options_.skip_blank);
    if (!WriteTextFile(path, text)) {
      Message("cannot write HEX file '%s'", path);
      return kExitUsage;
    }
    std::fprintf(env_.err, "read-hex %s: %s, %d words and %d EEPROM bytes read, %.1f s\n", path,
                 view_.last_status().c_str(), words.to - words.from + 1,
                 kEepromLast - kEepromFirst + 1, SecondsSince(start));
    return kExitDone;
  }

  const Options& options_;
  RunEnvironment& env_;
  TickClock clock_;
  Ticker ticker_;
  BootloaderLink link_;
  WindowState state_;
  ConsoleJobView view_;
  JobContext context_;
};

}  // namespace

int RunCli(const std::vector<std::string>& args, RunEnvironment& env) {
  const ParseResult parsed = ParseArguments(args);
  if (!parsed.ok) {
    std::fprintf(env.err, "quilmet-cli: %s\nTry 'quilmet-cli --help' for more information.\n",
                 parsed.error.c_str());
    return kExitUsage;
  }
  if (parsed.options.help) {
    std::fputs(UsageText().c_str(), env.out);
    return kExitDone;
  }
  if (parsed.options.version) {
    std::fprintf(env.out, "quilmet-cli %s\n", QUILMET_CLI_VERSION);
    return kExitDone;
  }
  Session session(parsed.options, env);
  return session.Run();
}

}  // namespace quilmet::cli
