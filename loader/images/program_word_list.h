// The words of a HEX file in file order: (word address, word value) pairs.
#pragma once

#include <cstdint>
#include <memory>

namespace quilmet {

class ProgramWordList {
 public:
  static constexpr int32_t kSlots = 131072;  // room for 65536 pairs

  ProgramWordList();
  void Clear();
  // Drops the pair silently when the list is full.
  void AppendPair(uint16_t address, uint16_t value);
  void Rewind();
  bool NextPair(uint16_t& address, uint16_t& value);
  // Twice the number of pairs.
  int32_t SlotCount() const { return slot_count_; }

 private:
  std::unique_ptr<uint16_t[]> slots_;
  int32_t slot_count_ = 0;
  int32_t read_position_ = 0;
};

}  // namespace quilmet
