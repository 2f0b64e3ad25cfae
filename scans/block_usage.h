#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "extfs/file_node.h"
#include "extfs/free_space_uninit.h"

namespace ferrox {

class ExtVolume;

// The block bitmaps of a volume as they are now, read a group at a time
// when first asked (an uninitialised group's bitmap is the one the file
// system assumes for it).
class BlockUsage {
 public:
  explicit BlockUsage(ExtVolume& volume);

  // True when the bitmap marks `block` in use; nothing when its group's
  // bitmap cannot be read or the block lies outside every group.
  std::optional<bool> InUse(std::uint64_t block);

 private:
  const std::vector<std::uint8_t>* Bitmap(std::uint64_t group);

  ExtVolume& volume_;
  UninitGroups uninit_;
  std::uint64_t blocksPerBit_ = 1;
  std::vector<std::optional<std::vector<std::uint8_t>>> bitmaps_;
  std::vector<bool> tried_;
};

// How many blocks of data a node's map names, and how many of those the
// bitmap now marks in use. Holes and preallocated ranges hold no data and
// are not counted; a block map is followed no further than the file's size.
struct BlockReuse {
  std::uint64_t dataBlocks = 0;
  std::uint64_t inUse = 0;
};
BlockReuse CountReusedBlocks(ExtVolume& volume, const FileNode& node, BlockUsage& usage);

}  // namespace ferrox
