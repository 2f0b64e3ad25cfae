#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extfs/ext_volume.h"

namespace ferrox::cli {

// Tells which listed files are symbolic links and where they point. Only a
// file short enough to be a link has its inode looked at, and each block of
// an inode table is read once for the run of rows whose inodes it holds.
class LinkProbe {
 public:
  explicit LinkProbe(ExtVolume& volume) : volume_(volume) {}

  // The target of `node` when its inode is a symbolic link's.
  std::optional<std::string> TargetOf(const FileNode& node);

 private:
  ExtVolume& volume_;
  std::uint64_t cachedBlock_ = UINT64_MAX;
  bool cachedRead_ = false;
  std::vector<std::uint8_t> block_;
};

}  // namespace ferrox::cli
