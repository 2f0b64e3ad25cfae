#include "scans/stale_index.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "extfs/ext_volume.h"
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

  StaleIndexMap result;
  struct Pending {
    std::uint64_t block;
    int depth;  // -1: take the depth the first block says
  };
  std::vector<Pending> stack{{child, -1}};
  std::unordered_set<std::uint64_t> visited;
  std::vector<std::uint8_t> block(volume.fileSystem().blockSize(), 0);
  const std::uint32_t limit = volume.fileSystem().blockSize() / kExtentEntryBytes - 1;
  BitmapCache bitmaps(volume);
  std::uint64_t reads = 0;
  while (!stack.empty()) {
    const Pending next = stack.back();
    stack.pop_back();
    if (!visited.insert(next.block).second || ++reads > kTreeBlockLimit) return std::nullopt;
    if (next.block >= volume.fileSystem().blocksCount() || !bitmaps.IsFree(next.block)) return std::nullopt;
    std::fill(block.begin(), block.end(), 0);
    if (!volume.ReadBlocks(BlockNumber(next.block), block.data(), volume.fileSystem().blockSize())) return std::nullopt;
    const ByteReader header(block);
    const std::uint16_t entries = header.Le16(kEhEntries);
    const std::uint16_t depth = header.Le16(kEhDepth);
    if (header.Le16(kEhMagic) != kExtentMagic || entries == 0 || entries > limit || depth >= kMaxExtentDepth ||
        (next.depth >= 0 && depth != next.depth)) {
      return std::nullopt;
    }
    if (depth == 0) {
      for (std::uint16_t i = 0; i < entries; ++i) {
        const Extent extent =
            DecodeExtentLeaf(header.Slice(kExtentHeaderBytes + kExtentEntryBytes * i, kExtentEntryBytes));
        if (extent.length == 0 || extent.start >= volume.fileSystem().blocksCount() ||
            extent.length > volume.fileSystem().blocksCount() - extent.start) {
          return std::nullopt;
        }
        for (std::uint64_t b = 0; b < extent.length; ++b) {
          if (!bitmaps.IsFree(extent.start + b)) return std::nullopt;
        }
        result.extents.push_back(extent);
      }
      continue;
    }
    for (std::uint16_t i = entries; i-- > 0;) {
      const ByteReader index = header.Sub(kExtentHeaderBytes + kExtentEntryBytes * i, kExtentEntryBytes);
      stack.push_back({ExtentIndexChild(index), depth - 1});
    }
  }
  if (result.extents.empty()) return std::nullopt;
  std::uint64_t end = 0;
  for (const Extent& e : result.extents) end = std::max<std::uint64_t>(end, std::uint64_t{e.logicalBlock} + e.length);
  result.sizeEstimate = end * volume.fileSystem().blockSize();
  return result;
}

}  // namespace ferrox
