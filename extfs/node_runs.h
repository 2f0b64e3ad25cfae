#pragma once

#include <cstdint>

#include "extfs/data_runs.h"
#include "extfs/inode_map.h"

namespace ferrox {

class ExtFileSystem;

// A cursor over the data of `node` as the tree build kept its map: its
// extents, or its block pointers followed through `fs` (only the first
// `neededBlocks` logical blocks of them).
inline DataRunCursor NodeDataRuns(ExtFileSystem& fs, const InodeMap& map, const FileNode& node,
                                  std::uint64_t neededBlocks = DataRunCursor::kUnbounded) {
  if (node.usesExtents) return DataRunCursor(map.Extents(node));
  return DataRunCursor(fs, map.BlockPointers(node), neededBlocks);
}

}  // namespace ferrox
