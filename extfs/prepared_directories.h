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
    // The folders its entries name, in the part's `folders`.
    std::size_t firstFolder = 0;
    std::size_t folderCount = 0;
    // Bytes of the names of the entries that name a node.
    std::uint64_t nameBytes = 0;
    // Entries naming the folder itself, left out (PreparedEntryList::selfEntries).
    std::uint64_t selfEntries = 0;
  };
  struct Part {
    PreparedEntryList list;
    std::vector<std::uint32_t> folders;
  };

  // The folder of node `slot`, or null when it was not prepared.
  const Directory* Find(std::uint32_t slot) const;
  std::span<const PreparedEntry> Entries(const Directory& directory) const {
    return std::span<const PreparedEntry>(parts[directory.part].list.entries)
        .subspan(directory.firstEntry, directory.entryCount);
  }
  const char* Names(const Directory& directory) const { return parts[directory.part].list.names.data(); }
  std::span<const std::uint32_t> Folders(const Directory& directory) const {
    return std::span<const std::uint32_t>(parts[directory.part].folders)
        .subspan(directory.firstFolder, directory.folderCount);
  }
  bool empty() const { return directories.empty(); }

  // Filled by ExtVolume::PrepareDirectories: one part per worker, the
  // folders of all, sorted by slot, and whether any node is named by more
  // than one of their entries (or the walk's first folder by any).
  std::vector<Part> parts;
  std::vector<Directory> directories;
  bool namesNodeTwice = false;
};

}  // namespace ferrox
