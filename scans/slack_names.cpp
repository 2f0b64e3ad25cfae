#include "scans/slack_names.h"

#include <algorithm>
#include <span>
#include <vector>

#include "extfs/data_runs.h"
#include "extfs/ext_volume.h"
#include "extfs/inode_data.h"
#include "extfs/node_runs.h"
#include "scans/reserved_inodes.h"
#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"

namespace ferrox {
namespace {

constexpr std::uint32_t kRunBlocks = 16;
// An entry is at least its 8-byte header, rounded to 4 bytes.
constexpr std::uint32_t kMinRecordLength = 12;

// Follows the rec_len chain of one block (or of the entries an inode
// holds) and searches each entry's slack. The chain itself ends at the
// first rec_len that cannot be right; the first entry of a block, which a
// delete empties (inode 0) instead of merging, is searched like any other.
void CollectSlack(const ExtVolume& volume, std::span<const std::uint8_t> block, std::uint32_t folder,
                  std::multimap<std::uint32_t, DirEntryRecord>& out) {
  const ByteReader reader(block);
  std::uint64_t offset = 0;
  while (reader.Has(offset, kDirEntryHeader)) {
    const std::uint16_t recLen = reader.Le16(offset + kDeRecordLength);
    const std::uint8_t nameLength = reader.U8(offset + kDeNameLength);
    if (recLen < kMinRecordLength || recLen % 4 != 0 || recLen > reader.size() - offset) return;
    const std::uint32_t used = kDirEntryHeader + ((nameLength + 3u) & ~3u);
    if (used < recLen) volume.CollectDirEntries(reader.Slice(offset + used, recLen - used), &out, folder);
    offset += recLen;
  }
}

void CollectFolder(ExtVolume& volume, const FileNode& node, std::uint64_t& budget,
                   std::multimap<std::uint32_t, DirEntryRecord>& out) {
  const std::uint32_t bs = volume.fileSystem().blockSize();
  if (const auto held = DataHeldInNode(volume, node)) {
    if (held->bytes.size() > kInlineDirParentBytes) {
      CollectSlack(volume, std::span<const std::uint8_t>(held->bytes).subspan(kInlineDirParentBytes), node.inodeNumber,
                   out);
    }
    return;
  }
  // A folder's size is the bytes of its blocks; a map that names more is
  // damage and is not followed further.
  const std::uint64_t neededBlocks = node.size / bs + (node.size % bs != 0 ? 1 : 0);
  DataRunCursor cursor = NodeDataRuns(volume.fileSystem(), volume.nodes(), node, neededBlocks);
  std::vector<std::uint8_t> data;
  DataRun run;
  while (budget > 0 && cursor.Next(&run, kRunBlocks)) {
    if (run.unwritten || run.logical >= neededBlocks) continue;
    std::uint64_t blocks = std::min<std::uint64_t>(run.length, neededBlocks - run.logical);
    blocks = std::min(BlocksInsideVolume(volume.fileSystem(), run.physical, blocks), budget);
    if (blocks == 0) continue;
    budget -= blocks;
    data.assign(blocks * bs, 0);
    // Blocks that cannot be read stay zero and hold no entries.
    ReadRunSalvaging(volume.fileSystem(), BlockNumber(run.physical), data);
    for (std::uint64_t b = 0; b < blocks; ++b) {
      CollectSlack(volume, std::span<const std::uint8_t>(data).subspan(b * bs, bs), node.inodeNumber, out);
    }
  }
}

}  // namespace

std::multimap<std::uint32_t, DirEntryRecord> GatherSlackEntries(ExtVolume& volume, const ReservedInodes& reserved,
                                                                ProgressSink* sink) {
  std::multimap<std::uint32_t, DirEntryRecord> entries;
  if (volume.fileSystem().blockSize() == 0) return entries;
  std::vector<std::uint32_t> folders;
  const InodeMap& map = volume.tree().inodes;
  const auto keys = map.keys();
  const auto slots = map.keyedSlots();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const FileNode& node = map.At(slots[i]);
    // The keys of the scan roots and of the metadata folder are no folders
    // of the file system.
    if (!IsDirectoryKind(node.kind) || node.inodeNumber != keys[i] || reserved.Contains(keys[i])) continue;
    folders.push_back(slots[i]);
  }
  if (sink) sink->Begin(folders.size(), 1);
  // Directory blocks are never shared: no gathering reads more of them
  // than the device holds.
  std::uint64_t budget = volume.BackingBytes() / volume.fileSystem().blockSize() + 16;
  for (const std::uint32_t slot : folders) {
    CollectFolder(volume, map.At(slot), budget, entries);
    if (sink) {
      sink->Step();
      if (sink->StopRequested()) break;
    }
  }
  return entries;
}

}  // namespace ferrox
