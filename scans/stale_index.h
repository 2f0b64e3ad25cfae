#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "extfs/extent_tree.h"

namespace ferrox {

class ExtVolume;

// What a deleted ext4 inode's stale index entry still reaches.
struct StaleIndexMap {
  std::vector<Extent> extents;
  // The end of the last extent in bytes: the file's size is no longer
  // known, this is the most it can have been.
  std::uint64_t sizeEstimate = 0;
};

// A file of extent depth >= 1 deleted by the kernel keeps the old first
// index entry in bytes 12-23 of i_block past a root emptied to
// eh_entries = 0, and the tree blocks it names keep their content when they
// are freed. Follows that entry: each tree block must carry the extent
// magic, hold no more entries than fit and sit one level below the one
// above; every extent must lie inside the volume and every block of it be
// free in the block bitmap now (else the data is someone else's by now).
// At most 64 tree blocks are read. Nothing when the inode is not such a
// one or anything fails.
std::optional<StaleIndexMap> StaleIndexExtents(ExtVolume& volume, std::span<const std::uint8_t> rawInode);

}  // namespace ferrox
