#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "extfs/group_descriptors.h"

namespace ferrox {

// The blocks that the group descriptors of a file system claim for their
// groups' bitmaps and inode tables, with the primary superblock area, so
// that a descriptor can be checked against every other group's metadata
// without comparing all pairs.
class MetadataClaims {
 public:
  MetadataClaims() = default;
  // `entries` as read; entries that do not lie inside the volume claim
  // nothing. Blocks [0, reservedEnd) belong to no group.
  MetadataClaims(std::span<const GroupEntry> entries, std::uint64_t tableBlocks, std::uint64_t blocksCount,
                 std::uint64_t reservedEnd);

  // True when a bitmap or the inode table of `entry` (the descriptor of
  // `group`) lies in blocks another group's descriptor claims, or in the
  // reserved area.
  bool Overlaps(const GroupEntry& entry, std::uint64_t group) const;

 private:
  struct Claim {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // one past the last block
    std::uint64_t owner = 0;
  };
  static constexpr std::uint64_t kNoGroup = ~std::uint64_t{0};
  bool Hits(std::uint64_t start, std::uint64_t end, std::uint64_t group) const;

  std::vector<Claim> claims_;             // by start
  std::vector<std::uint64_t> furthestEnd_;  // furthest end among claims_[0..i]
  std::uint64_t tableBlocks_ = 1;
};

// True when the three blocks of `entry` and its whole inode table lie in
// blocks 0 .. blocksCount - 1.
bool EntryInsideVolume(const GroupEntry& entry, std::uint64_t tableBlocks, std::uint64_t blocksCount);

}  // namespace ferrox
