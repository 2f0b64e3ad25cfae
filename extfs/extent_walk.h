#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "extfs/block_reader.h"
#include "extfs/extent_tree.h"
#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"

namespace ferrox {

// The one walk of an extent tree, for every map read from one: a live
// inode's (the tree build), an old inode copy's from the journal, and the
// tree a kernel delete left below an emptied root. What sets them apart is
// said here, never in code of their own.
//
// Every walk: each tree block is read through `read` (blockSize bytes) and
// must carry the extent magic, hold no more entries than a block fits, and
// sit exactly one level below the block above it (so a tree is at most
// kMaxExtentDepth deep and an index entry pointing back up the tree meets
// a block of the wrong depth). A block already visited is not walked again:
// a real tree names each of its blocks once. Extents come in tree order.
struct ExtentWalkRules {
  // The root in i_block must carry the extent magic too. A journal copy of
  // an inode slot whose root lacks it holds no map (the slot was something
  // else then); the live decode takes its root by the counts alone.
  bool rootNeedsMagic = false;
  // All or nothing, for a map pieced together from blocks a delete freed,
  // any of which may be someone else's by now: the first tree block that
  // cannot be read, is no sound tree block, holds no entries or is met a
  // second time, and the first extent `acceptExtent` refuses, end the walk
  // as damaged. Otherwise (the live and journal maps) such a block is
  // counted, passed over with everything below it, and the walk goes on; a
  // block met again is passed over uncounted.
  bool wholeOrNothing = false;
  // When set, every leaf extent must pass it (the stale map: inside the
  // volume and free now); a refused one is left out and its block counted
  // as damaged.
  std::function<bool(const Extent&)> acceptExtent;
  // The journal scan's walks read within budgets; the live ones need none.
  ReadBudget budget;
};

struct ExtentWalkResult {
  // False: the root failed its checks (more than 4 entries, deeper than
  // kMaxExtentDepth, no magic where asked for) and nothing was walked.
  bool rootSound = true;
  // Tree blocks that could not be read or were no sound tree block (and
  // blocks holding refused extents): the extents below them are missing.
  std::uint32_t damagedBlocks = 0;
  // The budget ended the walk: the map is partial.
  bool cutShort = false;

  bool whole() const { return rootSound && damagedBlocks == 0 && !cutShort; }
};

// Depth of a subtree's first block when nothing above it says: the block's
// own header does (it must be below kMaxExtentDepth).
inline constexpr int kDepthFromBlock = -1;

namespace extent_walk_detail {
ExtentWalkResult WalkRoot(std::span<const std::uint8_t> iblock, std::uint32_t blockSize, const BlockReader& read,
                          const ExtentWalkRules& rules, std::vector<Extent>& out);
}  // namespace extent_walk_detail

// Appends to `out` the extents of the tree whose root is `iblock` (the 60
// bytes of i_block): at most 4 entries, at most kMaxExtentDepth deep.
inline ExtentWalkResult WalkExtentTree(std::span<const std::uint8_t> iblock, std::uint32_t blockSize,
                                       const BlockReader& read, const ExtentWalkRules& rules,
                                       std::vector<Extent>& out) {
  // Most inodes map their data from the root alone: that case is decoded
  // here, inline in the tree build's decode of every inode.
  const ByteReader root(iblock);
  const std::uint16_t entries = root.Le16(kEhEntries);
  if (root.Le16(kEhDepth) == 0 && entries <= kInodeExtentRootEntries && !rules.rootNeedsMagic && !rules.acceptExtent) {
    for (std::uint16_t i = 0; i < entries; ++i) {
      out.push_back(DecodeExtentLeaf(root.Slice(kExtentHeaderBytes + kExtentEntryBytes * i, kExtentEntryBytes)));
    }
    return {};
  }
  return extent_walk_detail::WalkRoot(iblock, blockSize, read, rules, out);
}

// Appends to `out` the extents of the subtree whose first tree block is
// `block`, whose header must say `depth` (or kDepthFromBlock).
ExtentWalkResult WalkExtentSubtree(std::uint64_t block, int depth, std::uint32_t blockSize, const BlockReader& read,
                                   const ExtentWalkRules& rules, std::vector<Extent>& out);

}  // namespace ferrox
