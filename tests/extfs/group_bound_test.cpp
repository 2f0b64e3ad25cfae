// A block count that claims more groups than the device holds: the groups
// past the device's end are one unreadable range, not hundreds of thousands
// of groups to decode; and folders that name themselves or a folder above
// them, cut from the tree and counted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extfs/free_space.h"
#include "extfs/group_bound.h"
#include "extfs/read_failures.h"
#include "extfs/volume_open.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/recording_notifier.h"

namespace ferrox {
namespace {

struct BoundCase {
  const char* what;
  std::uint32_t blocksPerGroup;
  std::uint32_t firstDataBlock;
  std::uint64_t claimedGroups;
  bool flexBg;
  std::uint64_t groupsPerFlex;
  std::uint64_t deviceBlocks;
  std::uint64_t tableBlocks;
  std::uint64_t held;
};

TEST(GroupsOnDevice, BoundsTheClaimedCountByTheDevice) {
  const BoundCase cases[] = {
      {"sound, 1 KiB blocks", 8192, 1, 4, false, 1, 32768, 256, 4},
      {"sound, 4 KiB blocks", 32768, 0, 4, false, 1, 131072, 512, 4},
      {"last group one block long", 8192, 1, 4, false, 1, 24578, 256, 4},
      {"block count 0xFFFFFFFF on 32 MiB", 8192, 1, 524288, false, 1, 32768, 256, 4},
      {"device cut inside group 2", 8192, 1, 4, false, 1, 8192 * 2 + 10, 256, 3},
      {"device shorter than group 0", 8192, 1, 4, false, 1, 1, 256, 1},
      {"claimed fewer than the device holds", 8192, 0, 2, false, 1, 1 << 20, 256, 2},
      // flex_bg: the tables of a flex group lie in its first group, so the
      // rest of the last flex group on the device is kept.
      {"flex groups of 16, device cut in group 5", 32768, 0, 64, true, 16, 32768 * 5 + 1, 512, 16},
      {"flex groups of 16, fewer claimed", 32768, 0, 10, true, 16, 32768 * 5 + 1, 512, 10},
      // A damaged flex size keeps no more groups than the device has room
      // for tables.
      {"flex size 2^31, huge count", 8192, 1, 524288, true, 1ull << 31, 32768, 256, 128},
  };
  for (const BoundCase& c : cases) {
    GroupLayout layout;
    layout.blockSize = 1024;
    layout.blocksPerGroup = c.blocksPerGroup;
    layout.firstDataBlock = c.firstDataBlock;
    layout.groupCount = c.claimedGroups;
    layout.flexBg = c.flexBg;
    layout.groupsPerFlex = c.groupsPerFlex;
    EXPECT_EQ(GroupsOnDevice(layout, c.deviceBlocks, c.tableBlocks), c.held) << c.what;
  }
}

// A 32 MiB ext2 of 1 KiB blocks (four groups) made by mke2fs from a small
// tree; `debugfs` commands (one a line) are run on it when given.
class SmallExt2 {
 public:
  explicit SmallExt2(const std::string& debugfsCommands = "") {
    std::filesystem::create_directories(dir_ / "tree/a/b");
    std::ofstream(dir_ / "tree/a/b/f.txt") << "hello\n";
    std::ofstream(dir_ / "tree/top.txt") << "x\n";
    std::ofstream(dir_ / "tree/a/data.bin") << std::string(200000, 'd');
    image_ = (dir_ / "v.img").string();
    made_ = testing::RunCommand("PATH=$PATH:/usr/sbin:/sbin mke2fs -q -F -t ext2 -b 1024 -d '" +
                                (dir_ / "tree").string() + "' '" + image_ + "' 32M >/dev/null 2>&1") == 0;
    if (made_ && !debugfsCommands.empty()) {
      const std::string commands = (dir_ / "commands.txt").string();
      std::ofstream(commands) << debugfsCommands;
      made_ = testing::RunCommand("PATH=$PATH:/usr/sbin:/sbin debugfs -w -f '" + commands + "' '" + image_ +
                                  "' >/dev/null 2>&1") == 0;
    }
  }
  bool made() const { return made_; }
  const std::string& image() const { return image_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

  std::unique_ptr<ExtVolume> Open(unsigned threads = 0) const {
    auto volume = std::make_unique<ExtVolume>();
    volume->SetDecodeThreads(threads);
    PartitionRecord record;
    record.diskPath = image_;
    record.fsName = "EXT2";
    if (!volume->ConfigureForPartition(record) || !volume->BuildTree()) return nullptr;
    return volume;
  }

 private:
  testing::TempDir dir_;
  std::string image_;
  bool made_ = false;
};

TEST(GroupsPastTheDevice, HugeBlockCountOpensWithOneUnreadableRange) {
  SmallExt2 sound;
  SmallExt2 huge("ssv blocks_count 0xFFFFFFFF\n");
  if (!sound.made() || !huge.made()) GTEST_SKIP() << "mke2fs/debugfs could not make the images";
  const testing::Listing peer = testing::ListWithFls(sound.image(), 0);
  ASSERT_FALSE(peer.empty());
  for (const unsigned threads : {1u, 0u}) {
    const auto whole = sound.Open(threads);
    const auto claimed = huge.Open(threads);
    ASSERT_TRUE(whole && claimed) << threads;
    EXPECT_EQ(claimed->fileSystem().blocksCount(), 0xFFFFFFFFu);
    EXPECT_EQ(claimed->fileSystem().groups.size(), 4u);
    EXPECT_EQ(claimed->fileSystem().groupsPastDevice, 524288u - 4);
    EXPECT_EQ(whole->fileSystem().groupsPastDevice, 0u);
    // Every file is still there, as the peer lists the sound image; the
    // groups that are not are said once.
    testing::Listing listed = testing::ListTree(*claimed);
    for (auto& [path, entry] : listed) entry.size = 0;
    EXPECT_EQ(listed, peer) << threads;
    EXPECT_EQ(claimed->tree().treeUnreadableBlocks, 1u);
    EXPECT_EQ(whole->tree().treeUnreadableBlocks, 0u);
  }
  // The free space: the same blocks as the sound image's, and the groups
  // past the end counted as one unreadable range.
  testing::TempDir out;
  const auto whole = sound.Open();
  const auto claimed = huge.Open();
  ASSERT_TRUE(whole && claimed);
  const FreeSpaceResult fromWhole = WriteFreeSpace(*whole, (out / "whole").string(), FreeSpaceLayout::kPacked);
  const FreeSpaceResult fromClaimed = WriteFreeSpace(*claimed, (out / "claimed").string(), FreeSpaceLayout::kPacked);
  EXPECT_TRUE(fromWhole.complete());
  EXPECT_GT(fromWhole.blocksWritten, 0u);
  EXPECT_EQ(fromClaimed.blocksWritten, fromWhole.blocksWritten);
  EXPECT_EQ(fromClaimed.blocksUnreadable, 1u);
  EXPECT_FALSE(fromClaimed.complete());
  EXPECT_EQ(testing::ReadWholeFile((out / "claimed").string()), testing::ReadWholeFile((out / "whole").string()));
}

// Entries that name an ancestor (debugfs link /a /a/b/up), the folder
// itself (/a/b/self) and the root (/a/toroot) are cut and counted; the
// tree is the one the peer lists without them, and the open says so.
TEST(DirectoryCycles, EntriesNamingAFolderAboveAreCountedAndSaid) {
  SmallExt2 sound;
  SmallExt2 looped("link /a /a/b/up\nlink /a/b /a/b/self\nlink / /a/toroot\n");
  if (!sound.made() || !looped.made()) GTEST_SKIP() << "mke2fs/debugfs could not make the images";
  std::string peerListing;
  testing::RunCommand("debugfs -R 'ls /a/b' '" + looped.image() + "' 2>/dev/null", &peerListing);
  ASSERT_NE(peerListing.find("self"), std::string::npos) << peerListing;
  ASSERT_NE(peerListing.find("up"), std::string::npos) << peerListing;
  const testing::Listing peer = testing::ListWithFls(sound.image(), 0);
  for (const unsigned threads : {1u, 0u}) {
    testing::RecordingNotifier notifier;
    auto volume = std::make_unique<ExtVolume>();
    volume->SetDecodeThreads(threads);
    PartitionRecord record;
    record.diskPath = looped.image();
    record.fsName = "EXT2";
    ASSERT_TRUE(OpenPartitionVolume(*volume, record)) << threads;
    EXPECT_EQ(volume->treeCycleEntries(), 3u) << threads;
    EXPECT_EQ(volume->treeUnreadableBlocks(), 0u);
    testing::Listing listed = testing::ListTree(*volume);
    for (auto& [path, entry] : listed) entry.size = 0;
    EXPECT_EQ(listed, peer) << threads;
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text, "3个目录项指向其上级目录，已忽略");
    EXPECT_EQ(notifier.messages[0].text, TreeCycleText(3));
  }
  const auto whole = sound.Open();
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->treeCycleEntries(), 0u);
}

}  // namespace
}  // namespace ferrox
