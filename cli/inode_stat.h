#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/json_writer.h"
#include "extfs/ext_volume.h"

namespace ferrox::cli {

// The inode behind a node as `stat` shows it below the statistics text,
// in the layout a user of debugfs's stat knows: type, mode, flags, owner,
// size, links, block count, the four times (local time with its zone) and
// the extents or block pointers.
struct InodeStat {
  std::vector<std::string> lines;
  JsonObject json;
};

// Nothing for a node without an inode of its own (a scan root, a find
// whose inode is not on disk) or whose inode cannot be read.
std::optional<InodeStat> DescribeInode(ExtVolume& volume, const FileNode& node);

}  // namespace ferrox::cli
