#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ferrox {

// The lower bound of `key` in ascending `keys` (the first index whose key is
// not less than `key`), as std::lower_bound gives it. Inode numbers in use
// lie close to evenly between the smallest and the largest, so the search
// starts where `key` would stand if they were spread evenly and gallops from
// there: a dense table is found in a step or two, any other in at most about
// twice the steps of a binary search.
std::size_t SortedKeyLowerBound(std::span<const std::uint32_t> keys, std::uint32_t key);

}  // namespace ferrox
