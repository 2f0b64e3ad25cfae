#include "extfs/block_map_walk.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "extfs/inode_data.h"
#include "tests/extfs/ext_test_support.h"

namespace ferrox {
namespace {

constexpr std::uint32_t kBlock = 1024;

std::vector<std::pair<std::uint64_t, std::uint64_t>> AllBlocks(BlockMapWalk& walk) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;
  std::uint64_t logical = 0;
  std::uint64_t physical = 0;
  while (walk.Next(&logical, &physical)) blocks.emplace_back(logical, physical);
  return blocks;
}

// The walk over the disk yields the data blocks debugfs lists for files of
// a tool-made ext2 with 1 KiB blocks, through all three indirect chains and
// past holes.
TEST(BlockMapWalk, AgreesWithDebugfs) {
  if (!testing::HaveFixture("ext2-1k.img")) GTEST_SKIP() << "ext2-1k.img was not built";
  const std::string image = testing::FixturePath("ext2-1k.img");
  auto volume = testing::OpenFixtureVolume("ext2-1k.img");
  ASSERT_NE(volume, nullptr);
  for (const char* path : {"/big/single-indirect.bin", "/big/three-mib.bin", "/big/sparse.bin", "/big/triple.bin"}) {
    const testing::PeerBlockMap peer = testing::PeerBlocksOf(image, path);
    ASSERT_NE(peer.inode, 0u) << path;
    const auto raw = ReadRawInode(volume->fileSystem(), peer.inode);
    ASSERT_TRUE(raw) << path;
    std::array<std::uint32_t, 15> pointers{};
    for (std::uint32_t i = 0; i < kBlockPointers; ++i) pointers[i] = ByteReader(*raw).Le32(kInodeBlock + 4 * i);
    BlockMapWalk walk(VolumeBlockReader(volume->fileSystem()), volume->blockSize(), pointers);
    EXPECT_EQ(AllBlocks(walk), peer.blocks) << path;
    EXPECT_EQ(walk.unreadableMapBlocks(), 0u);
    EXPECT_FALSE(walk.cutShort());
  }
}

// Every entry of indirect block b names block b * 1000 + entry (a double
// indirect block's entries name more indirect blocks).
class FannedMap {
 public:
  BlockReader Reader() {
    return [this](std::uint64_t block, std::span<std::uint8_t> out) {
      reads.push_back(block);
      for (std::uint32_t e = 0; e < kBlock / 4; ++e)
        PutLe32(out, 4 * e, static_cast<std::uint32_t>(block * 1000 + e + 1));
      return true;
    };
  }
  std::vector<std::uint64_t> reads;
};

// The file's length bounds what is read; a budget ends the walk at the
// indirect block that would pass it, per walk and across walks that share
// a count.
TEST(BlockMapWalk, NeededBlocksAndBudgets) {
  std::array<std::uint32_t, 15> pointers{};
  for (std::uint32_t i = 0; i < 12; ++i) pointers[i] = 100 + i;
  pointers[12] = 5;  // single: 5001 ...
  pointers[13] = 6;  // double: 6001 -> 6001001 ...
  pointers[14] = 7;

  FannedMap map;
  BlockMapWalk bounded(map.Reader(), kBlock, pointers, 12 + 256 + 3);
  const auto blocks = AllBlocks(bounded);
  ASSERT_EQ(blocks.size(), 12u + 256u + 3u);
  EXPECT_EQ(blocks[12], (std::pair<std::uint64_t, std::uint64_t>{12, 5001}));
  EXPECT_EQ(blocks.back(), (std::pair<std::uint64_t, std::uint64_t>{12 + 256 + 2, 6001003}));
  // The triple chain and the rest of the double one lie past the file.
  EXPECT_EQ(map.reads, (std::vector<std::uint64_t>{5, 6, 6001}));
  EXPECT_FALSE(bounded.cutShort());

  std::uint64_t shared = 4;
  FannedMap first;
  BlockMapWalk twoReads(first.Reader(), kBlock, pointers, BlockMapWalk::kUnbounded, ReadBudget{2, &shared});
  EXPECT_EQ(AllBlocks(twoReads).size(), 12u + 256u);  // the double chain's first child is not read
  EXPECT_TRUE(twoReads.cutShort());
  EXPECT_EQ(first.reads.size(), 2u);
  EXPECT_EQ(shared, 2u);
  FannedMap second;
  BlockMapWalk rest(second.Reader(), kBlock, pointers, BlockMapWalk::kUnbounded, ReadBudget{100, &shared});
  AllBlocks(rest);
  EXPECT_TRUE(rest.cutShort());
  EXPECT_EQ(second.reads.size(), 2u);
  EXPECT_EQ(shared, 0u);
}

}  // namespace
}  // namespace ferrox
