#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ferrox::cli {

// The candidate closest to `typed` by edit distance, when it is close
// enough to be a slip of the keyboard (at most a third of its length, and
// at least one edit, away); "" when none is.
std::string NearestName(std::string_view typed, const std::vector<std::string>& candidates);

// "a, b, c" — at most `limit` names, then ", … (N more)".
std::string JoinNames(const std::vector<std::string>& names, std::size_t limit = 20);

}  // namespace ferrox::cli
