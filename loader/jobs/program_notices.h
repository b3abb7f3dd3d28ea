// The window's messages about a HEX file's words that a program write cannot
// put into the chip (Czech, UTF-8): the refusal before anything is sent, and
// the note after the job about what was left out.
#pragma once

#include <string>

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

}  // namespace quilmet
