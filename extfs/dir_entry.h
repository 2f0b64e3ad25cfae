#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

// File types of a directory entry that the reader acts on.
inline constexpr std::uint8_t kDirEntryFile = 1;
inline constexpr std::uint8_t kDirEntryDirectory = 2;
inline constexpr std::uint8_t kDirEntrySymlink = 7;
inline constexpr std::uint32_t kDirEntryHeader = 8;

// A directory entry gathered by CollectDirEntries (live or from slack).
struct DirEntryRecord {
  std::uint32_t inodeNumber = 0;
  std::string name;     // shown name
  std::string rawName;  // bytes as stored
  std::uint16_t kind = 0;  // 3 file or symbolic link, 2 directory
  std::uint32_t parent = 0;  // inode of the "." entry met before it in the block, 0 none
};

}  // namespace ferrox
