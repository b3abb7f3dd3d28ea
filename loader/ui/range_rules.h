// The read range fields "od" and "do": text to integer as the user types it, and
// the rules that accept or refuse a new value when a field is left.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "images/address_map.h"

namespace quilmet {

// The last LoaderAddress a typed "do" may name (the last EEPROM byte).
constexpr int32_t kHighestTypedRangeTo = kLastEepromCell;

// Integer text as the desktop platform's conversion reads it: leading blanks, an
// optional sign, then decimal digits, or hexadecimal digits after '$' or 0x/0X.
// Anything else (trailing characters, no digits, a decimal value outside 32
// bits, more than eight hex digits of value) is not an integer. Hex values wrap
// to 32 bits as the platform's does ($FFFFFFFF is -1).
std::optional<int32_t> ParseIntegerText(std::string_view text);

// Range rule of the "od" field: the new RangeFrom, or nothing when the text is
// refused (not an integer, negative, or above `range_to`).
std::optional<int32_t> AcceptRangeFrom(std::string_view text, int32_t range_to);

// Range rule of the "do" field: the new RangeTo, or nothing when refused (not an
// integer, below `range_from`, or above kHighestTypedRangeTo).
std::optional<int32_t> AcceptRangeTo(std::string_view text, int32_t range_from);

}  // namespace quilmet
