#include <gtest/gtest.h>

#include <algorithm>

#include "extfs/superblock.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/recording_notifier.h"

namespace ferrox {
namespace {

// A volume image whose superblock has the given fields; everything else 0.
std::vector<std::uint8_t> SuperblockImage(std::uint32_t logBlockSize, std::uint64_t blocks, std::uint32_t blocksPerGroup,
                                          std::uint32_t inodesPerGroup, std::uint16_t inodeSize = 128,
                                          std::size_t imageBytes = 64 * 1024) {
  std::vector<std::uint8_t> image(imageBytes);
  std::span<std::uint8_t> sb(image.data() + 1024, 1024);
  PutLe32(sb, 0x00, inodesPerGroup * 4);
  PutLe32(sb, 0x04, static_cast<std::uint32_t>(blocks));
  PutLe32(sb, 0x150, static_cast<std::uint32_t>(blocks >> 32));
  PutLe32(sb, 0x0C, 10);
  PutLe32(sb, 0x10, 5);
  PutLe32(sb, 0x18, logBlockSize);
  PutLe32(sb, 0x20, blocksPerGroup);
  PutLe32(sb, 0x28, inodesPerGroup);
  PutLe16(sb, 0x38, 0xEF53);
  PutLe16(sb, 0x58, inodeSize);
  return image;
}

// The image's bytes at the start of a device of `size` bytes whose reads
// past them fail: a volume whose groups lie on the device but cannot be
// read beyond the first bytes.
class UnreadableTailDevice final : public Device {
 public:
  UnreadableTailDevice(std::vector<std::uint8_t> bytes, std::uint64_t size) : bytes_(std::move(bytes)), size_(size) {}
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes_.size() - offset));
    std::copy_n(bytes_.data() + offset, count, static_cast<std::uint8_t*>(buffer));
    return count;
  }
  std::size_t WriteAt(std::uint64_t, const void*, std::size_t) override { return 0; }
  std::uint64_t Size() const override { return size_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t size_;
};

bool ReadsSuperblock(std::vector<std::uint8_t> image, ExtVolume* out = nullptr) {
  ExtVolume local;
  ExtVolume& volume = out ? *out : local;
  volume.ConfigureForDevice(std::make_unique<MemoryDevice>(std::move(image)), 0);
  return volume.ReadSuperblock();
}

TEST(ReadSuperblock, Fields) {
  ExtVolume volume;
  ASSERT_TRUE(ReadsSuperblock(SuperblockImage(2, 26214400, 32768, 8192, 128, 2 << 20), &volume));
  EXPECT_EQ(volume.fileSystem().blockSize(), 4096u);
  EXPECT_EQ(volume.fileSystem().blocksCount(), 26214400u);
  EXPECT_EQ(volume.fileSystem().volumeBytes, 107374182400ull);  // beyond 32 bits
  EXPECT_EQ(volume.fileSystem().inodeTableSectors, 8192u * 128 / 512);
  EXPECT_EQ(volume.fileSystem().inodesCount(), 8192u * 4);
  EXPECT_EQ(volume.fileSystem().freeInodesCount(), 5u);
  EXPECT_EQ(volume.fileSystem().descriptorStride(), 32u);
}

TEST(ReadSuperblock, Refusals) {
  for (std::uint32_t log = 22; log < 32; ++log) {
    EXPECT_FALSE(ReadsSuperblock(SuperblockImage(log, 1000, 100, 8))) << log;  // block size 0 in 32 bits
  }
  EXPECT_TRUE(ReadsSuperblock(SuperblockImage(0, 1000, 100, 8)));
  EXPECT_TRUE(ReadsSuperblock(SuperblockImage(0, 1000, 1000, 8)));  // one group
  EXPECT_TRUE(ReadsSuperblock(SuperblockImage(0, 1000, 8192, 8)));
  EXPECT_FALSE(ReadsSuperblock(SuperblockImage(0, 1000, 100, 8, 64)));
  // An inode table larger than the device can hold.
  EXPECT_FALSE(ReadsSuperblock(SuperblockImage(0, 1000, 100, 0x1000000, 256)));
}

TEST(LoadGroupEntries, RefusesTablesTheDeviceCannotHold) {
  ExtVolume volume;
  ASSERT_TRUE(ReadsSuperblock(SuperblockImage(0, 1ull << 40, 8, 8), &volume));
  EXPECT_FALSE(volume.LoadGroupEntries());
  EXPECT_TRUE(volume.fileSystem().groups.empty());
}

TEST(LoadGroupEntries, SixtyFourBitStrideAndHighHalves) {
  auto image = SuperblockImage(2, 4 * 32768, 32768, 8, 128, 64 * 1024);
  std::span<std::uint8_t> sb(image.data() + 1024, 1024);
  PutLe32(sb, 0x60, kIncompat64Bit);
  PutLe16(sb, 0xFE, 64);
  std::span<std::uint8_t> table(image.data() + 4096, 4096);
  for (std::uint32_t g = 0; g < 4; ++g) {
    PutLe32(table, g * 64 + 0, g * 32768 + 1);
    PutLe32(table, g * 64 + 4, g * 32768 + 2);
    PutLe32(table, g * 64 + 8, g * 32768 + 3);
  }
  PutLe32(table, 3 * 64 + 0x28, 1);  // group 3's table lies above 2^32
  ExtVolume volume;
  // The device holds the four groups; only the first 64 KiB can be read.
  volume.ConfigureForDevice(std::make_unique<UnreadableTailDevice>(image, 4ull * 32768 * 4096), 0);
  ASSERT_TRUE(volume.ReadSuperblock());
  ASSERT_TRUE(volume.LoadGroupEntries());
  ASSERT_EQ(volume.fileSystem().groups.size(), 4u);
  EXPECT_EQ(volume.fileSystem().groups[2].inodeTable, 2u * 32768 + 3);
  EXPECT_EQ(volume.fileSystem().groups[2].blockBitmap, 2u * 32768 + 1);
  EXPECT_EQ(volume.fileSystem().groups[3].inodeTable, (1ull << 32) + 3 * 32768 + 3);
}

// A descriptor is sound when it lies inside the volume and takes no block
// of another group's metadata, wherever in the volume that is.
TEST(IsValidGroupEntry, InsideTheVolumeAndApart) {
  ExtVolume volume;
  volume.fileSystem().superblock.blocksCount = 1000;
  volume.fileSystem().superblock.blocksPerGroup = 100;
  volume.fileSystem().superblock.blockSize = 1024;
  volume.fileSystem().inodeTableSectors = 4;  // tables of two blocks
  EXPECT_TRUE(volume.IsValidGroupEntry({200, 201, 202}, 2));
  EXPECT_TRUE(volume.IsValidGroupEntry({5, 6, 7}, 2));  // packed elsewhere, as flex_bg does
  EXPECT_FALSE(volume.IsValidGroupEntry({200, 201, 1000}, 2));
  EXPECT_FALSE(volume.IsValidGroupEntry({200, 201, 999}, 2));  // the table's second block is past the end
  EXPECT_TRUE(volume.IsValidGroupEntry({200, 201, 998}, 2));
  EXPECT_FALSE(volume.IsValidGroupEntry({1000, 201, 202}, 2));
}

// Flex-packed descriptors of a flex_bg file system pass; one that repeats
// another group's table, or lies in the superblock area, fails, and so does
// the group whose blocks it takes.
TEST(LoadGroupEntries, FlexPackedTablesPassAndOverlapsFail) {
  auto image = SuperblockImage(0, 4 * 1024, 1024, 16, 128, 4 * 1024 * 1024);
  std::span<std::uint8_t> sb(image.data() + 1024, 1024);
  PutLe32(sb, 0x14, 1);                // s_first_data_block
  PutLe32(sb, 0x60, kIncompatFlexBg);  // flex groups of 4
  image[1024 + 0x174] = 2;
  std::span<std::uint8_t> table(image.data() + 2048, 1024);
  // Bitmaps at 3..6 and 7..10, tables of two blocks from 11.
  const std::uint32_t tables[] = {11, 13, 11, 17};  // group 2 repeats group 0's
  for (std::uint32_t g = 0; g < 4; ++g) {
    PutLe32(table, g * 32 + 0, 3 + g);
    PutLe32(table, g * 32 + 4, 7 + g);
    PutLe32(table, g * 32 + 8, tables[g]);
  }
  ExtVolume volume;
  volume.ConfigureForDevice(std::make_unique<MemoryDevice>(image), 0);
  ASSERT_TRUE(volume.ReadSuperblock());
  EXPECT_EQ(volume.fileSystem().layout.flexBg, 1u);
  ASSERT_TRUE(volume.LoadGroupEntries());
  ASSERT_EQ(volume.fileSystem().groups.size(), 4u);
  EXPECT_TRUE(volume.IsValidGroupEntry(volume.fileSystem().groups[1], 1));
  EXPECT_TRUE(volume.IsValidGroupEntry(volume.fileSystem().groups[3], 3));
  // Group 0 and 2 claim the same table: both are rebuilt from the packed
  // neighbours of their flex group.
  EXPECT_EQ(volume.fileSystem().groups[0].inodeTable, 11u);
  EXPECT_EQ(volume.fileSystem().groups[2].inodeTable, 15u);
  EXPECT_EQ(volume.fileSystem().groups[2].blockBitmap, 5u);
  EXPECT_EQ(volume.fileSystem().groups[2].inodeBitmap, 9u);
  EXPECT_FALSE(volume.IsValidGroupEntry({0, 9, 15}, 2));  // block 0 holds the superblock
}

// Every value of an open is cleared by the next configuration: a
// superblock copy chosen for one partition is not used for the next, and
// flex placement follows the superblock read, not the one before.
TEST(Configure, NothingCarriesOverFromThePreviousOpen) {
  if (!testing::HaveFixture("ext2-badsb.img") || !testing::HaveFixture("ext4.img")) GTEST_SKIP();
  ExtVolume volume;
  PartitionRecord copy;
  copy.diskPath = testing::FixturePath("ext2-badsb.img");
  copy.usePrimarySuperblock = 0;
  copy.altSuperblockSector = 8193 * 2;
  ASSERT_TRUE(volume.ConfigureForPartition(copy));
  ASSERT_TRUE(volume.BuildTree());
  volume.fileSystem().sectorCount = 77;
  PartitionRecord flex;
  flex.diskPath = testing::FixturePath("ext4.img");
  flex.fsName = "EXT2";
  ASSERT_TRUE(volume.ConfigureForPartition(flex));
  EXPECT_EQ(volume.fileSystem().usePrimarySuperblock, 1u);
  EXPECT_EQ(volume.fileSystem().altSuperblockSector, 0u);
  EXPECT_EQ(volume.fileSystem().sectorCount, 0u);
  EXPECT_EQ(volume.tree().inodes.size(), 0u);
  ASSERT_TRUE(volume.BuildTree());
  EXPECT_EQ(volume.fileSystem().layout.flexBg, 1u);
  PartitionRecord plain;
  plain.diskPath = testing::FixturePath("ext2-1k.img");
  plain.fsName = "EXT4";
  ASSERT_TRUE(volume.ConfigureForPartition(plain));
  ASSERT_TRUE(volume.BuildTree());
  EXPECT_EQ(volume.fileSystem().layout.flexBg, 0u);
}

// What an open leaves behind that anything after it reads: the placement,
// the superblock values, the groups, the tree with its counts, and the
// progress counters.
struct OpenFacts {
  std::map<std::string, std::uint64_t> values;
  std::vector<std::uint64_t> inodeTables;
  std::vector<std::uint32_t> roots;
  testing::Listing listing;

  bool operator==(const OpenFacts&) const = default;
};

OpenFacts FactsOf(ExtVolume& volume) {
  const ExtFileSystem& fs = volume.fileSystem();
  const FileTree& tree = volume.tree();
  const TreeTotals totals = volume.Totals();
  std::uint64_t incomplete = 0;
  for (std::uint32_t slot : tree.inodes.keyedSlots()) incomplete += tree.inodes.At(slot).incomplete;
  std::uint64_t unreadableInodes = 0;
  for (std::uint32_t n = 1; n <= fs.inodesCount(); ++n) unreadableInodes += tree.InodeUnreadable(n);
  std::uint64_t lostGroups = 0;
  for (std::uint64_t g = 0; g < fs.groups.size(); ++g) lostGroups += fs.GroupLost(g);
  OpenFacts facts;
  facts.values = {{"startSector", fs.startSector},
                  {"altSuperblockSector", fs.altSuperblockSector},
                  {"usePrimarySuperblock", fs.usePrimarySuperblock},
                  {"sectorCount", fs.sectorCount},
                  {"blockSize", fs.blockSize()},
                  {"blocksCount", fs.blocksCount()},
                  {"firstDataBlock", fs.firstDataBlock},
                  {"inodeTableSectors", fs.inodeTableSectors},
                  {"volumeBytes", fs.volumeBytes},
                  {"flexBg", fs.layout.flexBg},
                  {"descriptorBytes", fs.descriptorTable.size()},
                  {"descriptorFreeInodes", fs.descriptorFreeInodes},
                  {"journalMapEntries", fs.journalMap.size()},
                  {"unreadableBlocks", fs.unreadableBlocks},
                  {"keyedNodes", tree.inodes.size()},
                  {"allNodes", tree.inodes.nodeCount()},
                  {"incompleteNodes", incomplete},
                  {"unreadableInodes", unreadableInodes},
                  {"lostGroups", lostGroups},
                  {"totalBytes", totals.bytes},
                  {"dirs", totals.dirs},
                  {"files", totals.files},
                  {"treeUnreadableBlocks", totals.unreadableBlocks},
                  {"savedDirCount", tree.savedDirCount},
                  {"savedFileCount", tree.savedFileCount},
                  {"reportedBytes", volume.operation().reportedBytes()},
                  {"byteStep", volume.operation().byteStep()},
                  {"sourceOpen", volume.sourceOpen()}};
  for (const GroupEntry& group : fs.groups) facts.inodeTables.push_back(group.inodeTable);
  facts.roots = tree.roots;
  facts.listing = testing::ListTree(volume);
  return facts;
}

struct OpenCase {
  const char* image;
  std::uint32_t usePrimarySuperblock = 1;
  std::uint64_t altSuperblockSector = 0;
};

PartitionRecord RecordOf(const OpenCase& c) {
  PartitionRecord record;
  record.diskPath = testing::FixturePath(c.image);
  record.usePrimarySuperblock = c.usePrimarySuperblock;
  record.altSuperblockSector = c.altSuperblockSector;
  return record;
}

// One object opens each volume after each other one: what it holds then is
// what a fresh object holds after opening the second alone. The cases
// differ in what an open may leave: a superblock copy, flex placement, 1 KiB
// blocks with s_first_data_block 1, uninit groups, and unreadable blocks
// with incomplete folders.
TEST(Configure, AnOpenAfterAnotherHoldsWhatAFreshOpenHolds) {
  const OpenCase cases[] = {
      {"ext2-badsb.img", 0, 8193 * 2}, {"ext4.img"}, {"ext2-1k.img"}, {"export-uninit.img"}, {"honest-damaged.img"}};
  for (const OpenCase& c : cases) {
    if (!testing::HaveFixture(c.image)) GTEST_SKIP() << c.image;
  }
  for (const OpenCase& second : cases) {
    ExtVolume fresh;
    ASSERT_TRUE(fresh.ConfigureForPartition(RecordOf(second)));
    ASSERT_TRUE(fresh.BuildTree()) << second.image;
    const OpenFacts expected = FactsOf(fresh);
    for (const OpenCase& first : cases) {
      if (&first == &second) continue;
      ExtVolume reused;
      ASSERT_TRUE(reused.ConfigureForPartition(RecordOf(first)));
      ASSERT_TRUE(reused.BuildTree()) << first.image;
      reused.SubtreeTotals(kOriginFileSystem, 2, "RootDir");
      reused.SetByteStep(4096);
      reused.ReportBytes(100);
      ASSERT_TRUE(reused.ConfigureForPartition(RecordOf(second)));
      ASSERT_TRUE(reused.BuildTree()) << first.image << " then " << second.image;
      const OpenFacts got = FactsOf(reused);
      EXPECT_EQ(got.values, expected.values) << first.image << " then " << second.image;
      EXPECT_TRUE(got == expected) << first.image << " then " << second.image;
    }
  }
}

class RecordingWindow final : public ProgressWindow {
 public:
  void Begin(std::uint64_t range, std::uint64_t step) override { begins.push_back({range, step}); }
  void Step() override { ++steps; }
  void SetPosition(std::uint64_t) override {}
  std::vector<std::pair<std::uint64_t, std::uint64_t>> begins;
  int steps = 0;
};

TEST(ReportBytes, StepsAtTheThreshold) {
  RecordingWindow window;
  ProgressSink sink(&window);
  ExtVolume volume;
  volume.SetProgress(&sink);
  volume.SetByteStep(100);
  volume.ReportBytes(60);
  EXPECT_EQ(window.steps, 0);
  volume.ReportBytes(40);
  EXPECT_EQ(window.steps, 1);
  EXPECT_EQ(volume.operation().reportedBytes(), 0u);
  volume.SetByteStep(1ull << 32);  // high half set: no steps
  volume.ReportBytes(0xFFFFFFF);
  EXPECT_EQ(window.steps, 1);
}

// A damaged superblock may claim so many blocks that a block number from an
// extent (48 bits) times the block size no longer fits 64 bits; such a
// read fails instead of wrapping round to the start of the volume.
TEST(ReadBlocks, OffsetBeyondSixtyFourBitsFails) {
  constexpr std::uint32_t kBig = 65536;
  auto volume = testing::MemoryVolume(std::vector<std::uint8_t>(4 * kBig, 0xAB), kBig);
  volume->fileSystem().superblock.blocksCount = 1ull << 50;
  std::vector<std::uint8_t> buffer(kBig, 0);
  EXPECT_TRUE(volume->ReadBlocks(BlockNumber(1), buffer.data(), kBig));
  EXPECT_FALSE(volume->ReadBlocks(BlockNumber(1ull << 48), buffer.data(), kBig));
  // The partition's start pushes it over.
  ExtVolume shifted;
  shifted.ConfigureForDevice(std::make_unique<MemoryDevice>(std::vector<std::uint8_t>(4 * kBig, 0xAB)), 256);
  shifted.fileSystem().superblock.blockSize = kBig;
  shifted.fileSystem().superblock.blocksCount = 1ull << 50;
  EXPECT_TRUE(shifted.ReadBlocks(BlockNumber(1), buffer.data(), kBig / 2));
  EXPECT_FALSE(shifted.ReadBlocks(BlockNumber((1ull << 48) - 1), buffer.data(), kBig));
}

TEST(BuildTree, ProgressAndStop) {
  if (!testing::HaveFixture("ext2-1k.img")) GTEST_SKIP();
  RecordingWindow window;
  ProgressSink sink(&window);
  ExtVolume volume;
  PartitionRecord record;
  record.diskPath = testing::FixturePath("ext2-1k.img");
  ASSERT_TRUE(volume.ConfigureForPartition(record));
  volume.SetProgress(&sink);
  ASSERT_TRUE(volume.BuildTree());
  ASSERT_EQ(window.begins.size(), 2u);
  EXPECT_EQ(window.begins[0].first, volume.fileSystem().groups.size());
  EXPECT_EQ(window.begins[1].first, volume.fileSystem().inodesCount() - volume.fileSystem().freeInodesCount());
  EXPECT_EQ(static_cast<std::uint32_t>(window.steps),
            volume.fileSystem().groups.size() + volume.tree().fileCount + volume.tree().dirCount);

  // Stopped: the tables end after group 0, which holds inode 2, and the
  // directory walk ends after its first entry.
  sink.RequestStop();
  ASSERT_TRUE(volume.BuildTree());
  EXPECT_EQ(volume.tree().fileCount + volume.tree().dirCount, 1u);
}

}  // namespace
}  // namespace ferrox
