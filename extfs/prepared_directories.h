#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extfs/prepared_entries.h"

namespace ferrox {

// The folders of a volume read and parsed ahead of the tree walk, on
// several threads: for each, its prepared entries and what reading it
// took and lost. The walk links them in its own order; folders not here
// it reads itself.
class PreparedDirectories {
 public:
  struct Directory {
    std::uint32_t slot = 0;
    std::uint32_t part = 0;  // the list holding its entries and names
    std::size_t firstEntry = 0;
    std::size_t entryCount = 0;
    std::uint64_t blocksRead = 0;        // data blocks read, as the walk's budget counts them
    std::uint64_t unreadableBlocks = 0;  // data and map blocks that could not be read
  };

  // The folder of node `slot`, or null when it was not prepared.
  const Directory* Find(std::uint32_t slot) const;
  std::span<const PreparedEntry> Entries(const Directory& directory) const {
    return std::span<const PreparedEntry>(parts[directory.part].entries)
        .subspan(directory.firstEntry, directory.entryCount);
  }
  const char* Names(const Directory& directory) const { return parts[directory.part].names.data(); }
  bool empty() const { return directories.empty(); }

  // Filled by ExtVolume::PrepareDirectories: one part per worker, and the
  // folders of all, sorted by slot.
  std::vector<PreparedEntryList> parts;
  std::vector<Directory> directories;
};

}  // namespace ferrox
