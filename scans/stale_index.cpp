#include "scans/stale_index.h"

#include <algorithm>
#include <map>

#include "extfs/ext_volume.h"
#include "extfs/extent_walk.h"
#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"

namespace ferrox {

namespace {

constexpr std::uint64_t kTreeBlockLimit = 64;

// The current block bitmaps, read once per group as asked.
class BitmapCache {
 public:
  explicit BitmapCache(ExtVolume& volume) : volume_(volume) {}

  // True when `block` is free in its group's bitmap (false when unknown).
  bool IsFree(std::uint64_t block) {
    if (volume_.fileSystem().blocksPerGroup() == 0 || block < volume_.fileSystem().firstDataBlock ||
        block >= volume_.fileSystem().blocksCount())
      return false;
    const std::uint64_t relative = block - volume_.fileSystem().firstDataBlock;
    const std::uint64_t group = relative / volume_.fileSystem().blocksPerGroup();
    const std::uint64_t bit = relative % volume_.fileSystem().blocksPerGroup();
    if (group >= volume_.fileSystem().groups.size() || bit / 8 >= volume_.fileSystem().blockSize()) return false;
    auto found = bitmaps_.find(group);
    if (found == bitmaps_.end()) {
      std::vector<std::uint8_t> bitmap(volume_.fileSystem().blockSize(), 0);
      const GroupEntry& entry = volume_.fileSystem().groups[group];
      // A bitmap never initialised marks nothing used but the group's own
      // metadata; data blocks of a file never lie in such a group.
      if ((entry.flags & kGroupBlockUninit) != 0 && volume_.fileSystem().descriptorChecksums() != 0) {
        bitmap.clear();
      } else if (entry.blockBitmap >= volume_.fileSystem().blocksCount() ||
                 !volume_.ReadBlocks(BlockNumber(entry.blockBitmap), bitmap.data(), volume_.fileSystem().blockSize())) {
        bitmap.assign(volume_.fileSystem().blockSize(), 0xFF);  // unknown counts as used
      }
      found = bitmaps_.emplace(group, std::move(bitmap)).first;
    }
    if (found->second.empty()) return true;
    return (found->second[bit / 8] & (1u << (bit % 8))) == 0;
  }

 private:
  ExtVolume& volume_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> bitmaps_;
};

}  // namespace

std::optional<StaleIndexMap> StaleIndexExtents(ExtVolume& volume, std::span<const std::uint8_t> rawInode) {
  const ByteReader inode(rawInode);
  if ((inode.Le32(kInodeFlags) & kExtentsFlag) == 0 || volume.fileSystem().blockSize() == 0) return std::nullopt;
  const ByteReader root = inode.Sub(kInodeBlock, kInodeBlockBytes);
  if (root.Le16(kEhMagic) != kExtentMagic || root.Le16(kEhEntries) != 0) return std::nullopt;
  const ByteReader entry = root.Sub(kExtentHeaderBytes, kExtentEntryBytes);
  if (entry.Le32(kEeLogicalBlock) != 0) return std::nullopt;  // the first index covers the file's start
  const std::uint64_t child = ExtentIndexChild(entry);
  if (child == 0 || child >= volume.fileSystem().blocksCount()) return std::nullopt;

  const ExtFileSystem& fs = volume.fileSystem();
  BitmapCache bitmaps(volume);
  // A tree block must lie inside the volume and be free now.
  auto read = [&volume, &fs, &bitmaps](std::uint64_t block, std::span<std::uint8_t> out) {
    return block < fs.blocksCount() && bitmaps.IsFree(block) &&
           volume.ReadBlocks(BlockNumber(block), out.data(), static_cast<std::uint32_t>(out.size()));
  };
  ExtentWalkRules rules;
  rules.wholeOrNothing = true;
  rules.budget.perWalk = kTreeBlockLimit;
  rules.acceptExtent = [&fs, &bitmaps](const Extent& extent) {
    if (extent.length == 0 || extent.start >= fs.blocksCount() || extent.length > fs.blocksCount() - extent.start) {
      return false;
    }
    for (std::uint64_t b = 0; b < extent.length; ++b) {
      if (!bitmaps.IsFree(extent.start + b)) return false;
    }
    return true;
  };
  StaleIndexMap result;
  // The root no longer says how deep the tree was: the first block does.
  const ExtentWalkResult walked =
      WalkExtentSubtree(child, kDepthFromBlock, fs.blockSize(), read, rules, result.extents);
  if (!walked.whole()) return std::nullopt;
  if (result.extents.empty()) return std::nullopt;
  std::uint64_t end = 0;
  for (const Extent& e : result.extents) end = std::max<std::uint64_t>(end, std::uint64_t{e.logicalBlock} + e.length);
  result.sizeEstimate = end * volume.fileSystem().blockSize();
  return result;
}

}  // namespace ferrox
