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
#include "images/program_image_check.h"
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
    state_.WriteHexEeprom = options.write_hex_eeprom;
    // One 'Q', answered, so that no second one reaches the started program.
    state_.QuitWaitsForAnswer = true;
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
          // No bootloader of the map writes the firmware's area: refused before the call.
          if (!RefuseHex(path, CheckProgramImage(words), false)) return false;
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

  // Says why a HEX file cannot be written as it is (words in the firmware's
  // area; with `reset_slot`, reset words the slot cannot run) and returns
  // false; true when it may be written.
  bool RefuseHex(const char* path, const ProgramImageCheck& check, bool reset_slot) {
    std::vector<std::string> reasons;
    if (!check.firmware_area.empty()) {
      // From version 3 on our firmware's area starts lower than any other's.
      const int32_t first = check.first_firmware_word;
      const bool lower = first < zavadec::kFirstFirmwareWord;
      reasons.push_back(
          "words at " + DescribeAddresses(check.firmware_area) + " lie in the bootloader's area " +
          HexRange(first, zavadec::kLastFirmwareWord) +
          (lower ? ", which this bootloader does not write" : ", which no bootloader writes") +
          ": build the program to end below " + HexWord(first) + " (limit program memory to " +
          HexRange(0, first - 1) + " in the linker)");
    }
    if (reset_slot) {
      const std::vector<ResetWordIssue> issues = CheckResetWords(check.reset_words);
      for (const ResetWordIssue& issue : issues) {
        reasons.push_back("word " + HexWord(issue.address) + " " +
                          ResetWordProblemText(issue.problem));
      }
      if (!issues.empty()) {
        reasons.push_back(
            "the firmware runs words 0-3 from its slot: put only the jump to the program's "
            "start there (GOTO, with PCLATH set if needed) and tables or computed jumps after "
            "word 4");
      }
    }
    if (reasons.empty()) return true;
    Message("HEX file '%s' is not written, nothing was sent:", path);
    for (const std::string& reason : reasons) std::fprintf(env_.err, "  %s\n", reason.c_str());
    std::fflush(env_.err);
    return false;
  }

  static const char* ResetWordProblemText(ResetWordProblem problem) {
    switch (problem) {
      case ResetWordProblem::ReadsOrWritesPcl:
        return "reads or writes PCL (a computed jump), which the slot does not run at 0-3";
      case ResetWordProblem::Returns:
        return "is a RETURN, RETLW or RETFIE: words 0-3 have nothing to return to";
      case ResetWordProblem::JumpsIntoResetWords:
        return "jumps (GOTO or CALL) to word 0-3, which holds the bootloader's jump";
      case ResetWordProblem::FallsThroughAfterPclath:
        return "follows a write of PCLATH and runs on past word 3 (PCLATH would be wrong at 4)";
    }
    return "";
  }

  static const char* ConfigDifferenceText(ConfigDifference difference) {
    switch (difference) {
      case ConfigDifference::Oscillator:
        return "oscillator: the chip stays on HS; a program built for another oscillator may "
               "not start its crystal or RC network, or runs at another speed";
      case ConfigDifference::Watchdog:
        return "watchdog: stays off in the chip, so the program gets no watchdog resets";
      case ConfigDifference::PowerUpTimer:
        return "power-up timer: stays on in the chip; the program starts 72 ms later after "
               "power-up";
      case ConfigDifference::BrownOutReset:
        return "brown-out reset: stays on in the chip; it resets when the supply drops below "
               "about 4 V";
      case ConfigDifference::LowVoltageProgramming:
        return "low-voltage programming: stays off in the chip; RB3 is an ordinary I/O pin";
      case ConfigDifference::CodeProtection:
        return "code protection: stays off in the chip; program memory can be read out";
      case ConfigDifference::EepromProtection:
        return "EEPROM protection: stays off in the chip; the EEPROM can be read out";
      case ConfigDifference::FlashWriteProtection:
        return "flash write protection: the chip keeps self-writes allowed (the bootloader "
               "needs them)";
      case ConfigDifference::Debugger:
        return "in-circuit debugger: stays off in the chip; RB6 and RB7 are ordinary I/O pins";
    }
    return "";
  }

  // Once per -w: what of the file no bootloader writes, and how the file's
  // configuration word differs from our firmware's.
  void SayLeftOut(const Action& action, const ProgramImageCheck& check) {
    std::vector<std::string> parts;
    if (!options_.write_hex_eeprom && check.eeprom_bytes > 0) {
      parts.push_back(std::to_string(check.eeprom_bytes) +
                      " EEPROM bytes (left out by --no-eeprom)");
    }
    if (check.erased_in_area > 0) {
      parts.push_back(std::to_string(check.erased_in_area) + " erased words (0x3FFF) at " +
                      HexRange(check.first_firmware_word, zavadec::kFirstFirmwareWord - 1) +
                      ", the bootloader's area");
    }
    if (check.config) parts.push_back("the configuration word");
    if (check.id_words > 0) parts.push_back(std::to_string(check.id_words) + " ID words");
    if (parts.empty()) return;
    std::string text = "not written: ";
    for (size_t i = 0; i < parts.size(); ++i) text += (i > 0 ? ", " : "") + parts[i];
    if (check.config || check.id_words > 0) {
      text += "; only an ICSP programmer (brantok) writes the configuration word and IDs";
    }
    Summary(action, text);
    if (check.config && state_.Firmware.recognised) {
      const std::vector<ConfigDifference> differences = CompareConfigWord(*check.config);
      if (differences.empty()) return;
      char head[160];
      std::snprintf(head, sizeof head,
                    "the file's configuration word 0x%04X (%s) differs from the chip's 0x%04X "
                    "(HS), which stays:",
                    *check.config, OscillatorName(*check.config), kFirmwareConfigWord);
      Summary(action, head);
      for (ConfigDifference difference : differences) {
        std::fprintf(env_.err, "  %s\n", ConfigDifferenceText(difference));
      }
      std::fflush(env_.err);
    }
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
    const ProgramImageCheck check =
        CheckProgramImage(state_.ProgramWordList, state_.Firmware.FirstFirmwareWord());
    // With our firmware the reset words go to its slot: refused before any
    // byte when the slot cannot run them.
    if (!RefuseHex(action.path.c_str(), check, state_.Firmware.HasResetSlot())) return kExitUsage;
    const bool eeprom = options_.write_hex_eeprom && check.eeprom_bytes > 0;
    const auto start = std::chrono::steady_clock::now();
    view_.BeginAction(ProgressScale{"writing", eeprom ? "cells" : "words", 2, false},
                      options_.retries);
    const JobOutcome& outcome = RunJobFrame(context_, ProgramWriteJob);
    view_.EndAction();
    SayLeftOut(action, check);
    return SummariseWrite(
        action, outcome, eeprom ? "words and EEPROM bytes" : "words",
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
    if (!outcome.firmware_area_left_out.empty()) {
      Summary(action, "not written: " + AreaLeftOut(outcome));
    }
    return SummariseWrite(action, outcome, "cells",
                          "the file holds no program words or EEPROM bytes", start);
  }

  // "words at 0x1D00-0x1DFF, which lie in the bootloader's area 0x1D00-0x1FFF":
  // the program words a job left out for our firmware's area.
  std::string AreaLeftOut(const JobOutcome& outcome) const {
    return "words at " + DescribeAddresses(outcome.firmware_area_left_out) +
           ", which lie in the bootloader's area " +
           HexRange(state_.Firmware.FirstFirmwareWord(), zavadec::kLastFirmwareWord);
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
    const int left_out = static_cast<int>(outcome.firmware_area_left_out.size());
    const int unmapped = range.to - range.from + 1 - outcome.cells_planned - left_out;
    switch (outcome.result) {
      case JobResult::Done:
        Summary(action, read + " cells read" +
                            (unmapped > 0 ? ", " + std::to_string(unmapped) +
                                                " addresses outside the map recorded as 0"
                                          : std::string()) +
                            (left_out > 0 ? ", left out " + AreaLeftOut(outcome) : std::string()) +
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
    AddressRange words = options_.hex_words;
    // Our firmware's slot holds the program's words 0-3: a backup takes them too.
    if (!options_.hex_words_given && state_.Firmware.HasResetSlot()) {
      words.from = zavadec::kFirstResetWord;
    }
    const auto start = std::chrono::steady_clock::now();
    view_.BeginAction(ProgressScale{"reading", "words", 1, true}, options_.retries);
    std::vector<uint32_t> pairs;
    const char* stage = "words";
    // The read job leaves out our firmware's own words (from version 3 on its
    // area starts at 0x1D00), so a backup never writes them back.
    JobOutcome outcome = RunReadJob("", words.from, words.to);
    pairs = std::move(outcome.values_read);
    const int word_count = outcome.cells_sent;
    const std::string left_out =
        outcome.firmware_area_left_out.empty() ? "" : " (left out " + AreaLeftOut(outcome) + ")";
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

    const std::string text = FormatHexFile(pairs.data(), static_cast<uint32_t>(pairs.size() / 2),
                                           options_.skip_blank, state_.Firmware.HasResetSlot());
    if (!WriteTextFile(path, text)) {
      Message("cannot write HEX file '%s'", path);
      return kExitUsage;
    }
    Summary(action, std::to_string(word_count) + " words and " +
                        std::to_string(outcome.cells_sent) + " EEPROM bytes read" + left_out +
                        ", " + SecondsSince(start));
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
