#include "scans/cleared_extent_tree.h"

#include "extfs/data_runs.h"
#include "extfs/ext_volume.h"
#include "extfs/inode_data.h"
#include "scans/block_usage.h"
#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"

namespace ferrox {
namespace {

// The stale index entry lies where the root's first entry was.
constexpr std::size_t kStaleIndexEntry = kExtentHeaderBytes;

}  // namespace

std::vector<Extent> RecoverClearedExtents(ExtVolume& volume, std::uint32_t inode, BlockUsage& usage) {
  std::vector<Extent> extents;
  const auto raw = ReadRawInode(volume, inode);
  if (!raw) return extents;
  const ByteReader record(*raw);
  if ((record.Le32(kInodeFlags) & kExtentsFlag) == 0) return extents;
  const ByteReader root = record.Sub(kInodeBlock, kInodeBlockBytes);
  if (root.Le16(kEhMagic) != kExtentMagic || root.Le16(kEhEntries) != 0) return extents;
  const ByteReader entry = root.Sub(kStaleIndexEntry, kExtentEntryBytes);
  if (entry.Le32(kEeLogicalBlock) != 0) return extents;
  const std::uint64_t leaf =
      entry.Le32(kEiLeafLo) | static_cast<std::uint64_t>(entry.Le16(kEiLeafHi)) << 32;
  if (leaf <= volume.firstDataBlock || leaf >= volume.blocksCount || usage.InUse(leaf).value_or(true)) return extents;
  // The block must still be a tree block; its own header says how deep.
  std::vector<std::uint8_t> block(volume.blockSize, 0);
  if (!volume.ReadBlocks(BlockNumber(leaf), block.data(), volume.blockSize)) return extents;
  const ByteReader header(block);
  const std::uint16_t depth = header.Le16(kEhDepth);
  if (header.Le16(kEhMagic) != kExtentMagic || header.Le16(kEhEntries) == 0 || depth > kMaxExtentDepth) {
    return extents;
  }
  std::uint32_t damaged = 0;
  WalkExtentBlock(volume, BlockNumber(leaf), depth, &extents, &damaged);
  // Extents out of file order, or beyond the volume, are no file's map.
  std::uint64_t next = 0;
  for (const Extent& extent : extents) {
    if (extent.logicalBlock < next || extent.length == 0 || extent.start >= volume.blocksCount ||
        BlocksInsideVolume(volume, extent.start, extent.length) != extent.length) {
      extents.clear();
      break;
    }
    next = static_cast<std::uint64_t>(extent.logicalBlock) + extent.length;
  }
  return extents;
}

}  // namespace ferrox
