#pragma once

#include <cstdint>

#include "extfs/superblock.h"

namespace ferrox {

// Where a file system keeps its group descriptors and the fixed metadata of
// each block group, as its superblock's feature flags say: the classic
// descriptor table after the superblock, or with META_BG one descriptor
// block per meta-group (the groups whose descriptors fill one block) kept
// in that meta-group's first group, with copies in its second and last;
// superblock backups in every group, in the sparse_super groups (0, 1 and
// the powers of 3, 5 and 7) or in the two sparse_super2 groups.
struct GroupLayout {
  std::uint32_t blockSize = 0;
  std::uint32_t blocksPerGroup = 0;
  std::uint32_t firstDataBlock = 0;
  std::uint64_t blocksCount = 0;
  std::uint64_t groupCount = 0;
  std::uint32_t descriptorStride = 32;
  bool metaBg = false;
  std::uint32_t firstMetaBg = 0;
  // With INCOMPAT_FLEX_BG the bitmaps and inode tables of a flex group (its
  // groupsPerFlex groups) may lie anywhere, normally packed in its first group.
  bool flexBg = false;
  std::uint64_t groupsPerFlex = 1;
  bool sparseSuper = false;
  bool sparseSuper2 = false;
  std::uint32_t backupGroups[2] = {0, 0};
  std::uint32_t reservedGdtBlocks = 0;

  std::uint64_t GroupFirstBlock(std::uint64_t group) const {
    return group * blocksPerGroup + firstDataBlock;
  }
  bool HasSuperblock(std::uint64_t group) const;
  std::uint64_t DescriptorsPerBlock() const { return descriptorStride ? blockSize / descriptorStride : 0; }
  // Blocks the whole descriptor table takes.
  std::uint64_t DescriptorBlocks() const;
  // Descriptor blocks kept in the classic table after the superblock: all
  // of them, or with META_BG the first s_first_meta_bg.
  std::uint64_t ClassicDescriptorBlocks() const;
  // Block of descriptor block `index` of the meta_bg part (index at least
  // ClassicDescriptorBlocks()); copy 0 is the meta-group's first group,
  // 1 its second, 2 its last.
  std::uint64_t MetaDescriptorBlock(std::uint64_t index, int copy) const;
  // Blocks at the start of `group` that its superblock backup and
  // descriptor blocks (reserved ones included) take.
  std::uint64_t BaseMetadataBlocks(std::uint64_t group) const;
};

GroupLayout GroupLayoutOf(const SuperblockFields& fields);

}  // namespace ferrox
