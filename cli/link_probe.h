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

  // The target of `node` when its inode is a symbolic link's. Kept inline
  // for a listing's sake: most nodes are no link, and that shows at once.
  std::optional<std::string> TargetOf(const FileNode& node) {
    if (!node.symlink && node.origin != kOriginDeletedInode) return std::nullopt;
    return TargetOfCandidate(node);
  }

 private:
  // A node the tree build marked as a link, or one of the deleted-inode
  // scan's whose inode may be one.
  std::optional<std::string> TargetOfCandidate(const FileNode& node);

  ExtVolume& volume_;
  InodeTableWindow window_;
};

}  // namespace ferrox::cli
