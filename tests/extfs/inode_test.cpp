#include <gtest/gtest.h>

#include "extfs/data_runs.h"
#include "tests/extfs/ext_test_support.h"

namespace ferrox {
namespace {

constexpr std::uint32_t kBlock = 1024;

std::array<std::uint8_t, 132> Slot(std::uint16_t mode, std::uint16_t links, std::uint32_t dtime, std::uint32_t sizeLow,
                                   std::uint32_t sizeHigh = 0) {
  std::array<std::uint8_t, 132> raw{};
  PutLe16(raw, 0x00, mode);
  PutLe32(raw, 0x04, sizeLow);
  PutLe32(raw, 0x0C, 1700000000);
  PutLe32(raw, 0x14, dtime);
  PutLe16(raw, 0x1A, links);
  PutLe32(raw, 0x28, 500);
  PutLe32(raw, 0x6C, sizeHigh);
  return raw;
}

// Writes an extent header at `at`.
void PutHeader(std::span<std::uint8_t> out, std::size_t at, std::uint16_t entries, std::uint16_t depth) {
  PutLe16(out, at, kExtentMagic);
  PutLe16(out, at + 2, entries);
  PutLe16(out, at + 4, 4);
  PutLe16(out, at + 6, depth);
}
void PutLeaf(std::span<std::uint8_t> out, std::size_t at, std::uint32_t logical, std::uint16_t length, std::uint64_t start) {
  PutLe32(out, at, logical);
  PutLe16(out, at + 4, length);
  PutLe16(out, at + 6, static_cast<std::uint16_t>(start >> 32));
  PutLe32(out, at + 8, static_cast<std::uint32_t>(start));
}
void PutIndex(std::span<std::uint8_t> out, std::size_t at, std::uint64_t child) {
  PutLe32(out, at + 4, static_cast<std::uint32_t>(child));
  PutLe16(out, at + 8, static_cast<std::uint16_t>(child >> 32));
}

TEST(DecodeInode, Kinds) {
  auto volume = testing::MemoryVolume(std::vector<std::uint8_t>(16 * kBlock), kBlock);
  struct Case {
    std::uint16_t mode;
    std::uint16_t links;
    std::uint32_t dtime;
    std::uint16_t kind;
  };
  for (const Case& c : {Case{0x81A4, 1, 0, kKindFile}, Case{0x81A4, 0, 5, kKindDeletedFile},
                        Case{0x81A4, 0, 0, kKindFile}, Case{0x81A4, 2, 5, kKindFile},
                        Case{0x41ED, 2, 0, kKindDirectory}, Case{0x41ED, 0, 9, kKindDeletedDirectory},
                        Case{0xA1FF, 1, 0, kKindFile}, Case{0xC1ED, 1, 0, kKindFile},
                        Case{0x61B0, 1, 0, kKindDirectory}, Case{0x21B0, 1, 0, kKindOther},
                        Case{0x11B0, 1, 0, kKindOther}, Case{0x0000, 1, 0, kKindOther}}) {
    DecodedInode out;
    ASSERT_TRUE(volume->DecodeInode(Slot(c.mode, c.links, c.dtime, 10), InodeNumber(12), out)) << c.mode;
    EXPECT_EQ(out.kind, c.kind) << std::hex << c.mode << " links " << c.links << " dtime " << c.dtime;
    EXPECT_EQ(out.inodeNumber, 12u);
    EXPECT_EQ(out.changeTime, 1700000000u);
    EXPECT_EQ(out.blockPointers[0], 500u);
  }
}

TEST(DecodeInode, EmptySlotAndSize) {
  auto volume = testing::MemoryVolume(std::vector<std::uint8_t>(16 * kBlock), kBlock);
  DecodedInode out;
  auto empty = Slot(0x81A4, 0, 0, 0);
  PutLe32(empty, 0x28, 0);
  EXPECT_FALSE(volume->DecodeInode(empty, InodeNumber(5), out));
  ASSERT_TRUE(volume->DecodeInode(Slot(0x81A4, 1, 0, 0, 1), InodeNumber(5), out));
  EXPECT_EQ(out.size, 4294967296ull);
}

TEST(DecodeInode, ExtentRoots) {
  auto volume = testing::MemoryVolume(std::vector<std::uint8_t>(16 * kBlock), kBlock);
  auto raw = Slot(0x81A4, 1, 0, 4096);
  PutLe32(raw, 0x20, kExtentsFlag);
  PutHeader(raw, 0x28, 3, 0);
  PutLeaf(raw, 0x34, 0, 4, 0x123456789Aull);
  PutLeaf(raw, 0x40, 10, 32768, 200);          // longest initialized extent
  PutLeaf(raw, 0x4C, 40000, 32768 + 7, 300);  // unwritten: 7 blocks of zeros
  DecodedInode out;
  ASSERT_TRUE(volume->DecodeInode(raw, InodeNumber(12), out));
  EXPECT_TRUE(out.usesExtents);
  EXPECT_EQ(out.blockPointers, (std::array<std::uint32_t, 15>{}));
  ASSERT_EQ(out.extents.size(), 3u);
  EXPECT_EQ(out.extents[0].start, 0x123456789Aull);
  EXPECT_EQ(out.extents[0].length, 4u);
  EXPECT_EQ(out.extents[1].logicalBlock, 10u);
  EXPECT_EQ(out.extents[1].length, 32768u);
  EXPECT_EQ(out.extents[1].unwritten, 0);
  EXPECT_EQ(out.extents[2].logicalBlock, 40000u);
  EXPECT_EQ(out.extents[2].length, 7u);
  EXPECT_EQ(out.extents[2].unwritten, 1);

  PutHeader(raw, 0x28, 5, 0);
  EXPECT_FALSE(volume->DecodeInode(raw, InodeNumber(12), out));  // more than the inode holds
  PutHeader(raw, 0x28, 5, 1);
  EXPECT_FALSE(volume->DecodeInode(raw, InodeNumber(12), out));
  PutHeader(raw, 0x28, 1, 6);
  EXPECT_FALSE(volume->DecodeInode(raw, InodeNumber(12), out));  // deeper than EXT builds
}

TEST(WalkExtentBlock, DepthFallsByOnePerLevel) {
  std::vector<std::uint8_t> bytes(16 * kBlock);
  std::span<std::uint8_t> disk(bytes);
  // Block 3: index of depth 1 with two children: leaf block 4 and block 5,
  // which claims depth 1 and points at itself.
  PutHeader(disk, 3 * kBlock, 3, 1);
  PutIndex(disk, 3 * kBlock + 12, 4);
  PutIndex(disk, 3 * kBlock + 24, 5);
  PutIndex(disk, 3 * kBlock + 36, 3);  // back to itself
  PutHeader(disk, 4 * kBlock, 2, 0);
  PutLeaf(disk, 4 * kBlock + 12, 0, 2, 8);
  PutLeaf(disk, 4 * kBlock + 24, 2, 1, 11);
  PutHeader(disk, 5 * kBlock, 1, 1);
  PutIndex(disk, 5 * kBlock + 12, 5);
  // Block 6: a leaf claiming more entries than a block holds.
  PutHeader(disk, 6 * kBlock, 85, 0);
  auto volume = testing::MemoryVolume(bytes, kBlock);

  std::vector<Extent> extents;
  EXPECT_TRUE(WalkExtentBlock(volume->fileSystem(), BlockNumber(3), 1, &extents));
  ASSERT_EQ(extents.size(), 2u);
  EXPECT_EQ(extents[0].start, 8u);
  EXPECT_EQ(extents[1].start, 11u);
  EXPECT_EQ(extents[1].logicalBlock, 2u);

  extents.clear();
  EXPECT_TRUE(WalkExtentBlock(volume->fileSystem(), BlockNumber(4), 1, &extents));  // wrong depth: ignored
  EXPECT_TRUE(extents.empty());
  EXPECT_TRUE(WalkExtentBlock(volume->fileSystem(), BlockNumber(6), 0, &extents));
  EXPECT_TRUE(extents.empty());
  EXPECT_TRUE(WalkExtentBlock(volume->fileSystem(), BlockNumber(99), 0, &extents));  // unreadable: nothing
  EXPECT_FALSE(WalkExtentBlock(volume->fileSystem(), BlockNumber(4), 0, nullptr));
}

// An index entry that names a block which is no tree block (its data was
// reused, or the entry is damaged) yields no extents, even when the
// block's bytes happen to look like a header of the right depth.
TEST(WalkExtentBlock, BlockWithoutTheMagicIsNoTreeBlock) {
  std::vector<std::uint8_t> bytes(16 * kBlock);
  std::span<std::uint8_t> disk(bytes);
  PutHeader(disk, 4 * kBlock, 1, 0);
  PutLeaf(disk, 4 * kBlock + 12, 0, 3, 9);
  PutLe16(disk, 4 * kBlock, 0x0102);
  auto volume = testing::MemoryVolume(bytes, kBlock);
  std::vector<Extent> extents;
  EXPECT_TRUE(WalkExtentBlock(volume->fileSystem(), BlockNumber(4), 0, &extents));
  EXPECT_TRUE(extents.empty());
}

TEST(WalkBlockMap, FileOrderSkippingZeros) {
  std::vector<std::uint8_t> bytes(64 * kBlock);
  std::span<std::uint8_t> disk(bytes);
  PutLe32(disk, 20 * kBlock + 0, 30);  // single indirect: 30, 0, 31
  PutLe32(disk, 20 * kBlock + 8, 31);
  PutLe32(disk, 21 * kBlock + 4, 22);  // double: second entry -> block 22
  PutLe32(disk, 22 * kBlock + 0, 40);
  PutLe32(disk, 23 * kBlock + 0, 24);  // triple: 23 -> 24 -> 25 -> 50
  PutLe32(disk, 24 * kBlock + 0, 25);
  PutLe32(disk, 25 * kBlock + 1020, 50);
  auto volume = testing::MemoryVolume(bytes, kBlock);
  std::array<std::uint32_t, 15> pointers{};
  pointers[0] = 100;
  pointers[2] = 102;
  pointers[11] = 111;
  pointers[12] = 20;
  pointers[13] = 21;
  pointers[14] = 23;
  std::vector<std::uint32_t> seen;
  WalkBlockMap(volume->fileSystem(), pointers, [&](std::uint32_t b) {
    seen.push_back(b);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{100, 102, 111, 30, 31, 40, 50}));
  seen.clear();
  WalkBlockMap(volume->fileSystem(), pointers, [&](std::uint32_t b) {
    seen.push_back(b);
    return seen.size() < 2;
  });
  EXPECT_EQ(seen.size(), 2u);
}

TEST(ReadBlocks, LastBlockIsReadable) {
  std::vector<std::uint8_t> bytes(8 * kBlock);
  bytes[7 * kBlock] = 0x5A;
  auto volume = testing::MemoryVolume(bytes, kBlock);
  std::vector<std::uint8_t> out(kBlock);
  EXPECT_TRUE(volume->ReadBlocks(BlockNumber(0), out.data(), kBlock));
  EXPECT_TRUE(volume->ReadBlocks(BlockNumber(7), out.data(), kBlock));
  EXPECT_EQ(out[0], 0x5A);
  EXPECT_FALSE(volume->ReadBlocks(BlockNumber(8), out.data(), kBlock));
  EXPECT_FALSE(volume->ReadBlocks(BlockNumber(0), out.data(), 0));
  EXPECT_FALSE(volume->ReadBlocks(BlockNumber(0), nullptr, kBlock));
  std::vector<std::uint8_t> two(2 * kBlock);
  EXPECT_FALSE(volume->ReadBlocks(BlockNumber(7), two.data(), 2 * kBlock));  // short read
}

TEST(InodeLocation, GroupsAndSlots) {
  auto volume = testing::MemoryVolume(std::vector<std::uint8_t>(64 * kBlock), kBlock);
  volume->fileSystem().superblock.inodesPerGroup = 16;
  volume->fileSystem().superblock.inodeSize = 256;
  volume->fileSystem().inodeTableSectors = 8;
  volume->fileSystem().groups = {GroupEntry{3, 4, 5}, GroupEntry{20, 21, 22}};
  auto first = volume->LocateInode(InodeNumber(1));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->tableBlock, BlockNumber(5));
  EXPECT_EQ(first->byteOffset, 0u);
  auto second = volume->LocateInode(InodeNumber(17));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->group, GroupNumber(1));
  EXPECT_EQ(second->tableBlock, BlockNumber(22));
  EXPECT_EQ(second->byteOffset, 0u);
  EXPECT_EQ(volume->LocateInode(InodeNumber(18))->byteOffset, 256u);
  EXPECT_FALSE(volume->LocateInode(InodeNumber(0)));
  EXPECT_FALSE(volume->LocateInode(InodeNumber(33)));

  EXPECT_FALSE(volume->ReadInode(InodeNumber(0)));
  const std::optional<InodeRecord> record = volume->ReadInode(InodeNumber(17));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->bytes.size(), 256u);
}

}  // namespace
}  // namespace ferrox

namespace ferrox {
namespace {

// With 128-byte inodes the last slot of a table holds fewer than the 132
// bytes decoded; it is still an inode.
TEST(LoadInodeTables, LastSlotOfA128ByteTable) {
  std::vector<std::uint8_t> bytes(32 * kBlock);
  std::span<std::uint8_t> slot(bytes.data() + 5 * kBlock + 7 * 128, 128);
  PutLe16(slot, 0x00, 0x81A4);
  PutLe32(slot, 0x04, 77);
  PutLe16(slot, 0x1A, 1);
  PutLe32(slot, 0x28, 20);
  auto volume = testing::MemoryVolume(bytes, kBlock);
  volume->fileSystem().superblock.inodesPerGroup = 8;
  volume->fileSystem().superblock.inodeSize = 128;
  volume->fileSystem().inodeTableSectors = 2;
  volume->fileSystem().groups = {GroupEntry{3, 4, 5}};
  volume->LoadInodeTables();
  const FileNode* node = volume->tree().inodes.FindNode(8);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->size, 77u);
  EXPECT_EQ(volume->tree().inodes.BlockPointers(*node)[0], 20u);
}

}  // namespace
}  // namespace ferrox
