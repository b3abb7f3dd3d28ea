// What of a HEX file's words a loader can put into the chip, checked before
// anything is sent: words no bootloader of the address map can write (the
// firmware's own area, and the configuration word, ID locations and EEPROM
// records that the program write does not send), and reset words (0-3) that
// our firmware's reset-word slot cannot run as the program expects.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "images/address_map.h"
#include "images/program_word_list.h"

namespace quilmet {

// Word addresses of a HEX file (byte address / 2) beyond program memory.
constexpr int32_t kFirstIdWord = 0x2000;
constexpr int32_t kLastIdWord = 0x2003;
constexpr int32_t kConfigWord = 0x2007;
constexpr int32_t kFirstHexEepromWord = 0x2100;
constexpr int32_t kLastHexEepromWord = 0x21FF;
// The configuration word our firmware is built with (firmware/zavadec.asm):
// HS oscillator, watchdog off, power-up timer on, brown-out reset on,
// low-voltage programming off, no code protection, flash self-write allowed.
constexpr uint16_t kFirmwareConfigWord = 0x3F72;

// Why the slot cannot run a reset word as the program expects.
enum class ResetWordProblem {
  ReadsOrWritesPcl,         // computed jump: the slot does not stand at 0-3
  Returns,                  // RETURN, RETLW or RETFIE: no call to return to
  JumpsIntoResetWords,      // GOTO/CALL to 0-3 lands in the firmware's jump
  FallsThroughAfterPclath,  // PCLATH written, then execution runs on past word 3
};

struct ResetWordIssue {
  int address;  // 0-3
  ResetWordProblem problem;
};

// The words 0-3 as the file gives them (the last pair for an address counts).
using ResetWords = std::array<std::optional<uint16_t>, 4>;

// The reset words that the slot cannot honour, in address order.
std::vector<ResetWordIssue> CheckResetWords(const ResetWords& words);

// A field of the configuration word that differs from the firmware's.
enum class ConfigDifference {
  Oscillator,
  Watchdog,
  PowerUpTimer,
  BrownOutReset,
  LowVoltageProgramming,
  CodeProtection,
  EepromProtection,
  FlashWriteProtection,
  Debugger,
};

// The oscillator that bits 1:0 of a configuration word select: "LP", "XT", "HS", "RC".
const char* OscillatorName(uint16_t config);
// The fields in which `config` differs from kFirmwareConfigWord.
std::vector<ConfigDifference> CompareConfigWord(uint16_t config);

struct ProgramImageCheck {
  // The first word of the bootloader's area the check was made for
  // (LoaderFirmware::FirstFirmwareWord).
  int32_t first_firmware_word = zavadec::kFirstFirmwareWord;
  // Distinct addresses from first_firmware_word to 0x1FFF the file has words
  // for, ascending.
  std::vector<int32_t> firmware_area;
  // Erased words (0x3FFF) in the part of the area below 0x1E00 (from version 3
  // on): what a backup of a chip whose area began at 0x1E00 holds there. They
  // are left out, not refused: they carry no program.
  int erased_in_area = 0;
  ResetWords reset_words{};
  int id_words = 0;                // distinct ID locations 0x2000-0x2003
  int eeprom_bytes = 0;            // distinct EEPROM records 0x2100-0x21FF
  std::optional<uint16_t> config;  // the last configuration word of the file
  int other_words = 0;             // pairs at any other address beyond program memory

  bool HasResetWords() const;
};

// Walks the list once (it is rewound before and after). `first_firmware_word`:
// where the bootloader's area starts (0x1E00 unless our firmware's version
// says lower).
ProgramImageCheck CheckProgramImage(ProgramWordList& list,
                                    int32_t first_firmware_word = zavadec::kFirstFirmwareWord);

// "0x1E00-0x1E07, 0x1FF0" for ascending addresses.
std::string DescribeAddresses(const std::vector<int32_t>& addresses);

}  // namespace quilmet
