#include "extfs/sorted_key_search.h"

#include <algorithm>

namespace ferrox {

std::size_t SortedKeyLowerBound(std::span<const std::uint32_t> keys, std::uint32_t key) {
  const std::size_t n = keys.size();
  if (n == 0 || key <= keys.front()) return 0;
  if (key > keys.back()) return n;
  // Here keys.front() < key <= keys.back(), so the answer lies in [1, n).
  const std::uint64_t span = static_cast<std::uint64_t>(keys.back()) - keys.front();
  const std::uint64_t offset = static_cast<std::uint64_t>(key) - keys.front();
  std::size_t guess = static_cast<std::size_t>(offset * (n - 1) / span);
  guess = std::clamp<std::size_t>(guess, 1, n - 1);
  // Find a range [low, high] with keys[low - 1] < key <= keys[high].
  std::size_t low = guess;
  std::size_t high = guess;
  std::size_t step = 1;
  if (keys[guess] < key) {
    // keys[n - 1] >= key holds, so the gallop ends inside the span.
    while (true) {
      low = high + 1;
      high = std::min(n - 1, high + step);
      if (keys[high] >= key) break;
      step *= 2;
    }
  } else {
    // keys[0] < key holds, so the gallop ends at index 1 at the latest.
    while (low > 1 && keys[low - 1] >= key) {
      high = low - 1;
      low = low > step ? low - step : 1;
      if (keys[low - 1] < key) break;
      step *= 2;
    }
  }
  const auto first = keys.begin() + static_cast<std::ptrdiff_t>(low);
  const auto last = keys.begin() + static_cast<std::ptrdiff_t>(high) + 1;
  return static_cast<std::size_t>(std::lower_bound(first, last, key) - keys.begin());
}

}  // namespace ferrox
