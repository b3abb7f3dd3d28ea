// quilmet-cli's command line: the port, the line speed, the verification
// switches, the answer policy and the actions in the order given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images/address_map.h"

namespace quilmet::cli {

enum class ActionKind {
  WriteHex,   // -w: the HEX file's program words
  WriteData,  // -d: the data file's words and EEPROM bytes
  ReadData,   // -r: --range into a data file
  ReadHex,    // -x: program words (--words) and EEPROM into an Intel HEX file
};

struct Action {
  ActionKind kind;
  std::string path;
};

// First and last address, both included.
struct AddressRange {
  int32_t from;
  int32_t to;
};

// The Retry answers each job gets before the answer becomes Cancel.
constexpr int kDefaultRetries = 3;

struct Options {
  bool help = false;
  bool version = false;

  // The port as given; exactly one of the two below says how it is opened, as
  // the window's port box does: a COM number's item index, or a device path.
  std::string port;
  int port_item_index = -1;  // COMn -> n - 1; -1 for a device path
  int speed_item_index = 2;  // index of the rate in the speed list (9600)

  bool verify_write = false;  // "Ověřování zápisu"
  bool verify_read = false;   // "Ověřování čtení"
  int retries = kDefaultRetries;

  // LoaderAddress range of -r: from 0 to the last EEPROM byte.
  AddressRange data_range{0, kLastEepromCell};
  // Program words of -x.
  AddressRange hex_words{kFirstProgramWord, kLastProgramWord};
  bool hex_words_given = false;  // --words given: kept also with our firmware
  bool write_hex_eeprom = true;  // -w writes the file's EEPROM records
  bool skip_blank = false;       // -x leaves out 0x3FFF words and 0xFF bytes
  bool per_word = false;         // no block transfers, even where the bootloader offers them

  std::vector<Action> actions;
};

struct ParseResult {
  bool ok = false;
  Options options;
  std::string error;  // one line, for "quilmet-cli: <error>"
};

// Parses the arguments after the program name. --help and --version need no
// port; everything else needs exactly one.
ParseResult ParseArguments(const std::vector<std::string>& args);

// "0xFROM-0xTO", four hex digits each.
std::string HexRange(int32_t from, int32_t to);
// "0x1D00".
std::string HexWord(int32_t address);

// The --help text (English, as everything quilmet-cli says).
std::string UsageText();

}  // namespace quilmet::cli
