#include "extfs/extent_walk.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "extfs/inode_data.h"
#include "tests/extfs/ext_test_support.h"

namespace ferrox {
namespace {

constexpr std::uint32_t kBlock = 1024;

// Tree blocks by number; a block not here cannot be read.
using Blocks = std::map<std::uint64_t, std::vector<std::uint8_t>>;

std::vector<std::uint8_t> TreeBlock(std::uint16_t depth, const std::vector<std::uint64_t>& children,
                                    std::size_t bytes = kBlock) {
  std::vector<std::uint8_t> block(bytes, 0);
  PutLe16(block, 0, kExtentMagic);
  PutLe16(block, 2, static_cast<std::uint16_t>(children.size()));
  PutLe16(block, 4, static_cast<std::uint16_t>(bytes / 12 - 1));
  PutLe16(block, 6, depth);
  for (std::size_t i = 0; i < children.size(); ++i) {
    const std::size_t at = 12 + 12 * i;
    if (depth == 0) {
      // A leaf: one block at `children[i]`, logical block 10 * i.
      PutLe32(block, at, static_cast<std::uint32_t>(10 * i));
      PutLe16(block, at + 4, 1);
      PutLe32(block, at + 8, static_cast<std::uint32_t>(children[i]));
    } else {
      PutLe32(block, at + 4, static_cast<std::uint32_t>(children[i]));
    }
  }
  return block;
}

std::vector<std::uint8_t> Root(std::uint16_t depth, const std::vector<std::uint64_t>& children) {
  auto root = TreeBlock(depth, children, 60);
  PutLe16(root, 4, 4);
  return root;
}

struct WalkCase {
  const char* name;
  Blocks blocks;
  int firstDepth;  // of block 10, where the walk starts
  bool wholeOrNothing;
  std::uint64_t perWalk;
  std::vector<std::uint64_t> starts;  // the extents found, by their first block
  std::uint32_t damagedBlocks;
  bool cutShort;
};

class ExtentSubtreeWalk : public ::testing::TestWithParam<WalkCase> {};

// The same damaged trees under the live and journal rules (pass the damage
// over, count it, walk the rest) and the stale index's (all or nothing);
// block 10 is where each walk starts, 500 and up are data blocks.
TEST_P(ExtentSubtreeWalk, FindsWhatItsRulesAllow) {
  const WalkCase& c = GetParam();
  std::set<std::uint64_t> read;
  const BlockReader reader = [&](std::uint64_t block, std::span<std::uint8_t> out) {
    read.insert(block);
    const auto found = c.blocks.find(block);
    if (found == c.blocks.end()) return false;
    std::copy(found->second.begin(), found->second.end(), out.begin());
    return true;
  };
  ExtentWalkRules rules;
  rules.wholeOrNothing = c.wholeOrNothing;
  rules.budget.perWalk = c.perWalk;
  // The stale map's rule: only data blocks from 500 on are free.
  rules.acceptExtent = [](const Extent& extent) { return extent.start >= 500; };
  std::vector<Extent> extents;
  const ExtentWalkResult walked = WalkExtentSubtree(10, c.firstDepth, kBlock, reader, rules, extents);
  std::vector<std::uint64_t> starts;
  for (const Extent& extent : extents) starts.push_back(extent.start);
  // What an all-or-nothing walk found before it failed is dropped.
  if (!c.wholeOrNothing || walked.whole()) {
    EXPECT_EQ(starts, c.starts);
  }
  EXPECT_EQ(walked.damagedBlocks, c.damagedBlocks);
  EXPECT_EQ(walked.cutShort, c.cutShort);
  EXPECT_TRUE(walked.rootSound);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtentSubtreeWalk,
    ::testing::Values(
        WalkCase{"SoundTree",
                 {{10, TreeBlock(1, {11, 12})}, {11, TreeBlock(0, {500})}, {12, TreeBlock(0, {501, 502})}},
                 1,
                 false,
                 100,
                 {500, 501, 502},
                 0,
                 false},
        WalkCase{"SoundTreeWholly",
                 {{10, TreeBlock(1, {11, 12})}, {11, TreeBlock(0, {500})}, {12, TreeBlock(0, {501})}},
                 kDepthFromBlock,
                 true,
                 100,
                 {500, 501},
                 0,
                 false},
        // An unreadable child loses only what lies below it.
        WalkCase{"UnreadableChild",
                 {{10, TreeBlock(1, {11, 13})}, {11, TreeBlock(0, {500})}},
                 1,
                 false,
                 100,
                 {500},
                 1,
                 false},
        WalkCase{"UnreadableChildWholly",
                 {{10, TreeBlock(1, {11, 13})}, {11, TreeBlock(0, {500})}},
                 kDepthFromBlock,
                 true,
                 100,
                 {},
                 1,
                 false},
        // A block named twice is walked once; for a stale map it is damage.
        WalkCase{
            "RepeatedChild", {{10, TreeBlock(1, {11, 11})}, {11, TreeBlock(0, {500})}}, 1, false, 100, {500}, 0, false},
        WalkCase{"RepeatedChildWholly",
                 {{10, TreeBlock(1, {11, 11})}, {11, TreeBlock(0, {500})}},
                 kDepthFromBlock,
                 true,
                 100,
                 {},
                 1,
                 false},
        // A child that does not sit one level below its parent.
        WalkCase{"WrongDepth", {{10, TreeBlock(2, {11})}, {11, TreeBlock(0, {500})}}, 2, false, 100, {}, 1, false},
        WalkCase{"FirstBlockTooDeep", {{10, TreeBlock(5, {11})}}, kDepthFromBlock, true, 100, {}, 1, false},
        WalkCase{"EmptyLeaf", {{10, TreeBlock(1, {11})}, {11, TreeBlock(0, {})}}, 1, false, 100, {}, 0, false},
        WalkCase{"EmptyLeafWholly",
                 {{10, TreeBlock(1, {11})}, {11, TreeBlock(0, {})}},
                 kDepthFromBlock,
                 true,
                 100,
                 {},
                 1,
                 false},
        // An extent the caller refuses is left out and its block counted.
        WalkCase{"RefusedExtent", {{10, TreeBlock(0, {500, 7, 501})}}, 0, false, 100, {500, 501}, 1, false},
        WalkCase{"RefusedExtentWholly", {{10, TreeBlock(0, {500, 7})}}, kDepthFromBlock, true, 100, {}, 1, false},
        // The budget ends the walk before the block that would pass it.
        WalkCase{"Budget",
                 {{10, TreeBlock(1, {11, 12})}, {11, TreeBlock(0, {500})}, {12, TreeBlock(0, {501})}},
                 1,
                 false,
                 2,
                 {500},
                 0,
                 true}),
    [](const auto& info) { return std::string(info.param.name); });

// A root whose two index entries name one block: the block is walked once.
// A journal copy's root must carry the magic; the live decode's need not.
TEST(ExtentTreeWalk, RootRules) {
  int reads = 0;
  const BlockReader reader = [&reads](std::uint64_t block, std::span<std::uint8_t> out) {
    ++reads;
    const auto leaf = TreeBlock(0, {500 + block});
    std::copy(leaf.begin(), leaf.end(), out.begin());
    return true;
  };
  std::vector<Extent> extents;
  ExtentWalkResult walked = WalkExtentTree(Root(1, {7, 7}), kBlock, reader, ExtentWalkRules{}, extents);
  EXPECT_TRUE(walked.whole());
  ASSERT_EQ(extents.size(), 1u);
  EXPECT_EQ(extents[0].start, 507u);
  EXPECT_EQ(reads, 1);

  auto noMagic = Root(0, {600, 601});
  PutLe16(noMagic, 0, 0);
  ExtentWalkRules journal;
  journal.rootNeedsMagic = true;
  extents.clear();
  EXPECT_FALSE(WalkExtentTree(noMagic, kBlock, reader, journal, extents).rootSound);
  EXPECT_TRUE(extents.empty());
  EXPECT_TRUE(WalkExtentTree(noMagic, kBlock, reader, ExtentWalkRules{}, extents).rootSound);
  EXPECT_EQ(extents.size(), 2u);
  // More entries than i_block holds, or deeper than EXT builds.
  EXPECT_FALSE(WalkExtentTree(Root(0, {1, 2, 3, 4, 5}), kBlock, reader, ExtentWalkRules{}, extents).rootSound);
  EXPECT_FALSE(WalkExtentTree(Root(6, {1}), kBlock, reader, ExtentWalkRules{}, extents).rootSound);
}

// The live walk over the disk finds the extents debugfs lists for files of
// a tool-made ext4, with an extent tree of depth 1 and without.
TEST(ExtentTreeWalk, AgreesWithDebugfs) {
  if (!testing::HaveFixture("ext4.img")) GTEST_SKIP() << "ext4.img was not built";
  const std::string image = testing::FixturePath("ext4.img");
  auto volume = testing::OpenFixtureVolume("ext4.img", 0, "EXT4");
  ASSERT_NE(volume, nullptr);
  for (const char* path : {"/big/pieces.bin", "/big/three-mib.bin"}) {
    const testing::PeerBlockMap peer = testing::PeerBlocksOf(image, path);
    ASSERT_NE(peer.inode, 0u) << path;
    const auto raw = ReadRawInode(volume->fileSystem(), peer.inode);
    ASSERT_TRUE(raw) << path;
    std::vector<Extent> extents;
    const ExtentWalkResult walked =
        WalkExtentTree(std::span<const std::uint8_t>(*raw).subspan(kInodeBlock, kInodeBlockBytes), volume->blockSize(),
                       VolumeBlockReader(volume->fileSystem()), ExtentWalkRules{}, extents);
    EXPECT_TRUE(walked.whole()) << path;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;
    for (const Extent& extent : extents) {
      for (std::uint64_t b = 0; b < extent.length; ++b) blocks.emplace_back(extent.logicalBlock + b, extent.start + b);
    }
    EXPECT_EQ(blocks, peer.blocks) << path;
  }
}

}  // namespace
}  // namespace ferrox
