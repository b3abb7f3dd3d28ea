// brantok's HEX reader: the input as one line (LoadHexLine), as a whole text
// (LoadHexText) and as a file (LoadHexFile). The line is handed over in a
// buffer of exactly its length, so any read past its end trips ASan.
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz_input_file.h"
#include "hex_reader.h"
#include "memory_image.h"

namespace {

// The checks below walk every cell; their own branches are of no interest to
// the fuzzer, so they are left out of its coverage.
#define NOT_COVERED __attribute__((no_sanitize("coverage")))

using brantok::ImageCell;
using brantok::MemoryImage;

// Above every word address a record can name (0xFFFF / 2 plus 127 words).
constexpr uint32_t kAddressSpan = 0x8100;

NOT_COVERED bool CellIsReal(uint32_t address) {
  return address < MemoryImage::kWordCells || address == MemoryImage::kConfigAddress ||
         (address >= MemoryImage::kEepromFirst &&
          address < MemoryImage::kEepromFirst + MemoryImage::kEepromCells);
}

// The real cells' word addresses, in order.
const std::vector<uint16_t>& RealAddresses() {
  static const std::vector<uint16_t> addresses = [] {
    std::vector<uint16_t> list;
    for (uint32_t address = 0; address < kAddressSpan; ++address) {
      if (CellIsReal(address)) list.push_back(static_cast<uint16_t>(address));
    }
    return list;
  }();
  return addresses;
}

NOT_COVERED bool SameCell(const ImageCell& a, const ImageCell& b) {
  return a.value == b.value && a.present == b.present;
}

NOT_COVERED bool SameImage(const MemoryImage& a, const MemoryImage& b) {
  for (int32_t i = 0; i < MemoryImage::kWordCells; ++i) {
    if (!SameCell(a.Word(i), b.Word(i))) return false;
  }
  for (int32_t i = 0; i < MemoryImage::kEepromCells; ++i) {
    if (!SameCell(a.Eeprom(i), b.Eeprom(i))) return false;
  }
  return SameCell(a.Config(), b.Config());
}

// Cells exist exactly at the chip's addresses (checked once: the layout is
// fixed); absent ones keep the erased value.
NOT_COVERED void CheckShape(const MemoryImage& image) {
  static const bool layout_checked = [&image] {
    for (uint32_t address = 0; address < kAddressSpan; ++address) {
      if ((image.Cell(address) != nullptr) != CellIsReal(address)) __builtin_trap();
    }
    return true;
  }();
  (void)layout_checked;
  for (uint16_t address : RealAddresses()) {
    const ImageCell& cell = *image.Cell(address);
    if (cell.present) continue;
    const uint16_t erased = address >= MemoryImage::kEepromFirst ? MemoryImage::kErasedEeprom
                                                                 : MemoryImage::kErasedWord;
    if (cell.value != erased) __builtin_trap();
  }
}

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One accepted line against a fresh image: a data record under upper address 0
// writes only inside [address / 2, address / 2 + count / 2); nothing else
// writes a cell.
NOT_COVERED void CheckOneLine(std::string_view line) {
  static const MemoryImage fresh;
  static MemoryImage image;
  image = fresh;
  brantok::HexReadState state;
  const bool ok = brantok::LoadHexLine(image, line, state);
  if (!ok) {
    if (!SameImage(image, fresh)) __builtin_trap();  // a rejected line writes nothing
    return;
  }
  if (line.size() < 11 || line[0] != ':') __builtin_trap();
  const bool data = line[7] == '0' && line[8] == '0';
  uint32_t first = 0, end = 0;
  if (data) {
    const uint32_t count = static_cast<uint32_t>(Digit(line[1]) * 16 + Digit(line[2]));
    uint32_t address = 0;
    for (int i = 3; i < 7; ++i) address = address * 16 + static_cast<uint32_t>(Digit(line[i]));
    first = address / 2;
    end = first + count / 2;
  }
  for (uint16_t address : RealAddresses()) {
    if (SameCell(*image.Cell(address), *fresh.Cell(address))) continue;
    if (!data || address < first || address >= end) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzing::InputFile file("brantok_hex");
  static MemoryImage from_text;
  static MemoryImage from_file;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  CheckOneLine(text);

  const bool text_ok = brantok::LoadHexText(from_text, text);
  CheckShape(from_text);
  // Without a record start nothing can be stored.
  if (std::memchr(data, ':', size) == nullptr) {
    for (uint16_t address : RealAddresses()) {
      if (from_text.Cell(address)->present) __builtin_trap();
    }
  }

  // The file path reads the same characters and must come to the same image.
  const bool file_ok = brantok::LoadHexFile(from_file, file.Fill(data, size));
  if (file_ok != text_ok || !SameImage(from_text, from_file)) __builtin_trap();
  return 0;
}
