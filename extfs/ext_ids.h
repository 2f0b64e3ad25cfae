#pragma once

#include <cstdint>

#include "storage/strong_id.h"

namespace ferrox {

struct BlockTag {};
struct InodeTag {};
struct GroupTag {};

// A block of an EXT file system, counted from the volume's first byte.
using BlockNumber = StrongId<BlockTag, std::uint64_t>;
// An inode number; inode 1 is the first slot of group 0's table.
using InodeNumber = StrongId<InodeTag, std::uint32_t>;
// A block group, counted from 0.
using GroupNumber = StrongId<GroupTag, std::uint32_t>;

}  // namespace ferrox
