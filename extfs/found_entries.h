#pragma once

#include <cstdint>
#include <map>
#include <span>

#include "extfs/dir_entry.h"

namespace ferrox {

class ExtVolume;

// Which entries of a block CollectFoundEntries gathers.
enum class FoundEntries {
  kLiveAndRemoved,  // a journal copy of a block: whatever it held then
  kRemovedOnly,     // a folder's block on disk: its live entries are the tree's
};

// Gathers the entries of directory bytes read away from the tree walk, by
// the found rule (dir_entry_rule.h), into `out`, keyed by the inode each
// names: files and links as deleted files, folders as deleted folders,
// each (inode, name) once. The block's rec_len chain is followed as far as
// it is sound, and the space beyond each entry is searched for removed
// ones first (dir_block_entries.h). A "." entry names the folder of the
// entries after it (`parent` until one does), within the space it lies in.
void CollectFoundEntries(const ExtVolume& volume, std::span<const std::uint8_t> block, FoundEntries which,
                         std::uint32_t parent, std::multimap<std::uint32_t, DirEntryRecord>& out);

}  // namespace ferrox
