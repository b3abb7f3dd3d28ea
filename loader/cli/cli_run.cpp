#include "cli/cli_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "cli/cli_options.h"
#include "cli/console_job_view.h"
#include "images/address_map.h"
#include "images/data_file.h"
#include "images/hex_reader.h"
#include "images/hex_writer.h"
#include "jobs/jobs.h"
#include "link/bootloader_link.h"
#include "link/port_names.h"
#include "link/tick_clock.h"

#ifndef QUILMET_CLI_VERSION
#define QUILMET_CLI_VERSION "0"
#endif

namespace quilmet::cli {
namespace {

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

// The words for a port that would not open, with the system's reason.
std::string PortProblem(const OpenFailure& failure, const std::string& device, int baud) {
  const std::string reason = failure.error != 0 ? std::strerror(failure.error) : "";
  switch (failure.step) {
    case OpenFailure::Step::None:
      break;
    case OpenFailure::Step::Device: {
      // Another program's exclusive open.
      if (failure.error == EBUSY)
        return "cannot open " + device + ": it is in use by another program";
      std::string text = "cannot open " + device + ": " + reason;
      if (failure.error == EACCES || failure.error == EPERM) {
        text +=
            " (serial ports belong to the group dialout: join it with 'sudo adduser $USER "
            "dialout' and log in again)";
      }
      return text;
    }
    case OpenFailure::Step::Lock:
      return "cannot open " + device + ": it is in use by another program";
    case OpenFailure::Step::Settings:
      return "cannot open " + device + ": the driver refused the line settings" +
             (reason.empty() ? "" : ": " + reason);
    case OpenFailure::Step::Rate:
      return "cannot open " + device + ": the driver cannot run it at " + std::to_string(baud) +
             " baud" + (reason.empty() ? "" : ": " + reason);
  }
  return "cannot open " + device;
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
    // The moment the port is open is the moment to reset the chip.
    view_.SetOnPortOpened([this] {
      Message(
          "reset the chip now: calling the bootloader on %s at %d baud for up to 50 s "
          "(Ctrl-C stops)",
          DeviceText().c_str(), BaudRateTable(options_.speed_item_index));
    });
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

  void Message(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    std::fputs("quilmet-cli: ", env_.err);
    va_list args;
    va_start(args, format);
    std::vfprintf(env_.err, format, args);
    va_end(args);
    std::fputc('\n', env_.err);
    std::fflush(env_.err);
  }

  // One summary line, "<action> <file>: <text>".
  void Summary(const Action& action, const std::string& text) {
    std::fprintf(env_.err, "%s %s: %s\n", ActionName(action.kind), action.path.c_str(),
                 text.c_str());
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
        case ActionKind::WriteHex: {
          HexReadError error;
          if (!ReadHexFile(words, path, error)) {
            Message("cannot read HEX file '%s': %s", path, DescribeHexReadError(error).c_str());
            return false;
          }
          break;
        }
        case ActionKind::WriteData: {
          DataReadError error;
          if (!ReadDataFile(data, path, error)) {
            Message("cannot read data file '%s': %s", path, DescribeDataReadError(error).c_str());
            return false;
          }
          break;
        }
        case ActionKind::ReadData:
          // The read job takes its output through a path buffer.
          if (!FitsPathBuffer(action.path) || !CanWrite(action.path)) {
            Message("cannot write '%s'", path);
            return false;
          }
          break;
        case ActionKind::ReadHex:
          if (!CanWrite(action.path)) {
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
    view_.BeginAction(ProgressScale{"calling the bootloader"}, options_.retries);
    const JobOutcome& outcome = RunJobFrame(context_, ConnectJob);
    view_.EndAction();
    switch (outcome.result) {
      case JobResult::Done:
        std::fputs("call: the bootloader answered\n", env_.err);
        return kExitDone;
      case JobResult::PortUnavailable:
        Message("%s", PortProblem(link_.LastOpenFailure(), DeviceText(),
                                  BaudRateTable(options_.speed_item_index))
                          .c_str());
        return kExitUsage;
      case JobResult::NoAnswer:
        std::fputs("call: the bootloader did not answer within 50 s\n", env_.err);
        return kExitFailed;
      default:
        std::fputs("call: stopped\n", env_.err);
        return kExitFailed;
    }
  }

  void Quit() {
    if (!state_.LoaderConnected.load()) return;
    view_.BeginAction(ProgressScale{}, 0);
    RunJobFrame(context_, ConnectJob);
    view_.EndAction();
    // The bootloader's acknowledgement is not waited for: say what was done.
    std::fputs("quit: quit sent to the bootloader, port closed\n", env_.err);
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

  std::string SecondsSince(std::chrono::steady_clock::time_point start) const {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return text;
  }

  // How a job ended early, as the first word of its summary.
  static const char* EarlyEnd(JobResult result) {
    return result == JobResult::Cancelled ? "cancelled" : "stopped";
  }

  // The summary of a write: everything done, nothing to do, or how far it got.
  int SummariseWrite(const Action& action, const JobOutcome& outcome, const char* noun,
                     const std::string& nothing, std::chrono::steady_clock::time_point start) {
    const std::string planned = std::to_string(outcome.cells_planned);
    const int done = options_.verify_write ? outcome.cells_verified : outcome.cells_sent;
    const char* verb = options_.verify_write ? "written and verified" : "written";
    if (outcome.result == JobResult::Done) {
      if (outcome.cells_planned == 0) {
        Summary(action, "nothing to write: " + nothing);
      } else {
        Summary(action, planned + " " + noun + " " + verb + ", " + SecondsSince(start));
      }
      return kExitDone;
    }
    Summary(action, std::string(EarlyEnd(outcome.result)) + " after " + std::to_string(done) +
                        " of " + planned + " " + noun + " " + verb + "; the rest was not written");
    return kExitFailed;
  }

  int WriteHex(const Action& action) {
    HexReadError error;
    if (!ReadHexFile(state_.ProgramWordList, action.path.c_str(), error)) {
      Message("cannot read HEX file '%s': %s", action.path.c_str(),
              DescribeHexReadError(error).c_str());
      return kExitUsage;
    }
    state_.ProgramLoaded.store(true);
    state_.ProgramPath.Set(action.path);
    const auto start = std::chrono::steady_clock::now();
    view_.BeginAction(ProgressScale{"writing", "words", 2, false}, options_.retries);
    const JobOutcome& outcome = RunJobFrame(context_, ProgramWriteJob);
    view_.EndAction();
    return SummariseWrite(
        action, outcome, "words",
        "the file holds no program words at " + HexRange(kFirstProgramWord, kLastProgramWord),
        start);
  }

  int WriteData(const Action& action) {
    DataReadError error;
    if (!ReadDataFile(state_.DataFileImage, action.path.c_str(), error)) {
      Message("cannot read data file '%s': %s", action.path.c_str(),
              DescribeDataReadError(error).c_str());
      return kExitUsage;
    }
    state_.DataLoaded.store(true);
    state_.DataPath.Set(action.path);
    const auto start = std::chrono::steady_clock::now();
    view_.BeginAction(ProgressScale{"writing", "pairs", 2, false}, options_.retries);
    const JobOutcome& outcome = RunJobFrame(context_, DataWriteJob);
    view_.EndAction();
    return SummariseWrite(action, outcome, "cells",
                          "the file holds no program words or EEPROM bytes", start);
  }

  // One run of the data read job over from..to, into `path` (none: into the
  // outcome only).
  const JobOutcome& RunReadJob(const std::string& path, int32_t from, int32_t to) {
    state_.OutputPath.Set(path);
    state_.OutputChosen.store(!path.empty());
    state_.RangeFrom.store(from);
    state_.RangeTo.store(to);
    const JobOutcome& outcome = RunJobFrame(context_, DataReadJob);
    view_.EndAction();
    return outcome;
  }

  int ReadData(const Action& action) {
    const AddressRange range = options_.data_range;
    const auto start = std::chrono::steady_clock::now();
    view_.BeginAction(ProgressScale{"reading", "cells", 1, true}, options_.retries);
    // A name of one character is a real file here, though the window's path
    // buffer would take it for none.
    const std::string path = action.path.size() <= 1 ? "./" + action.path : action.path;
    const JobOutcome& outcome = RunReadJob(path, range.from, range.to);
    const std::string read = std::to_string(outcome.cells_sent);
    const std::string planned = std::to_string(outcome.cells_planned);
    const int unmapped = range.to - range.from + 1 - outcome.cells_planned;
    switch (outcome.result) {
      case JobResult::Done:
        Summary(action, read + " cells read" +
                            (unmapped > 0 ? ", " + std::to_string(unmapped) +
                                                " addresses outside the map recorded as 0"
                                          : std::string()) +
                            ", " + SecondsSince(start));
        return kExitDone;
      case JobResult::Cancelled:
      case JobResult::Stopped:
        Summary(action, std::string(EarlyEnd(outcome.result)) + " after " + read + " of " +
                            planned + " cells read; the file holds the pairs read");
        return kExitFailed;
      default:
        Message("cannot write data file '%s'", action.path.c_str());
        return kExitUsage;
    }
  }

  int ReadHex(const Action& action) {
    const char* path = action.path.c_str();
    const AddressRange words = options_.hex_words;
    const auto start = std::chrono::steady_clock::now();
    view_.BeginAction(ProgressScale{"reading", "words", 1, true}, options_.retries);
    std::vector<uint32_t> pairs;
    const char* stage = "words";
    JobOutcome outcome = RunReadJob("", words.from, words.to);
    pairs = std::move(outcome.values_read);
    const int word_count = outcome.cells_sent;
    if (outcome.result == JobResult::Done) {
      stage = "EEPROM bytes";
      view_.SetProgressScale(ProgressScale{"reading", "EEPROM bytes", 1, true});
      outcome = RunReadJob("", kFirstEepromCell, kLastEepromCell);
      pairs.insert(pairs.end(), outcome.values_read.begin(), outcome.values_read.end());
    }
    if (outcome.result != JobResult::Done) {
      Summary(action, std::string(EarlyEnd(outcome.result)) + " after " +
                          std::to_string(outcome.cells_sent) + " of " +
                          std::to_string(outcome.cells_planned) + " " + stage +
                          " read; no HEX file written");
      return kExitFailed;
    }

    const std::string text =
        FormatHexFile(pairs.data(), static_cast<uint32_t>(pairs.size() / 2), options_.skip_blank);
    if (!WriteTextFile(path, text)) {
      Message("cannot write HEX file '%s'", path);
      return kExitUsage;
    }
    Summary(action, std::to_string(word_count) + " words and " +
                        std::to_string(outcome.cells_sent) + " EEPROM bytes read, " +
                        SecondsSince(start));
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
