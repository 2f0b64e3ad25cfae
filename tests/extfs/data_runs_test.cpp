#include <gtest/gtest.h>

#include "extfs/data_runs.h"
#include "extfs/export_writer.h"
#include "tests/extfs/export_test_support.h"
#include "tests/extfs/ext_test_support.h"

namespace ferrox {

void PrintTo(const DataRun& run, std::ostream* out) {
  *out << "{" << run.logical << ", " << run.physical << ", " << run.length << (run.unwritten ? ", unwritten}" : "}");
}

namespace {

constexpr std::uint32_t kBlock = 1024;

std::vector<DataRun> AllRuns(DataRunCursor& cursor, std::uint32_t maxBlocks) {
  std::vector<DataRun> runs;
  DataRun run;
  while (cursor.Next(&run, maxBlocks)) runs.push_back(run);
  return runs;
}

// Direct pointers 100, 101, 102, a hole, 104; the single indirect block 20
// maps 30 and 31 (logical blocks 12 and 13); the double indirect pointer
// names block 99, which lies beyond the volume and cannot be read.
std::unique_ptr<ExtVolume> MappedVolume(std::array<std::uint32_t, 15>& pointers) {
  std::vector<std::uint8_t> bytes(64 * kBlock);
  std::span<std::uint8_t> disk(bytes);
  PutLe32(disk, 20 * kBlock + 0, 30);
  PutLe32(disk, 20 * kBlock + 4, 31);
  pointers = {100, 101, 102, 0, 104};
  pointers[12] = 20;
  pointers[13] = 99;
  return testing::MemoryVolume(bytes, kBlock);
}

struct MapCase {
  const char* name;
  std::uint64_t neededBlocks;
  std::uint32_t maxBlocks;
  std::vector<DataRun> runs;
  std::uint64_t unreadableMapBlocks;
};

class BlockMapRuns : public ::testing::TestWithParam<MapCase> {};

TEST_P(BlockMapRuns, RunsInFileOrderWithTheirPlaces) {
  std::array<std::uint32_t, 15> pointers{};
  auto volume = MappedVolume(pointers);
  DataRunCursor cursor(volume->fileSystem(), pointers, GetParam().neededBlocks);
  EXPECT_EQ(AllRuns(cursor, GetParam().maxBlocks), GetParam().runs);
  EXPECT_EQ(cursor.unreadableMapBlocks(), GetParam().unreadableMapBlocks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockMapRuns,
    ::testing::Values(
        MapCase{"Unbounded", DataRunCursor::kUnbounded, 100, {{0, 100, 3}, {4, 104, 1}, {12, 30, 2}}, 1},
        MapCase{"OneBlockAtATime", DataRunCursor::kUnbounded, 1,
                {{0, 100, 1}, {1, 101, 1}, {2, 102, 1}, {4, 104, 1}, {12, 30, 1}, {13, 31, 1}}, 1},
        MapCase{"RunsCutAtTheLimit", DataRunCursor::kUnbounded, 2, {{0, 100, 2}, {2, 102, 1}, {4, 104, 1}, {12, 30, 2}},
                1},
        // The double chain starts past the file's end: its block is never read.
        MapCase{"BoundedToTheFile", 13, 100, {{0, 100, 3}, {4, 104, 1}, {12, 30, 1}}, 0},
        MapCase{"BoundedInsideTheDirectBlocks", 3, 100, {{0, 100, 3}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtentRuns, ExtentsSplitIntoRunsKeepingTheirFlag) {
  const std::vector<Extent> extents = {{500, 0, 250, 0}, {900, 300, 5, 1}, {950, 400, 0, 0}};
  DataRunCursor cursor(extents);
  EXPECT_EQ(AllRuns(cursor, 100), (std::vector<DataRun>{{0, 500, 100}, {100, 600, 100}, {200, 700, 50},
                                                          {300, 900, 5, true}}));
  EXPECT_EQ(cursor.unreadableMapBlocks(), 0u);
}

TEST(ReadRunSalvaging, OnlyTheBlocksThatCannotBeReadStayZeros) {
  std::vector<std::uint8_t> bytes(4 * kBlock, 0x11);
  auto volume = testing::MemoryVolume(bytes, kBlock);
  // Blocks 3 and 4 of a run from block 2: block 4 lies beyond the volume.
  std::vector<std::uint8_t> data(3 * kBlock, 0xFF);
  std::vector<std::uint64_t> lost;
  EXPECT_EQ(ReadRunSalvaging(volume->fileSystem(), BlockNumber(2), data,
                             [&](std::uint64_t at, std::uint64_t) { lost.push_back(at); }),
            1u);
  EXPECT_EQ(lost, (std::vector<std::uint64_t>{2 * kBlock}));
  EXPECT_EQ(data[0], 0x11);
  EXPECT_EQ(data[2 * kBlock - 1], 0x11);
  EXPECT_EQ(data[2 * kBlock], 0);
  EXPECT_EQ(data[3 * kBlock - 1], 0);
}

// A block on the device but past the volume's last one belongs to another
// partition: it is not read, though the read of the whole run would work.
TEST(ReadRunSalvaging, BlocksPastTheVolumesEndAreNotRead) {
  std::vector<std::uint8_t> bytes(4 * kBlock, 0x11);
  auto volume = testing::MemoryVolume(bytes, kBlock);
  volume->fileSystem().superblock.blocksCount = 3;
  std::vector<std::uint8_t> data(2 * kBlock, 0xFF);
  EXPECT_EQ(ReadRunSalvaging(volume->fileSystem(), BlockNumber(2), data), 1u);
  EXPECT_EQ(data[kBlock - 1], 0x11);
  EXPECT_EQ(data[kBlock], 0);
  EXPECT_EQ(BlocksInsideVolume(volume->fileSystem(), 2, 2), 1u);
  EXPECT_EQ(BlocksInsideVolume(volume->fileSystem(), 3, 2), 0u);
}

// The inode editor's image of a folder whose single indirect block cannot
// be read: the entries it maps are lost, so the blocks are counted and the
// folder is not whole, as in a directory load of the tree.
TEST(CustomInodeExtraction, UnreadableIndirectBlockOfAFolderIsCounted) {
  std::vector<std::uint8_t> bytes(16 * kBlock);
  auto volume = testing::MemoryVolume(bytes, kBlock);
  std::vector<std::uint8_t> image(256);
  std::span<std::uint8_t> inode(image);
  PutLe16(inode, 0x00, 0x41ED);
  PutLe32(inode, 0x04, 14 * kBlock);
  PutLe16(inode, 0x1A, 2);
  PutLe32(inode, 0x28, 5);            // one direct block (zeros: no entries)
  PutLe32(inode, 0x28 + 4 * 12, 99);  // single indirect: beyond the volume
  testing::TempDir out;
  Exporter exporter(*volume);
  EXPECT_FALSE(exporter.ExtractCustomInode(image, 40, testing::OpenFolder(out.path())));  // not whole
  EXPECT_EQ(exporter.totals().unreadableBlocks, 1u);
  EXPECT_EQ(exporter.totals().incomplete, 1u);
}

}  // namespace
}  // namespace ferrox
