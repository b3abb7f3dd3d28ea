// brantok's picture of the chip, indexed by PIC word address: program memory
// and ID locations (0..8195), the configuration word (8199) and the data
// EEPROM (8448..8703). Only cells that a HEX record supplied are present.
#pragma once

#include <cstdint>

namespace brantok {

struct ImageCell {
  uint16_t value = 0;    // as the file gave it, not masked to 14 bits
  bool present = false;  // supplied by the file
};

class MemoryImage {
 public:
  static constexpr uint16_t kWordCells = 8196;  // program memory and ID locations
  static constexpr uint16_t kIdFirst = 8192;
  static constexpr uint16_t kIdCount = 4;
  static constexpr uint16_t kConfigAddress = 8199;
  static constexpr uint16_t kEepromFirst = 8448;
  static constexpr uint16_t kEepromCells = 256;
  static constexpr uint16_t kErasedWord = 0x3FFF;
  static constexpr uint16_t kErasedEeprom = 0x00FF;

  MemoryImage() { ClearImage(); }

  // Every cell to its erased value, absent.
  void ClearImage();
  // Stores value at a word address that has a cell; other addresses are ignored.
  void SetCell(uint16_t address, uint16_t value);

  // The cell of a word address, or nullptr where the image has none.
  const ImageCell* Cell(uint32_t address) const;
  // Direct access for the programming loops (index within its part).
  const ImageCell& Word(int32_t address) const { return words_[address]; }
  const ImageCell& Config() const { return config_; }
  const ImageCell& Eeprom(int32_t index) const { return eeprom_[index]; }

 private:
  ImageCell* MutableCell(uint32_t address);

  ImageCell words_[kWordCells];
  ImageCell config_;
  ImageCell eeprom_[kEepromCells];
};

}  // namespace brantok
