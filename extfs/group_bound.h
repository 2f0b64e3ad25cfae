#pragma once

#include <cstdint>

#include "extfs/group_layout.h"

namespace ferrox {

// How many of the groups a layout claims (layout.groupCount) the device,
// of `deviceBlocks` blocks, can hold: those whose first block lies on it
// and, with flex_bg, the rest of the last one's flex group, whose tables
// lie packed in the flex group's first group; never more groups past the
// device's end than the device has room for tables of `tableBlocks`
// blocks each. At least group 0, which holds the superblock read. The
// groups beyond are unreadable as a whole: a damaged block count claims
// them, and decoding each of them would cost time for nothing.
std::uint64_t GroupsOnDevice(const GroupLayout& layout, std::uint64_t deviceBlocks, std::uint64_t tableBlocks);

}  // namespace ferrox
