#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ferrox {

class ExtFileSystem;
class FileTree;

// A directory entry the tree walk will link, with everything about it that
// needs no change to the tree worked out already: the node it names, what
// kind it is, and where its name lies.
struct PreparedEntry {
  std::uint32_t slot = 0;        // the node named; kNoSlot: its inode's table block was not read
  std::uint32_t nameOffset = 0;  // into the names the entry was prepared with
  std::uint8_t nameLength = 0;
  std::uint8_t isFile = 0;  // a file or symbolic link (else a folder)
};

// The prepared entries of some directory data and the bytes of their names.
struct PreparedEntryList {
  std::vector<PreparedEntry> entries;
  std::string names;
  // Entries left out because they name the folder they are in (other than
  // "." and ".."): a cycle the tree cuts, counted so that it is reported.
  std::uint64_t selfEntries = 0;

  void Clear() {
    entries.clear();
    names.clear();
    selfEntries = 0;
  }
};

// Appends to `out` the entries of directory `dirSlot`'s data `data` (whole
// blocks of `blockSize`, the last one possibly cut short) that the walk
// links, in their order: those the linked rule takes along each block's
// lenient chain (dir_entry_rule.h, dir_block_entries.h), less "." and "..",
// an entry naming the folder itself (counted in out.selfEntries) and one whose inode's mode (asked when
// the entry has no file type) is no file, folder or link. Only reads the
// tree and the device, so workers prepare directories side by side once
// the inode map is built.
void PrepareEntries(ExtFileSystem& fs, const FileTree& tree, std::uint32_t dirSlot, std::span<const std::uint8_t> data,
                    std::uint32_t blockSize, PreparedEntryList& out);

}  // namespace ferrox
