#include "ui/range_rules.h"

namespace quilmet {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> ParseIntegerText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i >= text.size()) return std::nullopt;

  // Accumulated in 64 bits; both limits are checked after each digit.
  int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        hex ? HexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * (hex ? 16 : 10) + digit;
    if (hex && magnitude > 0xFFFFFFFFLL) return std::nullopt;
    if (!hex && magnitude > 2147483648LL) return std::nullopt;
  }

  if (hex) {
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    const uint32_t signed_bits = negative ? 0u - bits : bits;
    return static_cast<int32_t>(signed_bits);
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  if (magnitude > 2147483647LL) return std::nullopt;
  return static_cast<int32_t>(magnitude);
}

std::optional<int32_t> AcceptRangeFrom(std::string_view text, int32_t range_to) {
  const std::optional<int32_t> value = ParseIntegerText(text);
  if (!value || *value < 0 || *value > range_to) return std::nullopt;
  return value;
}

std::optional<int32_t> AcceptRangeTo(std::string_view text, int32_t range_from) {
  const std::optional<int32_t> value = ParseIntegerText(text);
  if (!value || *value < range_from || *value > kHighestTypedRangeTo) return std::nullopt;
  return value;
}

}  // namespace quilmet
