#pragma once

#include <cstdint>
#include <optional>
#include <utility>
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

// The blocks a find's own inode still holds on the volume as it is now,
// so that the bitmap marks them in use on the find's account and not for
// another file: the data blocks an orphan's current map names (an inode
// the kernel keeps until its last close, blocks and all). A deleted inode
// whose blocks the delete freed owns none, even where its stale map still
// names them: a block of it in use now is another file's.
class OwnedBlocks {
 public:
  // Owns nothing.
  OwnedBlocks() = default;
  // The data blocks of `node`'s map, walked as CountReusedBlocks walks
  // them (no further than the node's size for a block map).
  static OwnedBlocks MappedBy(ExtVolume& volume, const FileNode& node);

  bool Contains(std::uint64_t block) const;
  // How many blocks are owned.
  std::uint64_t count() const;

 private:
  // [first, end) stretches, sorted, neither overlapping nor touching.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> runs_;
};

// How many blocks of data a node's map names, and how many of those the
// bitmap now marks in use for another file: a block in use that `owned`
// holds is counted apart (`inUseOwned`), not as reused. Holes and
// preallocated ranges hold no data and are not counted; a block map is
// followed no further than the file's size.
struct BlockReuse {
  std::uint64_t dataBlocks = 0;
  std::uint64_t inUse = 0;
  std::uint64_t inUseOwned = 0;
};
BlockReuse CountReusedBlocks(ExtVolume& volume, const FileNode& node, BlockUsage& usage,
                             const OwnedBlocks& owned = OwnedBlocks());

}  // namespace ferrox
