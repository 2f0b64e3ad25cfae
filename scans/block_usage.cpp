/*
 * Looks up blocks in a volume's group bitmaps and counts how many blocks of a file's map are now
 * marked in use. Bitmaps are loaded on demand and cached per group, and a lookup turns a block
 * number into a group and a bit. One shared walk over a node's data runs feeds both the set of
 * owned stretches and the reuse count, so the two agree on which blocks hold data.
 */
#include "scans/block_usage.h"

#include <algorithm>

#include "extfs/data_runs.h"
#include "extfs/ext_volume.h"
#include "extfs/node_runs.h"
#include "volumes/ext_layout.h"

namespace ferrox {
namespace {

// Clusters above 2^16 blocks are damage.
constexpr std::uint32_t kMaxClusterLog = 16;
// Blocks handed out per run while counting.
constexpr std::uint32_t kRunBlocks = 1024;

std::uint64_t BlocksPerBit(const ExtVolume& volume) {
  const SuperblockFields& sb = volume.fileSystem().superblock;
  if ((sb.featureRoCompat & kRoCompatBigalloc) == 0) return 1;
  // Testing the order first keeps the subtraction from going below zero. With logBlockSize 2 and
  // logClusterSize 6, one bit stands for 1 << 4 = 16 blocks.
  if (sb.logClusterSize < sb.logBlockSize || sb.logClusterSize - sb.logBlockSize > kMaxClusterLog) return 1;
  return std::uint64_t{1} << (sb.logClusterSize - sb.logBlockSize);
}

}  // namespace

BlockUsage::BlockUsage(ExtVolume& volume)
    : volume_(volume),
      uninit_(UninitGroups::Read(volume.fileSystem())),
      blocksPerBit_(BlocksPerBit(volume)),
      bitmaps_(volume.fileSystem().groups.size()),
      tried_(volume.fileSystem().groups.size(), false) {}

// The returned pointer aims into the cache, which keeps its size after construction. Null means
// the group is out of range or its bitmap could not be had.
const std::vector<std::uint8_t>* BlockUsage::Bitmap(std::uint64_t group) {
  if (group >= bitmaps_.size()) return nullptr;
  if (!tried_[group]) {
    // Set before the attempt, so a group whose read fails is not read again for every block asked
    // about.
    tried_[group] = true;
    const std::uint32_t bs = volume_.fileSystem().blockSize();
    if (uninit_.IsUninit(group)) {
      bitmaps_[group] = uninit_.SynthesizedBitmap(volume_.fileSystem(), group, bs, blocksPerBit_);
    } else {
      std::vector<std::uint8_t> bitmap(bs, 0);
      const std::uint64_t block = volume_.fileSystem().groups[group].blockBitmap;
      if (block != 0 && block < volume_.fileSystem().blocksCount() &&
          volume_.ReadBlocks(BlockNumber(block), bitmap.data(), bs)) {
        bitmaps_[group] = std::move(bitmap);
      }
    }
  }
  return bitmaps_[group] ? &*bitmaps_[group] : nullptr;
}

std::optional<bool> BlockUsage::InUse(std::uint64_t block) {
  if (volume_.fileSystem().blocksPerGroup() == 0 || block < volume_.fileSystem().firstDataBlock ||
      block >= volume_.fileSystem().blocksCount()) {
    return std::nullopt;
  }
  // Groups are counted from firstDataBlock, not from block 0. With firstDataBlock 1 and 8192
  // blocks per group, block 8200 is relative 8199: group 1, offset 7, hence bit 7 of byte 0 at one
  // block per bit.
  const std::uint64_t relative = block - volume_.fileSystem().firstDataBlock;
  const std::uint64_t group = relative / volume_.fileSystem().blocksPerGroup();
  const std::vector<std::uint8_t>* bitmap = Bitmap(group);
  if (bitmap == nullptr) return std::nullopt;
  const std::uint64_t bit = (relative % volume_.fileSystem().blocksPerGroup()) / blocksPerBit_;
  // A group size larger than one bitmap block can describe would otherwise index past its end.
  if (bit / 8 >= bitmap->size()) return std::nullopt;
  return ((*bitmap)[bit / 8] >> (bit % 8) & 1) != 0;
}

namespace {

// Calls `visit(first, count)` for each stretch of data blocks of `node`'s
// map: holes and preallocated ranges left out, nothing past the file's size
// or the volume's end.
template <typename Visit>
void ForEachDataStretch(ExtVolume& volume, const FileNode& node, Visit visit) {
  const std::uint32_t bs = volume.fileSystem().blockSize();
  if (bs == 0) return;
  // Rounds up without adding to the size first, which could overflow: 4097 bytes in 4096-byte
  // blocks need 2. An empty file needs 0, so the test below skips its runs.
  const std::uint64_t neededBlocks = node.size / bs + (node.size % bs != 0 ? 1 : 0);
  DataRunCursor cursor = NodeDataRuns(volume.fileSystem(), volume.nodes(), node, neededBlocks);
  DataRun run;
  while (cursor.Next(&run, kRunBlocks)) {
    // Also keeps the subtraction below from underflowing. With 10 blocks needed, a run at logical
    // 8 of length 4 is cut to 2.
    if (run.unwritten || run.logical >= neededBlocks) continue;
    const std::uint64_t length = BlocksInsideVolume(volume.fileSystem(), run.physical,
                                                    std::min<std::uint64_t>(run.length, neededBlocks - run.logical));
    if (length != 0) visit(run.physical, length);
  }
}

}  // namespace

OwnedBlocks OwnedBlocks::MappedBy(ExtVolume& volume, const FileNode& node) {
  OwnedBlocks owned;
  ForEachDataStretch(volume, node, [&owned](std::uint64_t first, std::uint64_t count) {
    owned.runs_.emplace_back(first, first + count);
  });
  // The merge compares a stretch with the last merged one alone, so it needs them in order of
  // start.
  std::sort(owned.runs_.begin(), owned.runs_.end());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> merged;
  for (const auto& run : owned.runs_) {
    // Touching stretches join too: [10,20) and [20,25) become [10,25). The max keeps the longer
    // end when one lies inside another, so count() takes a block mapped twice once.
    if (!merged.empty() && run.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, run.second);
    } else {
      merged.push_back(run);
    }
  }
  owned.runs_ = std::move(merged);
  return owned;
}

bool OwnedBlocks::Contains(std::uint64_t block) const {
  // The first stretch that starts after `block`; the one before it may hold it.
  auto after = std::upper_bound(runs_.begin(), runs_.end(), block,
                                [](std::uint64_t value, const auto& run) { return value < run.first; });
  if (after == runs_.begin()) return false;
  --after;
  return block < after->second;
}

std::uint64_t OwnedBlocks::count() const {
  std::uint64_t total = 0;
  for (const auto& run : runs_) total += run.second - run.first;
  return total;
}

BlockReuse CountReusedBlocks(ExtVolume& volume, const FileNode& node, BlockUsage& usage, const OwnedBlocks& owned) {
  BlockReuse reuse;
  ForEachDataStretch(volume, node, [&](std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      reuse.dataBlocks += 1;
      // A block whose bitmap state is unknown stays in dataBlocks but counts as not in use.
      if (!usage.InUse(first + i).value_or(false)) continue;
      if (owned.Contains(first + i)) {
        reuse.inUseOwned += 1;
      } else {
        reuse.inUse += 1;
      }
    }
  });
  return reuse;
}

}  // namespace ferrox
