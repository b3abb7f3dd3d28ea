// Intel HEX (INHX32) writer for chip contents read back through the bootloader.
//
// Layout, as the PIC toolchains write it: program word w at byte address 2 * w
// (low byte first), data-EEPROM byte n at byte address 0x4200 + 2 * n (the byte,
// then 0x00). Upper-case digits, CR LF line ends, at most 16 data bytes per
// record, records aligned to 16-byte boundaries; a type-04 record opens the file
// and comes again only where the upper address changes; ":00000001FF" ends it.
// Both HEX readers of the toolkit load such a file back (lines of 43 characters,
// record types 00, 01 and 04 only).
#pragma once

#include <cstdint>
#include <string>

namespace quilmet {

// Byte address of data-EEPROM byte 0 in a HEX file.
constexpr uint32_t kHexEepromBase = 0x4200;

// The HEX text for the (LoaderAddress, value) pairs of a data file, as the data
// read job writes them: program words and EEPROM bytes of the address map
// (address_map.h); pairs at other addresses are left out, and a later pair for the same
// address replaces an earlier one. With `skip_blank`, erased words (0x3FFF) and
// bytes (0xFF) are left out too.
std::string FormatHexFile(const uint32_t* elements, uint32_t pair_count, bool skip_blank);

// Writes `text` to `path` (created or emptied); true when all of it was written
// and the file closed. When that fails, a plain file at `path` is removed.
bool WriteTextFile(const char* path, const std::string& text);

}  // namespace quilmet
