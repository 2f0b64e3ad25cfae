#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace ferrox {

class ExtFileSystem;

// Groups whose block bitmap was never initialised (bg_flags
// BLOCK_UNINIT, honoured only with group-descriptor checksums): their
// bitmap block on disk means nothing, and the file system treats every
// block of the group as free except its superblock backup, descriptor
// blocks and the group's own bitmaps and inode table that lie in it.
class UninitGroups {
 public:
  // Reads the superblock and descriptor flags of a configured volume
  // (superblock and group entries loaded). Empty when no group is uninit.
  static UninitGroups Read(ExtFileSystem& fs);

  bool IsUninit(std::uint64_t group) const { return group < uninit_.size() && uninit_[group]; }
  // The bitmap the file system assumes for uninit group `group`
  // (`bitmapBytes` bytes, bit set = in use; each bit `blocksPerBit` blocks,
  // a cluster on a file system with bigalloc).
  std::vector<std::uint8_t> SynthesizedBitmap(const ExtFileSystem& fs, std::uint64_t group, std::uint32_t bitmapBytes,
                                              std::uint64_t blocksPerBit = 1) const;

 private:
  std::vector<bool> uninit_;
};

}  // namespace ferrox
