#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extfs/ext_volume.h"

namespace ferrox::cli {

// Tells which listed files are symbolic links and where they point. Only a
// file short enough to be a link has its inode looked at, and the inode
// table is read a window of blocks at a time, once for the run of rows
// whose inodes it holds (a folder's entries mostly have near numbers).
class LinkProbe {
 public:
  explicit LinkProbe(ExtVolume& volume) : volume_(volume) {}

  // The target of `node` when its inode is a symbolic link's.
  std::optional<std::string> TargetOf(const FileNode& node);

 private:
  ExtVolume& volume_;
  // The window held: its first block and how many blocks of it were read.
  std::uint64_t windowStart_ = UINT64_MAX;
  std::uint64_t windowBlocks_ = 0;
  std::vector<std::uint8_t> window_;
};

}  // namespace ferrox::cli
