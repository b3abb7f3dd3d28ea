#include "cli/cli_options.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "link/bootloader_link.h"

namespace quilmet::cli {
namespace {

// Decimal, or hexadecimal after 0x; the whole text, 0..limit.
std::optional<int64_t> ParseNumber(const std::string& text, int64_t limit) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  int base = 10;
  size_t start = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    start = 2;
  }
  int64_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    if (value > limit) return std::nullopt;
  }
  return value;
}

// "FROM-TO" within low..high, FROM <= TO.
std::optional<AddressRange> ParseRange(const std::string& text, int32_t low, int32_t high) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos) return std::nullopt;
  const auto from = ParseNumber(text.substr(0, dash), high);
  const auto to = ParseNumber(text.substr(dash + 1), high);
  if (!from || !to || *from < low || *from > *to) return std::nullopt;
  return AddressRange{static_cast<int32_t>(*from), static_cast<int32_t>(*to)};
}

// COM1..COM9 (any case) gives the item index 0..8.
std::optional<int> ComItemIndex(const std::string& text) {
  if (text.size() != 4) return std::nullopt;
  if (std::toupper(static_cast<unsigned char>(text[0])) != 'C' ||
      std::toupper(static_cast<unsigned char>(text[1])) != 'O' ||
      std::toupper(static_cast<unsigned char>(text[2])) != 'M' || text[3] < '1' || text[3] > '9') {
    return std::nullopt;
  }
  return text[3] - '1';
}

ParseResult Fail(std::string error) {
  ParseResult result;
  result.error = std::move(error);
  return result;
}

struct OptionEntry {
  char short_name;  // 0: long only
  const char* long_name;
  bool takes_value;
};

constexpr OptionEntry kOptionTable[] = {
    {'w', "write-hex", true},    {'d', "write-data", true}, {'r', "read-data", true},
    {'x', "read-hex", true},     {'b', "baud", true},       {'v', "verify-write", false},
    {'V', "verify-read", false}, {'n', "retries", true},    {'R', "range", true},
    {0, "words", true},          {0, "skip-blank", false},  {0, "no-eeprom", false},
    {'h', "help", false},        {0, "version", false},     {0, "per-word", false},
};

const OptionEntry* FindShort(char c) {
  for (const OptionEntry& entry : kOptionTable) {
    if (entry.short_name != 0 && entry.short_name == c) return &entry;
  }
  return nullptr;
}

const OptionEntry* FindLong(const std::string& name) {
  for (const OptionEntry& entry : kOptionTable) {
    if (name == entry.long_name) return &entry;
  }
  return nullptr;
}

// Applies one option; an error text, or empty.
std::string Apply(const OptionEntry& entry, const std::string& value, Options& options) {
  const std::string name = entry.long_name;
  if (name == "write-hex") options.actions.push_back({ActionKind::WriteHex, value});
  if (name == "write-data") options.actions.push_back({ActionKind::WriteData, value});
  if (name == "read-data") options.actions.push_back({ActionKind::ReadData, value});
  if (name == "read-hex") options.actions.push_back({ActionKind::ReadHex, value});
  if (entry.takes_value && value.empty()) return "--" + name + " needs a value";
  if (name == "baud") {
    const auto rate = ParseNumber(value, 1000000);
    // The window's speed list, by the link's table of it.
    const int index = rate ? SpeedListIndex(*rate) : -1;
    if (index < 0) return "rate '" + value + "' is not in the speed list (see --help)";
    options.speed_item_index = index;
  }
  if (name == "verify-write") options.verify_write = true;
  if (name == "verify-read") options.verify_read = true;
  if (name == "retries") {
    const auto n = ParseNumber(value, 1000000);
    if (!n) return "--retries takes a number from 0 to 1000000, not '" + value + "'";
    options.retries = static_cast<int>(*n);
  }
  if (name == "range") {
    const auto range = ParseRange(value, 0, kLastLoaderAddress);
    if (!range) {
      return "--range takes FROM-TO within " + HexRange(0, kLastLoaderAddress) + ", not '" + value +
             "'";
    }
    options.data_range = *range;
  }
  if (name == "words") {
    const auto range = ParseRange(value, kFirstProgramWord, kLastProgramWord);
    if (!range) {
      return "--words takes FROM-TO within " + HexRange(kFirstProgramWord, kLastProgramWord) +
             ", not '" + value + "'";
    }
    options.hex_words = *range;
    options.hex_words_given = true;
  }
  if (name == "no-eeprom") options.write_hex_eeprom = false;
  if (name == "skip-blank") options.skip_blank = true;
  if (name == "per-word") options.per_word = true;
  if (name == "help") options.help = true;
  if (name == "version") options.version = true;
  return {};
}

}  // namespace

ParseResult ParseArguments(const std::vector<std::string>& args) {
  Options options;
  std::vector<std::string> ports;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      ports.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const OptionEntry* entry = nullptr;
    std::optional<std::string> value;
    if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      entry = FindLong(arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2));
      if (entry == nullptr) return Fail("unknown option '" + arg + "'");
      if (equals != std::string::npos) {
        if (!entry->takes_value)
          return Fail("--" + std::string(entry->long_name) + " takes no value");
        value = arg.substr(equals + 1);
      }
    } else {
      entry = FindShort(arg[1]);
      if (entry == nullptr) return Fail("unknown option '" + arg + "'");
      if (arg.size() > 2) {
        if (!entry->takes_value) return Fail("unknown option '" + arg + "'");
        value = arg.substr(2);
      }
    }
    if (entry->takes_value && !value) {
      if (i + 1 >= args.size())
        return Fail("--" + std::string(entry->long_name) + " needs a value");
      value = args[++i];
    }
    const std::string error = Apply(*entry, value.value_or(""), options);
    if (!error.empty()) return Fail(error);
  }

  ParseResult result;
  if (options.help || options.version) {
    result.ok = true;
    result.options = std::move(options);
    return result;
  }
  if (ports.empty()) return Fail("no port given (COM1..COM9 or a device path)");
  if (ports.size() > 1) return Fail("one port only, not '" + ports[0] + "' and '" + ports[1] + "'");
  options.port = ports[0];
  if (const auto index = ComItemIndex(options.port)) {
    options.port_item_index = *index;
  } else if (options.port[0] != '/') {
    return Fail("port '" + options.port + "' is neither COM1..COM9 nor a device path");
  }
  result.ok = true;
  result.options = std::move(options);
  return result;
}

std::string UsageText() {
  std::string text = R"(Usage: quilmet-cli [OPTION]... [ACTION]... PORT

Talks to the bootloader ("ZAVADĚČ") in a PIC16F876/877 or PIC16F876A/877A over
a serial line. It opens the port and calls the bootloader first (reset the
chip when told: the call goes on for up to 50 s), runs the actions in the
order given, and then quits the bootloader so that the application starts.
Without an action it only calls and quits.

PORT is COM1..COM9 (COMn is /dev/ttyS<n-1>, or the device that the environment
variable QUILMET_COMn names), or a device path such as /dev/ttyUSB0.

Actions:
  -w, --write-hex FILE.hex   write the HEX file's words {words} into
                             program memory, and its EEPROM records
                             (0x4200-0x43FF of the file: EEPROM 0x00-0xFF)
                             into data EEPROM; with our firmware ZAVADĚČ
                             also the program's words 0-3. A file with
                             words the loader cannot write (0x1E00-0x1FFF;
                             from version 3 of our firmware on 0x1D00-0x1FFF,
                             its area) is refused before anything is sent
  -d, --write-data FILE.dat  write the data file's program words and EEPROM
                             bytes (addresses {eeprom}); words in the
                             firmware's area are left out, with a note
  -r, --read-data FILE.dat   read the addresses of --range into a data file
  -x, --read-hex FILE.hex    read the program words of --words and EEPROM
                             0x00-0xFF into an Intel HEX file (INHX32: word w
                             at byte address 2*w, EEPROM byte n at 0x4200+2*n);
                             -w puts such a backup back. The firmware's own
                             words (from version 3 of ours on 0x1D00-0x1DFF)
                             are left out, here and by -r

Options:
  -b, --baud RATE            2400, 4800, 9600, 14400, 19200, 38400, 56000,
                             57600, 115200, 128000 or 256000 (default 9600)
  -v, --verify-write         read every written word and byte back and compare
  -V, --verify-read          read every cell twice; two different values count
                             as a failed read
  -n, --retries N            answer the first N Retry/Cancel questions of each
                             action with Retry, the next with Cancel
                             (default 3)
  -R, --range FROM-TO        addresses for --read-data (default {range}:
                             program words {words}, EEPROM {eeprom};
                             other addresses are recorded as 0)
      --words FROM-TO        program words for --read-hex (default {words},
                             with our firmware 0x0000-0x1DFF: its slot keeps
                             the program's words 0-3)
      --skip-blank           --read-hex leaves out erased words (0x3FFF) and
                             bytes (0xFF)
      --no-eeprom            --write-hex leaves out the file's EEPROM records
      --per-word             one word or byte at a time even where the
                             bootloader announces block transfers
  -h, --help                 show this text
      --version              show the version

Numbers are decimal, or hexadecimal after 0x. A question comes after 10 failed
attempts of one transfer (20 for an EEPROM write), and when a cell does not
verify; each is shown on stderr with its answer. Ctrl-C (or SIGTERM) stops the
running action as the window's STOP button does, skips the rest and quits the
bootloader; a second Ctrl-C ends the program at once.

Progress goes to stderr: on a terminal a line with percentage, count and time
left; otherwise one summary line per action.

Exit status:
  0  every action done
  1  the bootloader did not answer, the link or a verification failed, or the
     run was cancelled (--retries used up, or Ctrl-C)
  2  usage error, a file that cannot be read or written, a HEX file refused
     (words the loader cannot write), or a port that cannot be opened (the
     message gives the system's reason)

Example: quilmet-cli -b 19200 -v -x backup.hex -w new.hex COM1
)";
  // The address map's ranges, from the one place that holds them.
  const std::pair<const char*, std::string> fields[] = {
      {"{words}", HexRange(kFirstProgramWord, kLastProgramWord)},
      {"{eeprom}", HexRange(kFirstEepromCell, kLastEepromCell)},
      {"{range}", HexRange(0, kLastEepromCell)},
  };
  for (const auto& [field, value] : fields) {
    for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at)) {
      text.replace(at, std::strlen(field), value);
      at += value.size();
    }
  }
  return text;
}

std::string HexWord(int32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(address));
  return text;
}

std::string HexRange(int32_t from, int32_t to) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%04X-0x%04X", static_cast<unsigned>(from),
                static_cast<unsigned>(to));
  return text;
}

}  // namespace quilmet::cli
