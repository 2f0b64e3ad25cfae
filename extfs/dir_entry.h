#pragma once

#include <cstdint>
#include <string>

#include "volumes/ext_layout.h"

namespace ferrox {

// Blocks per read of extent-mapped directory data.
inline constexpr std::uint32_t kDirectoryRunBlocks = 100;

// A directory entry gathered by CollectDirEntries (live or from slack).
struct DirEntryRecord {
  std::uint32_t inodeNumber = 0;
  std::string name;     // shown name
  std::string rawName;  // bytes as stored
  std::uint16_t kind = 0;  // 3 file or symbolic link, 2 directory
  std::uint32_t parent = 0;  // inode of the "." entry met before it in the block, 0 none
};

}  // namespace ferrox
