/*
 * Decodes single leaf entries into extents and collects whole subtrees through the shared walk,
 * which hands each leaf entry back to the same decoder.
 */
#include "extfs/extent_tree.h"

#include "extfs/ext_file_system.h"
#include "extfs/extent_walk.h"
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
    // A stored 32773 becomes 5 unwritten blocks, while 32768 itself is still a written extent of
    // full length.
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
  const ExtentWalkResult walked =
      WalkExtentSubtree(child.value(), expectedDepth, fs.blockSize(), VolumeBlockReader(fs), ExtentWalkRules{}, *target);
  // Added, not assigned, so one counter can sum several subtrees; the caller sets its starting
  // value.
  if (damagedBlocks) *damagedBlocks += walked.damagedBlocks;
  return true;
}

}  // namespace ferrox
