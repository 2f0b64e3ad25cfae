#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "scans/journal_copy_maps.h"
#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"

namespace ferrox {
namespace {

constexpr std::uint32_t kBlock = 1024;

// An extent tree block of depth `depth` whose `entries` index entries name
// blocks `first`, `first` + 1, ...
std::vector<std::uint8_t> IndexBlock(std::uint16_t depth, std::uint16_t entries, std::uint32_t first) {
  std::vector<std::uint8_t> block(kBlock, 0);
  PutLe16(block, 0, kExtentMagic);
  PutLe16(block, 2, entries);
  PutLe16(block, 4, static_cast<std::uint16_t>(kBlock / 12 - 1));
  PutLe16(block, 6, depth);
  for (std::uint16_t i = 0; i < entries; ++i) {
    PutLe32(block, 12 + 12 * i, i);
    PutLe32(block, 12 + 12 * i + 4, first + i);
  }
  return block;
}

std::vector<std::uint8_t> RootOf(std::uint16_t depth, std::uint16_t entries, std::uint32_t first) {
  auto block = IndexBlock(depth, entries, first);
  block.resize(kInodeBlockBytes);
  PutLe16(block, 4, 4);
  return block;
}

// A hostile tree that fans out at every level stops at its budgets: the
// reads never pass the per-inode or the scan's count, and the map says it
// was cut short.
TEST(JournalCopyMaps, ExtentWalksStopAtTheirBudgets) {
  std::uint64_t reads = 0;
  // Every block below is an index block of the depth asked, naming 80 more.
  auto reader = [&reads](std::uint64_t block, std::span<std::uint8_t> out) {
    ++reads;
    const std::uint16_t depth = static_cast<std::uint16_t>(block >> 24);
    const auto made = IndexBlock(depth == 0 ? 0 : depth - 1, 80, static_cast<std::uint32_t>(((depth - 1) << 24) + block * 80));
    std::copy(made.begin(), made.end(), out.begin());
    return true;
  };
  const auto root = RootOf(4, 4, 4u << 24);
  std::uint64_t scanLeft = 1000;
  const CopyMap map = ExtentMapOfCopy(root, kBlock, reader, TreeReadBudget{50, &scanLeft});
  EXPECT_TRUE(map.cutShort);
  EXPECT_EQ(reads, 50u);
  EXPECT_EQ(scanLeft, 950u);
  // The scan's budget binds when it is the smaller one.
  reads = 0;
  scanLeft = 7;
  EXPECT_TRUE(ExtentMapOfCopy(root, kBlock, reader, TreeReadBudget{50, &scanLeft}).cutShort);
  EXPECT_EQ(reads, 7u);
  EXPECT_EQ(scanLeft, 0u);
}

TEST(JournalCopyMaps, DepthAndMagicAreChecked) {
  std::uint64_t reads = 0;
  auto noBlocks = [&reads](std::uint64_t, std::span<std::uint8_t>) {
    ++reads;
    return true;  // zeros: no tree block
  };
  std::uint64_t scanLeft = 100;
  // Deeper than EXT builds: nothing is read.
  EXPECT_TRUE(ExtentMapOfCopy(RootOf(6, 1, 10), kBlock, noBlocks, TreeReadBudget{10, &scanLeft}).damaged);
  EXPECT_EQ(reads, 0u);
  // A child without the magic adds nothing and marks the map damaged.
  const CopyMap map = ExtentMapOfCopy(RootOf(1, 2, 10), kBlock, noBlocks, TreeReadBudget{10, &scanLeft});
  EXPECT_TRUE(map.damaged);
  EXPECT_TRUE(map.extents.empty());
  EXPECT_EQ(reads, 2u);
}

// An indirect chain read through the reader: its entries become runs, only
// as far as the file's blocks go; a budget of one block reads one.
TEST(JournalCopyMaps, BlockMapsFollowTheirIndirectBlocks) {
  std::array<std::uint32_t, 15> pointers{};
  for (std::uint32_t i = 0; i < 12; ++i) pointers[i] = 100 + i;
  pointers[12] = 500;
  auto reader = [](std::uint64_t block, std::span<std::uint8_t> out) {
    if (block != 500) return false;
    for (std::uint32_t e = 0; e < kBlock / 4; ++e) PutLe32(out, 4 * e, 112 + e);
    return true;
  };
  std::uint64_t scanLeft = 100;
  const CopyMap map = BlockMapOfCopy(pointers, kBlock, 20, reader, TreeReadBudget{5, &scanLeft});
  ASSERT_EQ(map.extents.size(), 1u);
  EXPECT_EQ(map.extents[0].start, 100u);
  EXPECT_EQ(map.extents[0].length, 20u);
  EXPECT_FALSE(map.cutShort);
  pointers[13] = 600;  // a double chain the file never reaches
  EXPECT_EQ(BlockMapOfCopy(pointers, kBlock, 20, reader, TreeReadBudget{5, &scanLeft}).extents.size(), 1u);
  EXPECT_EQ(scanLeft, 98u);
  const CopyMap cut = BlockMapOfCopy(pointers, kBlock, 300, reader, TreeReadBudget{1, &scanLeft});
  EXPECT_TRUE(cut.cutShort);
}

}  // namespace
}  // namespace ferrox
