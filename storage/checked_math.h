#pragma once

#include <cstdint>
#include <limits>

namespace ferrox {

// Sums and products of numbers taken from disk, which may be anything. The
// checked forms store the result and say true only when it fits; the
// saturating forms hold at the top of the range instead of wrapping, so a
// damaged value never turns into a small wrong one.

template <typename T>
[[nodiscard]] constexpr bool CheckedAdd(T a, T b, T* out) {
  T sum{};
  if (__builtin_add_overflow(a, b, &sum)) return false;
  *out = sum;
  return true;
}

template <typename T>
[[nodiscard]] constexpr bool CheckedMul(T a, T b, T* out) {
  T product{};
  if (__builtin_mul_overflow(a, b, &product)) return false;
  *out = product;
  return true;
}

template <typename T>
constexpr T SaturatingAdd(T a, T b) {
  T sum{};
  return CheckedAdd(a, b, &sum) ? sum : std::numeric_limits<T>::max();
}

template <typename T>
constexpr T SaturatingMul(T a, T b) {
  T product{};
  return CheckedMul(a, b, &product) ? product : std::numeric_limits<T>::max();
}

// ⌈a ÷ b⌉ for b > 0, without the a + b − 1 that can wrap.
constexpr std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace ferrox
