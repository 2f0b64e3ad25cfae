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

const std::vector<std::uint8_t>* BlockUsage::Bitmap(std::uint64_t group) {
  if (group >= bitmaps_.size()) return nullptr;
  if (!tried_[group]) {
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
  const std::uint64_t relative = block - volume_.fileSystem().firstDataBlock;
  const std::uint64_t group = relative / volume_.fileSystem().blocksPerGroup();
  const std::vector<std::uint8_t>* bitmap = Bitmap(group);
  if (bitmap == nullptr) return std::nullopt;
  const std::uint64_t bit = (relative % volume_.fileSystem().blocksPerGroup()) / blocksPerBit_;
  if (bit / 8 >= bitmap->size()) return std::nullopt;
  return ((*bitmap)[bit / 8] >> (bit % 8) & 1) != 0;
}

BlockReuse CountReusedBlocks(ExtVolume& volume, const FileNode& node, BlockUsage& usage) {
  BlockReuse reuse;
  const std::uint32_t bs = volume.fileSystem().blockSize();
  if (bs == 0) return reuse;
  const std::uint64_t neededBlocks = node.size / bs + (node.size % bs != 0 ? 1 : 0);
  DataRunCursor cursor = NodeDataRuns(volume.fileSystem(), volume.nodes(), node, neededBlocks);
  DataRun run;
  while (cursor.Next(&run, kRunBlocks)) {
    if (run.unwritten || run.logical >= neededBlocks) continue;
    const std::uint64_t length = BlocksInsideVolume(volume.fileSystem(), run.physical,
                                                    std::min<std::uint64_t>(run.length, neededBlocks - run.logical));
    for (std::uint64_t i = 0; i < length; ++i) {
      reuse.dataBlocks += 1;
      if (usage.InUse(run.physical + i).value_or(false)) reuse.inUse += 1;
    }
  }
  return reuse;
}

}  // namespace ferrox
