#include "extfs/extent_walk.h"

#include <algorithm>
#include <unordered_set>

#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"

namespace ferrox {

namespace {

struct Pending {
  std::uint64_t block;
  int depth;  // kDepthFromBlock: whatever the block says
};

// Appends the `entries` leaf extents that follow `header`; false when
// `acceptExtent` refused one (left out; under wholeOrNothing the rest too).
bool TakeLeaves(const ByteReader& header, std::uint16_t entries, const ExtentWalkRules& rules,
                std::vector<Extent>& out) {
  bool allTaken = true;
  for (std::uint16_t i = 0; i < entries; ++i) {
    const Extent extent = DecodeExtentLeaf(header.Slice(kExtentHeaderBytes + kExtentEntryBytes * i, kExtentEntryBytes));
    if (rules.acceptExtent && !rules.acceptExtent(extent)) {
      if (rules.wholeOrNothing) return false;
      allTaken = false;
      continue;
    }
    out.push_back(extent);
  }
  return allTaken;
}

// Walks the tree blocks of `stack` depth first, with an explicit stack
// instead of recursion.
ExtentWalkResult Walk(std::vector<Pending> stack, std::uint32_t blockSize, const BlockReader& read,
                      const ExtentWalkRules& rules, std::vector<Extent>& out) {
  ExtentWalkResult result;
  if (stack.empty()) return result;
  ReadAllowance allowance(rules.budget);
  std::unordered_set<std::uint64_t> visited;
  std::vector<std::uint8_t> block(blockSize, 0);
  const std::uint32_t limit = blockSize / kExtentEntryBytes - 1;
  while (!stack.empty()) {
    const Pending next = stack.back();
    stack.pop_back();
    if (!visited.insert(next.block).second) {
      if (!rules.wholeOrNothing) continue;
      ++result.damagedBlocks;
      return result;
    }
    if (!allowance.Take()) {
      result.cutShort = true;
      return result;
    }
    std::fill(block.begin(), block.end(), 0);
    const bool readable = read(next.block, block);
    const ByteReader header(block);
    const std::uint16_t entries = header.Le16(kEhEntries);
    const std::uint16_t depth = header.Le16(kEhDepth);
    // A block without the header's magic is no tree block (a damaged index
    // entry, or a block since reused for data): its bytes taken as extents
    // would copy unrelated blocks into the file. An unreadable one loses
    // the extents below it; the walk goes on with the rest of the tree.
    const bool sound = readable && header.Le16(kEhMagic) == kExtentMagic && entries <= limit &&
                       depth < kMaxExtentDepth && (next.depth == kDepthFromBlock || depth == next.depth) &&
                       (entries != 0 || !rules.wholeOrNothing);
    if (!sound || (depth == 0 && !TakeLeaves(header, entries, rules, out))) {
      ++result.damagedBlocks;
      if (rules.wholeOrNothing) return result;
      continue;
    }
    if (depth == 0) continue;
    // Pushed in reverse so that the children are visited in entry order.
    for (std::uint16_t i = entries; i-- > 0;) {
      const ByteReader entry = header.Sub(kExtentHeaderBytes + kExtentEntryBytes * i, kExtentEntryBytes);
      stack.push_back({ExtentIndexChild(entry), depth - 1});
    }
  }
  return result;
}

}  // namespace

ExtentWalkResult extent_walk_detail::WalkRoot(std::span<const std::uint8_t> iblock, std::uint32_t blockSize,
                                              const BlockReader& read, const ExtentWalkRules& rules,
                                              std::vector<Extent>& out) {
  const ByteReader root(iblock);
  const std::uint16_t entries = root.Le16(kEhEntries);
  const std::uint16_t depth = root.Le16(kEhDepth);
  // The root in the inode holds at most 4 entries; a deeper tree than EXT
  // ever builds is damage (and would let index loops run long).
  if ((rules.rootNeedsMagic && root.Le16(kEhMagic) != kExtentMagic) || entries > kInodeExtentRootEntries ||
      depth > kMaxExtentDepth) {
    ExtentWalkResult result;
    result.rootSound = false;
    return result;
  }
  if (depth == 0) {
    ExtentWalkResult result;
    if (!TakeLeaves(root, entries, rules, out)) result.damagedBlocks = 1;
    return result;
  }
  std::vector<Pending> stack;
  for (std::uint16_t i = entries; i-- > 0;) {
    const ByteReader entry = root.Sub(kExtentHeaderBytes + kExtentEntryBytes * i, kExtentEntryBytes);
    stack.push_back({ExtentIndexChild(entry), depth - 1});
  }
  return Walk(std::move(stack), blockSize, read, rules, out);
}

ExtentWalkResult WalkExtentSubtree(std::uint64_t block, int depth, std::uint32_t blockSize, const BlockReader& read,
                                   const ExtentWalkRules& rules, std::vector<Extent>& out) {
  return Walk({{block, depth}}, blockSize, read, rules, out);
}

}  // namespace ferrox
