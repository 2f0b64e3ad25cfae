#include "extfs/extent_tree.h"

#include <unordered_set>
#include <vector>

#include "extfs/ext_file_system.h"
#include "storage/byte_reader.h"

namespace ferrox {

Extent DecodeExtentLeaf(std::span<const std::uint8_t> entry) {
  const ByteReader leaf(entry);
  Extent extent;
  extent.logicalBlock = leaf.Le32(kEeLogicalBlock);
  const std::uint16_t length = leaf.Le16(kEeLength);
  extent.start = ExtentLeafStart(leaf);
  // Lengths above 32768 mark a preallocated extent whose blocks hold no
  // data yet; its true length is the excess.
  if (length > kInitializedExtentMax) {
    extent.unwritten = 1;
    extent.length = static_cast<std::uint16_t>(length - kInitializedExtentMax);
  } else {
    extent.length = length;
  }
  return extent;
}

bool WalkExtentBlock(ExtFileSystem& fs, BlockNumber child, std::uint16_t expectedDepth, std::vector<Extent>* target,
                     std::uint32_t* damagedBlocks) {
  if (target == nullptr) return false;
  auto damaged = [damagedBlocks] {
    if (damagedBlocks) ++*damagedBlocks;
  };
  // An explicit stack instead of recursion; each level must sit exactly one
  // below its parent, so a tree is at most kMaxExtentDepth deep and an
  // index entry that points back up the tree finds a block of the wrong
  // depth and is ignored.
  struct Pending {
    BlockNumber block;
    std::uint16_t depth;
  };
  std::vector<Pending> stack{{child, expectedDepth}};
  // A real tree names each of its blocks once; visiting a block again
  // would only multiply the walk on damaged data.
  std::unordered_set<std::uint64_t> visited;
  std::vector<std::uint8_t> block(fs.blockSize(), 0);
  const std::uint32_t limit = fs.blockSize() / kExtentEntryBytes - 1;
  while (!stack.empty()) {
    const Pending next = stack.back();
    stack.pop_back();
    if (!visited.insert(next.block.value()).second) continue;
    std::fill(block.begin(), block.end(), 0);
    if (!fs.ReadBlocks(next.block, block.data(), fs.blockSize())) {
      // The extents below this block are lost; the walk goes on with the
      // rest of the tree.
      damaged();
      continue;
    }
    const ByteReader header(block);
    const std::uint16_t entries = header.Le16(kEhEntries);
    const std::uint16_t depth = header.Le16(kEhDepth);
    // A block without the header's magic is no tree block (a damaged index
    // entry, or a block since reused for data): its bytes taken as extents
    // would copy unrelated blocks into the file.
    if (header.Le16(kEhMagic) != kExtentMagic || entries > limit || depth != next.depth) {
      damaged();
      continue;
    }
    if (depth == 0) {
      for (std::uint16_t i = 0; i < entries; ++i) {
        target->push_back(DecodeExtentLeaf(header.Slice(kExtentHeaderBytes + kExtentEntryBytes * i, kExtentEntryBytes)));
      }
      continue;
    }
    // Pushed in reverse so that the children are visited in entry order.
    for (std::uint16_t i = entries; i-- > 0;) {
      const ByteReader entry = header.Sub(kExtentHeaderBytes + kExtentEntryBytes * i, kExtentEntryBytes);
      stack.push_back({BlockNumber(ExtentIndexChild(entry)), static_cast<std::uint16_t>(depth - 1)});
    }
  }
  return true;
}

}  // namespace ferrox
