#pragma once

#include <cstdint>
#include <vector>

#include "extfs/extent_tree.h"

namespace ferrox {

class ExtVolume;
class BlockUsage;

// The extents a kernel delete left reachable in a deleted inode whose
// tree had index blocks: the delete empties the root in i_block (no
// entries, depth 0) but leaves its old first index entry (bytes 12 to 23)
// behind, and the freed tree blocks keep their content. When that entry
// covers the file from block 0 and names a block that the bitmap marks
// free and that still is an extent tree block, the extents of that tree
// are returned in file order; otherwise none. The file's size is gone
// with the delete: the caller can only estimate it from the last extent.
std::vector<Extent> RecoverClearedExtents(ExtVolume& volume, std::uint32_t inode, BlockUsage& usage);

}  // namespace ferrox
