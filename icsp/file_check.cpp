#include "file_check.h"

#include <cstdio>

namespace brantok {

namespace {

constexpr uint16_t kWordBits = 0x3FFF;
constexpr uint16_t kHighBits = 0xC000;  // bits 14 and 15 of a file's word

std::string Range(uint32_t first, uint32_t last, int digits) {
  if (first == last) return HexNumber(first, digits);
  return HexNumber(first, digits) + "-" + HexNumber(last, digits);
}

// Present cells from first to end (exclusive) of one part of the image.
struct PresentRun {
  uint32_t count = 0, first = 0, last = 0;
};
template <typename CellAt>
PresentRun Present(int32_t first, int32_t end, CellAt cell_at) {
  PresentRun run;
  for (int32_t a = first; a < end; ++a) {
    if (!cell_at(a).present) continue;
    if (run.count++ == 0) run.first = static_cast<uint32_t>(a);
    run.last = static_cast<uint32_t>(a);
  }
  return run;
}

// A file's high bits of 11 on a configuration or ID word are the fill with
// ones that some compilers write (XC8); other values are no 14-bit word.
bool Wide(uint16_t value, bool fill_allowed) {
  const uint16_t high = value & kHighBits;
  return high != 0 && !(fill_allowed && high == kHighBits);
}

std::string Bits(int pair) {
  return std::string(1, static_cast<char>('0' + ((pair >> 1) & 1))) +
         static_cast<char>('0' + (pair & 1));
}

// The older parts want the same CP1:CP0 in bits 13:12 and 5:4; on the A
// parts bits 12, 5 and 4 are unimplemented and bit 13 alone is CP. A word
// whose pairs differ is no older part's; a word with equal pairs of partial
// protection (01, 10) is no A part's.
void CheckConfiguration(uint16_t config, ChipFamily family, std::vector<Finding>& out) {
  const int high = (config >> 12) & 3;
  const int low = (config >> 4) & 3;
  const std::string word = HexNumber(config & kWordBits, 4);
  if (family == ChipFamily::kPic16f87x && high != low) {
    out.push_back({FindingKind::kForeignConfig,
                   {"Konfiguracni slovo " + word + " je zrejme pro PIC16F87xA: zde jsou bity",
                    "13:12 a 5:4 ochrana kodu, musi byt shodne (jsou " + Bits(high) + " a " +
                        Bits(low) + "): zapnula by se."}});
  }
  if (family == ChipFamily::kPic16f87xA && high == low && (high == 1 || high == 2)) {
    out.push_back({FindingKind::kForeignConfig,
                   {"Konfiguracni slovo " + word + " je zrejme pro PIC16F870-877 (castecna",
                    "ochrana kodu " + Bits(high) + "): zde bity 12 a 5:4 nejsou a bit 13 " +
                        (high == 2 ? "ochranu vypne." : "chrani celou pamet.")}});
  }
}

}  // namespace

std::string HexNumber(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string FindingText(const Finding& finding) {
  std::string text;
  for (const std::string& line : finding.lines) text += (text.empty() ? "" : " ") + line;
  return text;
}

std::vector<Finding> FileProblems(const MemoryImage& image, const HexReadState& facts,
                                  const ChipSizes& sizes, bool known) {
  std::vector<Finding> out;
  const PresentRun words =
      Present(sizes.ProgramSize, MemoryImage::kIdFirst, [&](int32_t a) { return image.Word(a); });
  if (words.count > 0) {
    out.push_back({FindingKind::kBeyondProgram,
                   {"Slova programu " + Range(words.first, words.last, 4) + " (" +
                        std::to_string(words.count) + ") lezi za koncem pameti programu",
                    "tohoto mikroradice (" + std::to_string(sizes.ProgramSize) + " slov, 0x0000-" +
                        HexNumber(static_cast<uint32_t>(sizes.ProgramSize - 1), 4) + ")."}});
  }
  const PresentRun bytes = Present(sizes.EepromSize, MemoryImage::kEepromCells,
                                   [&](int32_t n) { return image.Eeprom(n); });
  if (bytes.count > 0) {
    out.push_back(
        {FindingKind::kBeyondEeprom,
         {"Bajty EEPROM " +
              Range(MemoryImage::kEepromFirst + bytes.first, MemoryImage::kEepromFirst + bytes.last,
                    4) +
              " (" + std::to_string(bytes.count) + ") lezi za koncem EEPROM",
          "tohoto mikroradice (" + std::to_string(sizes.EepromSize) + " bajtu, 0x2100-" +
              HexNumber(static_cast<uint32_t>(MemoryImage::kEepromFirst + sizes.EepromSize - 1),
                        4) +
              ")."}});
  }
  if (facts.outside_words > 0) {
    out.push_back(
        {FindingKind::kOutsideChip,
         {"Slova na adresach " + Range(facts.first_outside, facts.last_outside, 4) + " (" +
              std::to_string(facts.outside_words) + ") lezi mimo pamet mikroradice",
          "(program, ID 0x2000-0x2003, konfigurace 0x2007, EEPROM 0x2100-0x21FF)."}});
  }
  uint32_t wide = 0, first_wide = 0;
  uint16_t first_value = 0;
  for (int32_t a = 0; a < MemoryImage::kWordCells; ++a) {
    const ImageCell& cell = image.Word(a);
    if (!cell.present || !Wide(cell.value, a >= MemoryImage::kIdFirst)) continue;
    if (wide++ == 0) {
      first_wide = static_cast<uint32_t>(a);
      first_value = cell.value;
    }
  }
  const ImageCell& config = image.Config();
  if (config.present && Wide(config.value, true) && wide++ == 0) {
    first_wide = MemoryImage::kConfigAddress;
    first_value = config.value;
  }
  if (wide > 0) {
    out.push_back(
        {FindingKind::kWideWord,
         {"Slovo na adrese " + HexNumber(first_wide, 4) + " je " + HexNumber(first_value, 4) +
              ": ma bity nad 14 (takovych slov " + std::to_string(wide) + ").",
          "Soubor je pro mikroradic s 16bitovymi slovy (napr. PIC18)."}});
  }
  if (facts.above_64k_words > 0) {
    out.push_back(
        {FindingKind::kAbove64K,
         {"Soubor ma data nad 64K (" + std::to_string(facts.above_64k_words) +
              " slov, prvni na bajtove adrese " + HexNumber(facts.first_above_64k, 6) + ").",
          "Takove adresy ma jiny mikroradic (napr. PIC18); sem by se nezapsala."}});
  }
  if (known && config.present) CheckConfiguration(config.value, sizes.family, out);
  if (!facts.ended) {
    out.push_back({FindingKind::kNoEndRecord,
                   {"Soubor nema koncovy zaznam (:00000001FF): je zrejme neuplny."}});
  }
  return out;
}

bool FileHasTopBlock(const MemoryImage& image, const ChipSizes& sizes) {
  const int32_t first = TopBlockFirst(sizes);
  if (first < 0) return false;
  return Present(first, sizes.ProgramSize, [&](int32_t a) { return image.Word(a); }).count > 0;
}

std::vector<Finding> EraseLosses(const MemoryImage& image, const ChipSizes& sizes,
                                 const ChipBeforeErase& chip) {
  std::vector<Finding> out;
  if (!image.Config().present) {
    out.push_back({FindingKind::kNoConfiguration,
                   {"Soubor nema konfiguracni slovo: zustane vymazane 0x3FFF, tj. RC oscilator,",
                    "watchdog zapnuty, nizkonapetove programovani zapnute (z RB3 se stane PGM)."}});
  }
  if (chip.top_block_used && !FileHasTopBlock(image, sizes)) {
    const std::string block = Range(static_cast<uint32_t>(TopBlockFirst(sizes)),
                                    static_cast<uint32_t>(sizes.ProgramSize - 1), 4);
    if (chip.signature) {
      out.push_back(
          {FindingKind::kBootloader,
           {"Mikroradic obsahuje zavadec ZAVADEC (znacka na " +
                HexNumber(static_cast<uint32_t>(TopBlockFirst(sizes) + kSignatureOffset), 4) +
                "), soubor zadny",
            "(v " + block + " nema nic): vymazanim se zavadec ztrati."}});
    } else {
      out.push_back({FindingKind::kBootloader,
                     {"Mikroradic ma v hornim bloku " + block + " program (od " +
                          HexNumber(chip.first_top_word, 4) + "), nejspis",
                      "zavadec; soubor tam nema nic: vymazanim se ztrati."}});
    }
  }
  if (chip.code_protected || chip.eeprom_protected) {
    std::string what = chip.code_protected ? "pamet programu" : "";
    if (chip.eeprom_protected) what += what.empty() ? "EEPROM" : " a EEPROM";
    out.push_back(
        {FindingKind::kCodeProtected,
         {"Mikroradic je chraneny (konfigurace " + HexNumber(chip.config, 4) + ": " + what + "):",
          "vymaze se cely a jeho obsah nelze predem precist ani zachovat."}});
  }
  return out;
}

}  // namespace brantok
