#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extfs/ext_ids.h"
#include "volumes/ext_layout.h"

namespace ferrox {

class ExtFileSystem;

// One extent of an extent-mapped inode. `logicalBlock` is where its data
// sits in the file; an unwritten (preallocated) extent reads as zeros.
struct Extent {
  std::uint64_t start = 0;  // first file-system block (48 bits on disk)
  std::uint32_t logicalBlock = 0;
  std::uint16_t length = 0;  // blocks
  std::uint8_t unwritten = 0;
};

// A tree deeper than EXT ever builds is damage.
inline constexpr std::uint16_t kMaxExtentDepth = 5;

// Decodes a 12-byte leaf entry.
Extent DecodeExtentLeaf(std::span<const std::uint8_t> entry);

// Appends the extents of the tree block `child` of `fs` and of its
// descendants, as the live walk (extent_walk.h) reads them: the block's
// header depth must be `expectedDepth`. False only when the target is
// absent. `damagedBlocks`, when given, counts the blocks of the walk that
// could not be read or were no valid tree block.
bool WalkExtentBlock(ExtFileSystem& fs, BlockNumber child, std::uint16_t expectedDepth, std::vector<Extent>* target,
                     std::uint32_t* damagedBlocks = nullptr);

}  // namespace ferrox
