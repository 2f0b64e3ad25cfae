#include "scans/slack_names.h"

#include <algorithm>
#include <span>
#include <vector>

#include "extfs/data_runs.h"
#include "extfs/ext_volume.h"
#include "extfs/found_entries.h"
#include "extfs/inode_data.h"
#include "extfs/node_runs.h"
#include "scans/reserved_inodes.h"
#include "volumes/ext_layout.h"

namespace ferrox {
namespace {

constexpr std::uint32_t kRunBlocks = 16;

void CollectFolder(ExtVolume& volume, const FileNode& node, std::uint64_t& budget,
                   std::multimap<std::uint32_t, DirEntryRecord>& out, std::uint64_t& unreadable) {
  const std::uint32_t bs = volume.fileSystem().blockSize();
  if (const auto held = DataHeldInNode(volume, node)) {
    if (held->bytes.size() > kInlineDirParentBytes) {
      CollectFoundEntries(volume, std::span<const std::uint8_t>(held->bytes).subspan(kInlineDirParentBytes),
                          FoundEntries::kRemovedOnly, node.inodeNumber, out);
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
    unreadable += ReadRunSalvaging(volume.fileSystem(), BlockNumber(run.physical), data);
    for (std::uint64_t b = 0; b < blocks; ++b) {
      CollectFoundEntries(volume, std::span<const std::uint8_t>(data).subspan(b * bs, bs), FoundEntries::kRemovedOnly,
                          node.inodeNumber, out);
    }
  }
}

}  // namespace

std::multimap<std::uint32_t, DirEntryRecord> GatherSlackEntries(ExtVolume& volume, const ReservedInodes& reserved,
                                                                ProgressSink* sink, std::uint64_t* unreadableBlocks) {
  std::multimap<std::uint32_t, DirEntryRecord> entries;
  std::uint64_t unreadable = 0;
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
    CollectFolder(volume, map.At(slot), budget, entries, unreadable);
    if (sink) {
      sink->Step();
      if (sink->StopRequested()) break;
    }
  }
  if (unreadableBlocks) *unreadableBlocks += unreadable;
  return entries;
}

}  // namespace ferrox
