/*
 * Turns decimal text into a 64-bit number digit by digit; both steps for each digit go through the
 * checked helpers, so a value that is too large gives nothing instead of wrapping.
 */
#include "tools/sector_number.h"

#include <limits>

namespace ferrox {

std::optional<std::uint64_t> ParseSectorNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto times10 = CheckedMultiply(value, 10);
    if (!times10) return std::nullopt;
    const auto next = CheckedAdd(*times10, static_cast<std::uint64_t>(c - '0'));
    if (!next) return std::nullopt;
    value = *next;
  }
  return value;
}

std::optional<std::uint64_t> CheckedMultiply(std::uint64_t a, std::uint64_t b) {
  // Dividing the limit avoids the very overflow being tested for, and a != 0 comes first to keep
  // the division defined.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::nullopt;
  return a * b;
}

std::optional<std::uint64_t> CheckedAdd(std::uint64_t a, std::uint64_t b) {
  if (b > std::numeric_limits<std::uint64_t>::max() - a) return std::nullopt;
  return a + b;
}

}  // namespace ferrox
