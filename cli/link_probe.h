#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extfs/ext_volume.h"
#include "extfs/inode_window.h"

namespace ferrox::cli {

// Tells which listed files are symbolic links and where they point: the
// tree build marks the links among its nodes; a deleted inode's node has
// its inode looked at (through a window over the inode table).
class LinkProbe {
 public:
  explicit LinkProbe(ExtVolume& volume) : volume_(volume), window_(volume) {}

  // The target of `node` when its inode is a symbolic link's.
  std::optional<std::string> TargetOf(const FileNode& node);

 private:
  ExtVolume& volume_;
  InodeTableWindow window_;
};

}  // namespace ferrox::cli
