#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "extfs/ext_ids.h"
#include "extfs/extent_tree.h"
#include "volumes/ext_layout.h"

namespace ferrox {

// What decoding an inode slot yields (the values a FileNode keeps).
struct DecodedInode {
  std::uint32_t inodeNumber = 0;
  std::uint16_t kind = 0;
  std::uint64_t size = 0;
  std::uint32_t changeTime = 0;
  bool usesExtents = false;
  bool symlink = false;  // i_mode says symbolic link
  std::array<std::uint32_t, 15> blockPointers{};
  std::vector<Extent> extents;
  // Extent tree blocks that could not be read or held no valid tree block:
  // the extents they map are missing from `extents`.
  std::uint32_t damagedMapBlocks = 0;
};

// Where inode N lies: its group, its slot in that group's table, and the
// table's first block.
struct InodeLocation {
  GroupNumber group;
  std::uint32_t slot = 0;
  BlockNumber tableBlock;
  std::uint64_t byteOffset = 0;  // slot x inodeSize into the table
};

// The inode editor's view of one inode.
struct InodeRecord {
  std::vector<std::uint8_t> bytes;          // inodeSize bytes
  std::array<std::uint8_t, 132> core{};     // its first 132 bytes
  std::array<std::uint8_t, 12> extentHeader{};
  std::vector<std::array<std::uint8_t, 12>> leafEntries;   // at most 4
  std::vector<std::array<std::uint8_t, 12>> indexEntries;  // at most 4
};

// Kind from i_mode and the deletion marks (0..4).
std::uint16_t InodeKind(std::uint16_t mode, std::uint16_t links, std::uint32_t dtime);

}  // namespace ferrox
