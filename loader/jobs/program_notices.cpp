#include "jobs/program_notices.h"

#include <cstdio>

#include "images/address_map.h"

namespace quilmet {
namespace {

std::string Hex4(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

const char* ProblemText(ResetWordProblem problem) {
  switch (problem) {
    case ResetWordProblem::ReadsOrWritesPcl:
      return "čte nebo zapisuje PCL (vypočtený skok), který v úschově zavaděče neukazuje na "
             "adresy 0–3";
    case ResetWordProblem::Returns:
      return "RETURN, RETLW nebo RETFIE: ze slov 0–3 se není kam vrátit";
    case ResetWordProblem::JumpsIntoResetWords:
      return "skok (GOTO nebo CALL) na adresu 0–3 by vedl do skoku zavaděče";
    case ResetWordProblem::FallsThroughAfterPclath:
      return "zapisuje PCLATH a pokračuje za slovo 3 (PCLATH pak neplatí pro adresu 4)";
  }
  return "";
}

const char* DifferenceText(ConfigDifference difference) {
  switch (difference) {
    case ConfigDifference::Oscillator:
      return "oscilátor: čip zůstává na HS; program počítající s jiným oscilátorem nemusí "
             "rozběhnout krystal nebo RC člen, nebo poběží s jiným časováním";
    case ConfigDifference::Watchdog:
      return "watchdog: v čipu zůstává vypnutý, program nebude resetován watchdogem";
    case ConfigDifference::PowerUpTimer:
      return "power-up timer: v čipu zůstává zapnutý, program se po zapnutí napájení rozbíhá "
             "o 72 ms později";
    case ConfigDifference::BrownOutReset:
      return "brown-out reset: v čipu zůstává zapnutý, při poklesu napájení pod asi 4 V se čip "
             "resetuje";
    case ConfigDifference::LowVoltageProgramming:
      return "nízkonapěťové programování: v čipu zůstává vypnuté, RB3 je obyčejný vývod";
    case ConfigDifference::CodeProtection:
      return "ochrana kódu: v čipu zůstává vypnutá, paměť programu lze přečíst";
    case ConfigDifference::EepromProtection:
      return "ochrana EEPROM: v čipu zůstává vypnutá, EEPROM lze přečíst";
    case ConfigDifference::FlashWriteProtection:
      return "ochrana zápisu do flash: v čipu zůstává zápis povolen (zavaděč jej potřebuje)";
    case ConfigDifference::Debugger:
      return "ladicí režim: v čipu zůstává vypnutý, RB6 a RB7 jsou obyčejné vývody";
  }
  return "";
}

// Where the bootloader's area from `first` lies and who writes it. From
// version 3 on our firmware's area starts lower than any other's.
std::string AreaText(int32_t first) {
  const bool lower = first < zavadec::kFirstFirmwareWord;
  return "leží v oblasti zavaděče (" + Hex4(static_cast<unsigned>(first)) + "–0x1FFF), kam " +
         (lower ? "tento" : "žádný") + " zavaděč nezapisuje";
}

}  // namespace

std::string RefusalText(const ProgramImageCheck& check, bool reset_slot) {
  std::string text;
  if (!check.firmware_area.empty()) {
    const unsigned first = static_cast<unsigned>(check.first_firmware_word);
    text += "Slova na adresách " + DescribeAddresses(check.firmware_area) + " " +
            AreaText(check.first_firmware_word) +
            ". Přeložte program tak, aby končil pod adresou " + Hex4(first) +
            " (omezte v linkeru paměť programu na 0x0000–" + Hex4(first - 1) + ").\n";
  }
  if (reset_slot) {
    const std::vector<ResetWordIssue> issues = CheckResetWords(check.reset_words);
    for (const ResetWordIssue& issue : issues) {
      text += "Slovo " + Hex4(static_cast<unsigned>(issue.address)) + ": " +
              ProblemText(issue.problem) + ".\n";
    }
    if (!issues.empty()) {
      text +=
          "Slova 0–3 spouští zavaděč ze své úschovy: dejte na ně jen skok na začátek programu "
          "(GOTO, případně s nastavením PCLATH) a tabulky a výpočty umístěte za adresu 4.\n";
    }
  }
  if (text.empty()) return text;
  return "Soubor HEX nebyl zapsán, do čipu nebylo nic odesláno.\n" + text;
}

std::string LeftOutText(const ProgramImageCheck& check, bool eeprom_written, bool recognised) {
  std::string text;
  if (!eeprom_written && check.eeprom_bytes > 0) {
    text += "- " + std::to_string(check.eeprom_bytes) +
            " bajtů EEPROM: zapíše je quilmet-cli -w SOUBOR.hex PORT, nebo je uložte do "
            "datového souboru a zapište tlačítkem „zapsat DATA“ (adresy 0x1E00–0x1EFF).\n";
  }
  if (check.erased_in_area > 0) {
    text += "- " + std::to_string(check.erased_in_area) + " vymazaných slov (0x3FFF) v " +
            Hex4(static_cast<unsigned>(check.first_firmware_word)) + "–" +
            Hex4(zavadec::kFirstFirmwareWord - 1) +
            ": leží v oblasti zavaděče, jehož kód tam zůstává.\n";
  }
  const bool config = check.config.has_value();
  if (config || check.id_words > 0) {
    text += "- ";
    if (config) text += "konfigurační slovo";
    if (config && check.id_words > 0) text += " a ";
    if (check.id_words > 0) text += std::to_string(check.id_words) + " slova ID";
    text += ": žádný zavaděč je nezapíše, jen programátor ICSP (brantok).\n";
  }
  if (config && recognised) {
    const std::vector<ConfigDifference> differences = CompareConfigWord(*check.config);
    if (!differences.empty()) {
      text += "Konfigurační slovo souboru (" + Hex4(*check.config) + ", oscilátor " +
              OscillatorName(*check.config) + ") se liší od slova čipu se zavaděčem (" +
              Hex4(kFirmwareConfigWord) + ", oscilátor HS), které zůstává:\n";
      for (ConfigDifference difference : differences) {
        text += "- " + std::string(DifferenceText(difference)) + ".\n";
      }
    }
  }
  if (text.empty()) return text;
  return "Zápis programu nezapsal ze souboru HEX:\n" + text;
}

std::string FirmwareAreaLeftOutText(const std::vector<int32_t>& addresses,
                                    int32_t first_firmware_word) {
  return "Zápis dat nezapsal slova na adresách " + DescribeAddresses(addresses) + ": " +
         AreaText(first_firmware_word) + ".\n";
}

}  // namespace quilmet
