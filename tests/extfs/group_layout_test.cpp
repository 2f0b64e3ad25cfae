#include <gtest/gtest.h>

#include "extfs/group_layout.h"

namespace ferrox {
namespace {

// 1 KiB blocks, 1,024 blocks per group, 80 groups, 32-byte descriptors
// (32 per block, three descriptor blocks), sparse_super.
GroupLayout SmallLayout(bool metaBg, std::uint32_t firstMetaBg) {
  SuperblockFields fields;
  fields.blockSize = 1024;
  fields.blocksPerGroup = 1024;
  fields.firstDataBlock = 1;
  fields.blocksCount = 80 * 1024;
  fields.featureRoCompat = kRoCompatSparseSuper;
  fields.featureIncompat = metaBg ? kIncompatMetaBg : 0;
  fields.firstMetaBg = firstMetaBg;
  fields.reservedGdtBlocks = metaBg ? 0 : 7;
  return GroupLayoutOf(fields);
}

TEST(GroupLayout, SparseSuperblockGroups) {
  const GroupLayout layout = SmallLayout(false, 0);
  for (std::uint64_t g : {0, 1, 3, 5, 7, 9, 25, 27, 49}) EXPECT_TRUE(layout.HasSuperblock(g)) << g;
  for (std::uint64_t g : {2, 4, 6, 8, 10, 15, 21, 63}) EXPECT_FALSE(layout.HasSuperblock(g)) << g;
  EXPECT_EQ(layout.DescriptorBlocks(), 3u);
  EXPECT_EQ(layout.ClassicDescriptorBlocks(), 3u);
  EXPECT_EQ(layout.BaseMetadataBlocks(0), 1u + 3 + 7);
  EXPECT_EQ(layout.BaseMetadataBlocks(2), 0u);
}

// A file system resized into META_BG keeps its first s_first_meta_bg
// descriptor blocks in the classic table; the others lie in the first,
// second and last group of their meta-group, after a superblock backup.
struct MetaCase {
  std::uint32_t firstMetaBg;
  std::uint64_t index;
  int copy;
  std::uint64_t block;
};

TEST(GroupLayout, MetaBgDescriptorBlocks) {
  EXPECT_EQ(SmallLayout(true, 1).ClassicDescriptorBlocks(), 1u);
  EXPECT_EQ(SmallLayout(true, 0).ClassicDescriptorBlocks(), 0u);
  const MetaCase cases[] = {
      {1, 1, 0, 32 * 1024 + 1},  // group 32, no superblock backup
      {1, 1, 1, 33 * 1024 + 1},  // group 33
      {1, 1, 2, 63 * 1024 + 1},  // group 63
      {1, 2, 0, 64 * 1024 + 1},  // group 64
      {0, 0, 0, 2},              // group 0: after the primary superblock
      {0, 0, 1, 1024 + 1 + 1},   // group 1: after its superblock backup
      {0, 0, 2, 31 * 1024 + 1},  // group 31
  };
  for (const MetaCase& c : cases) {
    EXPECT_EQ(SmallLayout(true, c.firstMetaBg).MetaDescriptorBlock(c.index, c.copy), c.block)
        << c.index << "/" << c.copy;
  }
  const GroupLayout layout = SmallLayout(true, 1);
  // Group 25 (5^2) lies below the meta groups: superblock, one classic block.
  EXPECT_EQ(layout.BaseMetadataBlocks(25), 2u);
  EXPECT_EQ(layout.BaseMetadataBlocks(32), 1u);  // its meta-group's descriptor block
  EXPECT_EQ(layout.BaseMetadataBlocks(49), 1u);  // 7^2: a superblock backup only
  EXPECT_EQ(layout.BaseMetadataBlocks(63), 1u);
  EXPECT_EQ(layout.BaseMetadataBlocks(34), 0u);
}

TEST(GroupLayout, SparseSuper2Backups) {
  SuperblockFields fields;
  fields.blockSize = 4096;
  fields.blocksPerGroup = 32768;
  fields.blocksCount = 10 * 32768;
  fields.featureCompat = kCompatSparseSuper2;
  fields.backupGroups[0] = 1;
  fields.backupGroups[1] = 9;
  const GroupLayout layout = GroupLayoutOf(fields);
  EXPECT_TRUE(layout.HasSuperblock(0));
  EXPECT_TRUE(layout.HasSuperblock(1));
  EXPECT_TRUE(layout.HasSuperblock(9));
  EXPECT_FALSE(layout.HasSuperblock(3));
}

}  // namespace
}  // namespace ferrox
