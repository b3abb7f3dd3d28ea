#include "memory_image.h"

namespace brantok {

void MemoryImage::ClearImage() {
  for (ImageCell& cell : words_) cell = ImageCell{kErasedWord, false};
  config_ = ImageCell{kErasedWord, false};
  for (ImageCell& cell : eeprom_) cell = ImageCell{kErasedEeprom, false};
}

void MemoryImage::SetCell(uint16_t address, uint16_t value) {
  ImageCell* cell = MutableCell(address);
  if (cell == nullptr) return;
  cell->value = value;
  cell->present = true;
}

const ImageCell* MemoryImage::Cell(uint32_t address) const {
  return const_cast<MemoryImage*>(this)->MutableCell(address);
}

ImageCell* MemoryImage::MutableCell(uint32_t address) {
  if (address < kWordCells) return &words_[address];
  if (address == kConfigAddress) return &config_;
  if (address >= kEepromFirst && address < kEepromFirst + kEepromCells) {
    return &eeprom_[address - kEepromFirst];
  }
  return nullptr;
}

}  // namespace brantok
