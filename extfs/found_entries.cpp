/*
 * Turns the directory entries walked out of one raw block into deleted-file and deleted-folder
 * records, adding them to a map the caller may fill over several calls.
 */
#include "extfs/found_entries.h"

#include <string>

#include "extfs/dir_block_entries.h"
#include "extfs/ext_volume.h"

namespace ferrox {

void CollectFoundEntries(const ExtVolume& volume, std::span<const std::uint8_t> block, FoundEntries which,
                         std::uint32_t parent, std::multimap<std::uint32_t, DirEntryRecord>& out) {
  DirBlockWalk walk;
  walk.rule = FoundEntryRule(volume.fileSystem().inodesCount());
  walk.chain = DirChain::kSound;
  walk.includeRemoved = true;
  DirBlockEntries<std::uint32_t> entries(block, walk, parent);
  DirEntryView entry;
  while (entries.Next(&entry)) {
    // This also skips a live ".", so for a folder's block on disk `parent` stands until a removed
    // "." replaces it.
    if (which == FoundEntries::kRemovedOnly && !entry.removed) continue;
    std::uint32_t& folder = entries.scope();
    const std::uint32_t inode = entry.fields.inode;
    const std::string raw(reinterpret_cast<const char*>(entry.name.data()), entry.name.size());
    auto record = [&](std::uint16_t kind) {
      const auto range = out.equal_range(inode);
      // The first record of an inode and name wins and keeps its folder: inode 12 as "a", "a", "b"
      // leaves two records.
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second.rawName == raw) return;
      }
      out.emplace(inode, DirEntryRecord{inode, volume.ShownName(raw), raw, kind, folder});
    };
    const std::uint8_t type = entry.fields.fileType;
    if (type == kDirEntryFile || type == kDirEntrySymlink) {
      record(kKindDeletedFile);
    } else if (type == kDirEntryDirectory) {
      if (raw == ".") {
        // Written through the reference into the walk's scope, so later entries see it.
        folder = inode;
      } else if (raw != "..") {
        record(kKindDeletedDirectory);
      }
    }
  }
}

}  // namespace ferrox
