#include "images/program_image_check.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "images/address_map.h"

namespace quilmet {
namespace {

constexpr int kPcl = 0x02;
constexpr int kPclath = 0x0A;

// The register a byte- or bit-oriented instruction names, or -1.
int FileRegister(uint16_t word) {
  const int top = word >> 12;  // bits 13:12
  if (top == 0 || top == 1) {
    // 00 0000 0xx0 0000 are the instructions without an operand (NOP, RETURN, ...).
    if (top == 0 && (word & 0x0F80) == 0) return -1;
    return word & 0x7F;
  }
  return -1;
}

bool IsSkip(uint16_t word) {
  const int op = word >> 8;
  // DECFSZ 0x0B, INCFSZ 0x0F, BTFSC 0x18-0x1B, BTFSS 0x1C-0x1F.
  return op == 0x0B || op == 0x0F || (op >= 0x18 && op <= 0x1F);
}

bool IsGoto(uint16_t word) {
  return (word & 0x3800) == 0x2800;
}
bool IsCall(uint16_t word) {
  return (word & 0x3800) == 0x2000;
}
bool IsReturning(uint16_t word) {
  return word == 0x0008 || word == 0x0009 || (word & 0x3C00) == 0x3400;
}

}  // namespace

std::vector<ResetWordIssue> CheckResetWords(const ResetWords& words) {
  std::vector<ResetWordIssue> issues;
  // PCLATH and W as far as they are known: both 0 / unknown at reset.
  int pclath = 0;
  bool pclath_known = true;
  int w = 0;
  bool w_known = false;
  bool pclath_written = false;
  bool skip_pending = false;  // the word before may skip this one
  bool flow_ends = false;     // an unconditional GOTO was reached
  for (int address = 0; address < 4; ++address) {
    if (!words[address]) {
      skip_pending = false;  // an absent word runs as erased (ADDLW 0xFF)
      w_known = false;
      continue;
    }
    const uint16_t word = static_cast<uint16_t>(*words[address] & 0x3FFF);
    const bool may_be_skipped = skip_pending;
    skip_pending = IsSkip(word);
    const int file = FileRegister(word);
    // Wherever the flow goes: later code may call or jump into a table here.
    if (file == kPcl) issues.push_back({address, ResetWordProblem::ReadsOrWritesPcl});
    if (IsReturning(word)) issues.push_back({address, ResetWordProblem::Returns});
    if (flow_ends) continue;
    if (IsGoto(word) || IsCall(word)) {
      const int low = word & 0x07FF;
      if (pclath_known && (((pclath & 0x18) << 8) | low) <= 3) {
        issues.push_back({address, ResetWordProblem::JumpsIntoResetWords});
      }
      if (IsGoto(word) && !may_be_skipped) flow_ends = true;
      continue;
    }
    // What the word does to W and PCLATH.
    const int top = word >> 12;
    const int op = word >> 8;
    const bool bit_op = op >= 0x10 && op <= 0x17;  // BCF, BSF
    const bool to_file = top == 0 && (word & 0x0080) != 0;
    if (file == kPclath && (to_file || bit_op)) {
      pclath_written = true;
      if ((word & 0x3F80) == 0x0080) {  // MOVWF PCLATH
        pclath = w;
        pclath_known = w_known;
      } else if ((word & 0x3F80) == 0x0180) {  // CLRF PCLATH
        pclath = 0;
        pclath_known = true;
      } else if (bit_op) {
        const int bit = (word >> 7) & 7;
        pclath = op >= 0x14 ? (pclath | (1 << bit)) : (pclath & ~(1 << bit));
      } else {
        pclath_known = false;
      }
    }
    if ((word & 0x3C00) == 0x3000) {
      w = word & 0xFF;  // MOVLW
      w_known = true;
    } else if (top == 3 || (top == 0 && file >= 0 && (word & 0x0080) == 0)) {
      w_known = false;  // another literal operation, or a byte operation into W
    }
  }
  if (!flow_ends && pclath_written) {
    issues.push_back({3, ResetWordProblem::FallsThroughAfterPclath});
  }
  return issues;
}

const char* OscillatorName(uint16_t config) {
  static const char* const kNames[4] = {"LP", "XT", "HS", "RC"};
  return kNames[config & 0x03];
}

std::vector<ConfigDifference> CompareConfigWord(uint16_t config) {
  struct Field {
    uint16_t mask;
    ConfigDifference difference;
  };
  static const Field kFields[] = {
      {0x0003, ConfigDifference::Oscillator},
      {0x0004, ConfigDifference::Watchdog},
      {0x0008, ConfigDifference::PowerUpTimer},
      {0x0040, ConfigDifference::BrownOutReset},
      {0x0080, ConfigDifference::LowVoltageProgramming},
      {0x3030, ConfigDifference::CodeProtection},
      {0x0100, ConfigDifference::EepromProtection},
      {0x0600, ConfigDifference::FlashWriteProtection},
      {0x0800, ConfigDifference::Debugger},
  };
  std::vector<ConfigDifference> differences;
  for (const Field& field : kFields) {
    if ((config & field.mask) != (kFirmwareConfigWord & field.mask))
      differences.push_back(field.difference);
  }
  return differences;
}

bool ProgramImageCheck::HasResetWords() const {
  return std::any_of(reset_words.begin(), reset_words.end(),
                     [](const std::optional<uint16_t>& w) { return w.has_value(); });
}

ProgramImageCheck CheckProgramImage(ProgramWordList& list, int32_t first_firmware_word) {
  ProgramImageCheck check;
  check.first_firmware_word = first_firmware_word;
  std::set<int32_t> area;
  std::set<int32_t> erased;
  std::set<int32_t> ids;
  std::set<int32_t> eeprom;
  uint16_t address = 0;
  uint16_t value = 0;
  list.Rewind();
  while (list.NextPair(address, value)) {
    if (address <= zavadec::kLastResetWord) {
      check.reset_words[address] = value;
    } else if (address >= first_firmware_word && address <= zavadec::kLastFirmwareWord) {
      if (address < zavadec::kFirstFirmwareWord && value == kErasedProgramWord) {
        erased.insert(address);
      } else {
        area.insert(address);
      }
    } else if (address >= kFirstIdWord && address <= kLastIdWord) {
      ids.insert(address);
    } else if (address == kConfigWord) {
      check.config = value;
    } else if (address >= kFirstHexEepromWord && address <= kLastHexEepromWord) {
      eeprom.insert(address);
    } else if (address > zavadec::kLastFirmwareWord) {
      ++check.other_words;
    }
  }
  list.Rewind();
  check.firmware_area.assign(area.begin(), area.end());
  for (int32_t address : area) erased.erase(address);
  check.erased_in_area = static_cast<int>(erased.size());
  check.id_words = static_cast<int>(ids.size());
  check.eeprom_bytes = static_cast<int>(eeprom.size());
  return check;
}

std::string DescribeAddresses(const std::vector<int32_t>& addresses) {
  std::string text;
  char part[32];
  for (size_t i = 0; i < addresses.size();) {
    size_t j = i;
    while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1) ++j;
    if (j == i) {
      std::snprintf(part, sizeof part, "0x%04X", static_cast<unsigned>(addresses[i]));
    } else {
      std::snprintf(part, sizeof part, "0x%04X-0x%04X", static_cast<unsigned>(addresses[i]),
                    static_cast<unsigned>(addresses[j]));
    }
    if (!text.empty()) text += ", ";
    text += part;
    i = j + 1;
  }
  return text;
}

}  // namespace quilmet
