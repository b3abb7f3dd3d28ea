// The window's messages about a file's words that a write cannot put into the
// chip (Czech, UTF-8): the refusal of a HEX file before anything is sent, the
// note after a program write about what was left out, and the note after a
// data write about words in the firmware's area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images/program_image_check.h"

namespace quilmet {

// Why the file is refused, naming the addresses and what to change; empty when
// it may be written. `reset_slot`: our firmware's slot takes words 0-3, so
// their code is checked too.
std::string RefusalText(const ProgramImageCheck& check, bool reset_slot);

// What the file holds that the write did not send (EEPROM records unless
// `eeprom_written`, ID locations, the configuration word, and how the file's
// configuration word differs from our firmware's when `recognised`), and how
// to write it; empty when nothing was left out.
std::string LeftOutText(const ProgramImageCheck& check, bool eeprom_written, bool recognised);

// The data file's program words `addresses` (ascending) that the data write
// did not send, because they lie in the bootloader's area from
// `first_firmware_word` on.
std::string FirmwareAreaLeftOutText(const std::vector<int32_t>& addresses,
                                    int32_t first_firmware_word);

}  // namespace quilmet
