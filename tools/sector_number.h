#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ferrox {

// A sector number as typed into a field: decimal digits only, nothing
// before or after them, no sign, no exponent, and small enough for 64 bits.
// Anything else gives nothing, so that "-1" or "1e3" can never become a
// huge or a truncated position.
std::optional<std::uint64_t> ParseSectorNumber(std::string_view text);

// a * b and a + b, or nothing when the result does not fit in 64 bits.
std::optional<std::uint64_t> CheckedMultiply(std::uint64_t a, std::uint64_t b);
std::optional<std::uint64_t> CheckedAdd(std::uint64_t a, std::uint64_t b);

}  // namespace ferrox
