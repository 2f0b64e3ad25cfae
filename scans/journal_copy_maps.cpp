/*
 * Turns the block map of an old inode into extents, for both on-disk forms. The shared walkers
 * traverse the tree and fetch its blocks through the caller's reader, and their outcome becomes
 * the cutShort and damaged flags. The extent walk fills the list itself, while the block map walk
 * yields single blocks that are merged into runs here.
 */
#include "scans/journal_copy_maps.h"

#include "extfs/block_map_walk.h"
#include "extfs/extent_walk.h"
#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"

namespace ferrox {

namespace {

// Largest run one Extent holds (lengths above it mean "unwritten").
constexpr std::uint64_t kRunLimit = kInitializedExtentMax;

void AppendRun(std::vector<Extent>& out, std::uint64_t logical, std::uint64_t physical) {
  if (logical > UINT32_MAX) return;
  if (!out.empty()) {
    Extent& last = out.back();
    // The block must continue the last run both in the file and on disk: after logical 0 at 100,
    // logical 1 at 101 gives length 2, but 1 at 200 starts a new extent.
    if (last.length < kRunLimit && last.logicalBlock + static_cast<std::uint64_t>(last.length) == logical &&
        last.start + last.length == physical) {
      ++last.length;
      return;
    }
  }
  Extent extent;
  extent.start = physical;
  extent.logicalBlock = static_cast<std::uint32_t>(logical);
  extent.length = 1;
  out.push_back(extent);
}

}  // namespace

CopyMap ExtentMapOfCopy(std::span<const std::uint8_t> iblock, std::uint32_t blockSize, const TreeBlockReader& read,
                        TreeReadBudget budget) {
  CopyMap map;
  ExtentWalkRules rules;
  rules.rootNeedsMagic = true;
  rules.budget = ReadBudget{budget.perInode, budget.scanLeft};
  const ExtentWalkResult walked = WalkExtentTree(iblock, blockSize, read, rules, map.extents);
  map.cutShort = walked.cutShort;
  map.damaged = !walked.rootSound || walked.damagedBlocks != 0;
  return map;
}

CopyMap BlockMapOfCopy(const std::array<std::uint32_t, 15>& pointers, std::uint32_t blockSize,
                       std::uint64_t neededBlocks, const TreeBlockReader& read, TreeReadBudget budget) {
  CopyMap map;
  // Too small for even one 4-byte pointer: the map comes back empty with neither flag set.
  if (blockSize < 4) return map;
  BlockMapWalk walk(read, blockSize, pointers, neededBlocks, ReadBudget{budget.perInode, budget.scanLeft});
  std::uint64_t logical = 0;
  std::uint64_t physical = 0;
  while (walk.Next(&logical, &physical)) AppendRun(map.extents, logical, physical);
  map.cutShort = walk.cutShort();
  map.damaged = walk.unreadableMapBlocks() != 0;
  return map;
}

}  // namespace ferrox
