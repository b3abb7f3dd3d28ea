#include "images/program_word_list.h"

namespace quilmet {

ProgramWordList::ProgramWordList() : slots_(new uint16_t[kSlots]()) {}

void ProgramWordList::Clear() {
  slot_count_ = 0;
  read_position_ = 0;
}

void ProgramWordList::AppendPair(uint16_t address, uint16_t value) {
  if (slot_count_ >= kSlots - 1) return;
  slots_[slot_count_] = address;
  slots_[slot_count_ + 1] = value;
  slot_count_ += 2;
}

void ProgramWordList::Rewind() {
  read_position_ = 0;
}

bool ProgramWordList::NextPair(uint16_t& address, uint16_t& value) {
  if (read_position_ + 1 >= slot_count_) return false;
  address = slots_[read_position_];
  value = slots_[read_position_ + 1];
  read_position_ += 2;
  return true;
}

}  // namespace quilmet
