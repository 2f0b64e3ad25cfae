/*
 * Suggests a known name for a mistyped one by comparing edit distances, and joins names into a
 * list of limited length for messages.
 */
#include "cli/nearest_name.h"

#include <algorithm>

namespace ferrox::cli {
namespace {

// Edits between two words, a swap of neighbours counting as one (the
// slip a fast typist makes most).
std::size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j] holds the edits between the first i characters of `a` and the first j of `b`; the
  // first row and column are pure insertions or deletions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // "sacn" against "scan" costs 1 through this step, not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string NearestName(std::string_view typed, const std::vector<std::string>& candidates) {
  // Up to five characters allow one edit, six allow two.
  const std::size_t allowed = std::max<std::size_t>(1, typed.size() / 3);
  std::string best;
  std::size_t bestDistance = allowed + 1;
  for (const auto& candidate : candidates) {
    const std::size_t distance = EditDistance(typed, candidate);
    // Strictly less, so the earliest of equally near candidates wins.
    if (distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  return best;
}

std::string JoinNames(const std::vector<std::string>& names, std::size_t limit) {
  std::string text;
  const std::size_t shown = std::min(limit, names.size());
  for (std::size_t i = 0; i < shown; ++i) {
    if (i) text += ", ";
    text += names[i];
  }
  // With 25 names and a limit of 20 this adds "(5 more)".
  if (names.size() > shown) text += ", … (" + std::to_string(names.size() - shown) + " more)";
  return text;
}

}  // namespace ferrox::cli
