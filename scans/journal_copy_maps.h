#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "extfs/block_reader.h"
#include "extfs/extent_tree.h"

namespace ferrox {

class ExtVolume;

// Reads the map of an inode taken from a journal copy: the extent tree
// below its root or the indirect chains of its block map, by the one walk
// of each (extent_walk.h, block_map_walk.h). Each tree block is read
// through the reader, which gives the journal's copy of that block from at
// or before the inode copy where there is one, else the block as it is on
// disk.
using TreeBlockReader = BlockReader;

// How much a scan may read: at most `perInode` tree blocks for one inode
// copy, and `scanLeft` for the whole scan (shared, counted down).
struct TreeReadBudget {
  std::uint64_t perInode = 0;
  std::uint64_t* scanLeft = nullptr;
};

struct CopyMap {
  std::vector<Extent> extents;  // the file's data, in file order
  bool cutShort = false;        // a budget ended the walk: the map is partial
  bool damaged = false;         // a tree block was unreadable or no tree block
};

// The extents of the tree whose root is `iblock` (60 bytes of i_block),
// walked as a live tree is, except that the root must carry the magic too
// (a slot whose root lacks it held no map then).
CopyMap ExtentMapOfCopy(std::span<const std::uint8_t> iblock, std::uint32_t blockSize, const TreeBlockReader& read,
                        TreeReadBudget budget);

// The data of a block map (15 pointers) as extents, the file's first
// `neededBlocks` blocks at most; holes make no extent.
CopyMap BlockMapOfCopy(const std::array<std::uint32_t, 15>& pointers, std::uint32_t blockSize,
                       std::uint64_t neededBlocks, const TreeBlockReader& read, TreeReadBudget budget);

}  // namespace ferrox
