#include "extfs/free_space.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "extfs/ext_volume.h"
#include "storage/source_lists.h"
#include "tests/extfs/export_test_support.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/small_output.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;

constexpr std::uint32_t kBs = 1024;

// A volume of `blocks` 1 KiB blocks, block n filled with 'A' + n % 26, with
// one group per `perGroup` blocks whose bitmaps are the blocks `bitmaps`.
// Every bit is set (in use) until a test frees some.
struct BitmapVolume {
  BitmapVolume(std::uint32_t blocks, std::uint32_t perGroup, std::uint32_t firstData,
               std::vector<std::uint64_t> bitmaps) {
    bytes.resize(static_cast<std::size_t>(blocks) * kBs);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>('A' + (i / kBs) % 26);
    for (std::uint64_t b : bitmaps) std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(b * kBs), kBs, 0xFF);
    groupBitmaps = std::move(bitmaps);
    this->perGroup = perGroup;
    this->firstData = firstData;
  }
  void Free(std::uint32_t group, std::uint32_t bit) {
    bytes[groupBitmaps[group] * kBs + bit / 8] &= static_cast<std::uint8_t>(~(1u << (bit % 8)));
  }
  std::unique_ptr<ExtVolume> Make() {
    auto volume = testing::MemoryVolume(bytes, kBs);
    volume->fileSystem().superblock.blocksPerGroup = perGroup;
    volume->fileSystem().firstDataBlock = firstData;
    volume->fileSystem().sectorCount = bytes.size() / 512;
    for (std::uint64_t b : groupBitmaps) volume->fileSystem().groups.push_back(GroupEntry{b, 0, 0});
    return volume;
  }
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint64_t> groupBitmaps;
  std::uint32_t perGroup = 0;
  std::uint32_t firstData = 0;
};

std::vector<std::uint8_t> Block(std::uint32_t n) { return std::vector<std::uint8_t>(kBs, 'A' + n % 26); }

// Free block 5 after blocks 0-4 in use: six blocks, the first five zeros
// (and never written); blocks in use cost nothing.
TEST(FreeSpace, FreeBlockAtItsPlace) {
  BitmapVolume layout(64, 64, 0, {1});
  layout.Free(0, 5);
  auto volume = layout.Make();
  testing::TempDir out;
  const FreeSpaceResult result = WriteFreeSpace(*volume, (out / "free").string(), FreeSpaceLayout::kInPlace);
  EXPECT_TRUE(result.complete());
  EXPECT_EQ(result.blocksWritten, 1u);
  auto expected = std::vector<std::uint8_t>(5 * kBs, 0);
  const auto five = Block(5);
  expected.insert(expected.end(), five.begin(), five.end());
  EXPECT_EQ(ReadWholeFile(out / "free"), expected);
}

// All blocks in use: an empty output, and still a success.
TEST(FreeSpace, AllInUseGivesAnEmptyFile) {
  BitmapVolume layout(64, 64, 0, {1});
  auto volume = layout.Make();
  testing::TempDir out;
  const FreeSpaceResult result = WriteFreeSpace(*volume, (out / "free").string(), FreeSpaceLayout::kInPlace);
  EXPECT_TRUE(result.complete());
  EXPECT_EQ(fs::file_size(out / "free"), 0u);
}

// With s_first_data_block 1, bit j of group g stands for block
// 1 + g x blocksPerGroup + j; bit 0 of group 0 for block 1.
TEST(FreeSpace, GroupsStartAtTheFirstDataBlock) {
  BitmapVolume layout(40, 16, 1, {2, 18});
  layout.Free(0, 0);  // block 1
  layout.Free(1, 0);  // block 17
  layout.Free(1, 3);  // block 20
  auto volume = layout.Make();
  testing::TempDir out;
  const FreeSpaceResult result = WriteFreeSpace(*volume, (out / "free").string(), FreeSpaceLayout::kInPlace);
  EXPECT_EQ(result.blocksWritten, 3u);
  const auto data = ReadWholeFile(out / "free");
  ASSERT_EQ(data.size(), 21u * kBs);
  for (std::uint32_t block : {1u, 17u, 20u}) {
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + block * kBs, data.begin() + (block + 1) * kBs), Block(block))
        << block;
  }
  EXPECT_EQ(data[0], 0);
  EXPECT_EQ(data[18 * kBs], 0);  // group 1's bitmap, in use
}

// The packed layout writes the free blocks one after another.
TEST(FreeSpace, PackedLayout) {
  BitmapVolume layout(64, 64, 0, {1});
  layout.Free(0, 5);
  layout.Free(0, 9);
  auto volume = layout.Make();
  testing::TempDir out;
  const FreeSpaceResult result = WriteFreeSpace(*volume, (out / "free").string(), FreeSpaceLayout::kPacked);
  EXPECT_TRUE(result.complete());
  auto expected = Block(5);
  const auto nine = Block(9);
  expected.insert(expected.end(), nine.begin(), nine.end());
  EXPECT_EQ(ReadWholeFile(out / "free"), expected);
}

// A superblock that claims more blocks than the source holds: the free
// blocks past the source's end are counted as unreadable, and nothing is
// read or written for them (a damaged count must not fill the output disk
// with zeros), in either layout.
TEST(FreeSpace, BlocksPastTheSourceAreCountedNotWritten) {
  for (const auto layoutKind : {FreeSpaceLayout::kInPlace, FreeSpaceLayout::kPacked}) {
    BitmapVolume layout(64, 64, 0, {1});
    layout.Free(0, 5);
    for (std::uint32_t bit = 32; bit < 64; ++bit) layout.Free(0, bit);
    auto volume = layout.Make();
    volume->fileSystem().sectorCount = 32 * kBs / 512;  // the partition holds blocks 0-31
    testing::TempDir out;
    const FreeSpaceResult result = WriteFreeSpace(*volume, (out / "free").string(), layoutKind);
    EXPECT_EQ(result.blocksWritten, 1u);
    EXPECT_EQ(result.blocksUnreadable, 32u);
    EXPECT_FALSE(result.complete());
    EXPECT_EQ(fs::file_size(out / "free"), (layoutKind == FreeSpaceLayout::kInPlace ? 6u : 1u) * kBs);
  }
}

// Stop ends the walk after the current bitmap byte.
TEST(FreeSpace, StopAfterTheCurrentByte) {
  BitmapVolume layout(64, 64, 0, {1});
  layout.Free(0, 2);
  layout.Free(0, 3);
  layout.Free(0, 8);
  auto volume = layout.Make();
  ProgressSink sink;
  sink.RequestStop();
  volume->SetProgress(&sink);
  testing::TempDir out;
  const FreeSpaceResult result = WriteFreeSpace(*volume, (out / "free").string(), FreeSpaceLayout::kInPlace);
  EXPECT_TRUE(result.stopped);
  EXPECT_FALSE(result.complete());
  EXPECT_EQ(result.blocksWritten, 2u);
  EXPECT_EQ(fs::file_size(out / "free"), 4u * kBs);
}

// Nothing to extract is reported as an error with why, never as "success".
TEST(FreeSpace, NothingExtractedIsAnError) {
  SourceLists lists;
  testing::RecordingNotifier notifier;
  ExtVolume volume;
  testing::TempDir out;
  PartitionRecord missing;
  missing.diskPath = (out / "no-such-image").string();
  ReportFreeSpaceResult(ExtractFreeSpace(volume, missing, (out / "free").string(), {}));
  ReportFreeSpaceResult(ExtractFreeSpace(lists, volume, "no disk", "Partition1", (out / "free").string()));
  ASSERT_EQ(notifier.messages.size(), 2u);
  EXPECT_EQ(notifier.messages[0].text, "error: the partition's source could not be opened");
  EXPECT_EQ(notifier.messages[1].text, "error: no EXT partition of that name");
}

// An output that fills up: the message carries the system's reason and
// counts the free blocks that were written, which the output holds.
TEST(FreeSpace, AFullOutputSaysWhyAndCountsWhatWasWritten) {
  if (!testing::HaveFixture("export-ext2.img")) GTEST_SKIP() << "export-ext2.img not built";
  testing::SmallOutput output(1 << 20);
  if (!output.mounted()) GTEST_SKIP() << output.why();
  ExtVolume volume;
  PartitionRecord record;
  record.diskPath = testing::FixturePath("export-ext2.img");
  record.fsName = "EXT2";
  const auto path = output.path() / "free";
  const FreeSpaceResult result = ExtractFreeSpace(volume, record, path.string(), {}, FreeSpaceLayout::kPacked);
  EXPECT_TRUE(result.extracted);
  EXPECT_TRUE(result.writeFailed);
  EXPECT_FALSE(result.complete());
  EXPECT_GT(result.blocksWritten, 0u);
  EXPECT_EQ(result.outputBytes, result.blocksWritten * 1024);
  EXPECT_EQ(fs::file_size(path), result.outputBytes);
  EXPECT_EQ(FreeSpaceResultText(result), std::string("error: writing the output failed: ") + std::strerror(ENOSPC) +
                                             "; " + std::to_string(result.blocksWritten) + " free blocks written, " +
                                             std::to_string(result.outputBytes) + " bytes in the output");
}

// The output never replaces a loaded source or a device: the source image
// stays byte for byte as it was, and nothing is extracted.
TEST(FreeSpace, OutputIsNeverALoadedSourceOrADevice) {
  SourceLists lists;
  testing::RecordingNotifier notifier;
  testing::TempDir dir;
  const fs::path image = dir / "disk.img";
  fs::copy_file(testing::FixturePath("ext4-whole.img"), image);
  DiskSource source;
  source.path = image.string();
  lists.diskSources.push_back(source);
  PartitionRecord record;
  record.diskPath = image.string();
  record.fsName = "EXT4";
  const auto before = ReadWholeFile(image);

  const fs::path link = dir / "alias.img";
  fs::create_hard_link(image, link);
  for (const fs::path& output : {image, link, fs::path("/dev/null")}) {
    ExtVolume volume;
    const FreeSpaceResult result = ExtractFreeSpace(volume, record, output.string(), lists.LoadedPaths());
    EXPECT_FALSE(result.extracted) << output;
    EXPECT_EQ(result.blocksWritten, 0u) << output;
  }
  EXPECT_EQ(ReadWholeFile(image), before);
}

// Free blocks per dumpe2fs: "Free blocks: 8195-8200, 8300" lines. With
// bigalloc each number is the first block of a cluster of `clusterBlocks`.
std::vector<std::pair<std::uint64_t, std::uint64_t>> DumpedFreeRanges(const std::string& image,
                                                                      std::uint64_t clusterBlocks) {
  std::string output;
  testing::RunCommand("dumpe2fs '" + image + "' 2>/dev/null | grep '^  Free blocks: '", &output);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  const std::regex range(R"((\d+)(-(\d+))?)");
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string list = line.substr(line.find(':') + 1);
    for (auto it = std::sregex_iterator(list.begin(), list.end(), range); it != std::sregex_iterator(); ++it) {
      const std::uint64_t first = std::stoull((*it)[1]);
      ranges.push_back({first, ((*it)[3].matched ? std::stoull((*it)[3]) : first) + clusterBlocks - 1});
    }
  }
  return ranges;
}

struct FixtureCase {
  const char* image;
  std::uint64_t startSector;
  const char* fsImage;  // the file system alone, for dumpe2fs
  const char* fsName;
  std::uint64_t clusterBlocks = 1;
};

void PrintTo(const FixtureCase& c, std::ostream* out) {
  *out << c.image << " at sector " << c.startSector << " (" << c.fsName << ")";
}

class FreeSpaceFixture : public ::testing::TestWithParam<FixtureCase> {};

// Every free block the file system lists is in the output at its place,
// with the partition's bytes; the output ends after the last one.
TEST_P(FreeSpaceFixture, MatchesTheBitmaps) {
  const FixtureCase& c = GetParam();
  if (!testing::HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  const auto ranges = DumpedFreeRanges(testing::FixturePath(c.fsImage), c.clusterBlocks);
  ASSERT_FALSE(ranges.empty());
  ExtVolume volume;
  PartitionRecord record;
  record.diskPath = testing::FixturePath(c.image);
  record.startSector = c.startSector;
  record.fsName = c.fsName;
  testing::TempDir out;
  const FreeSpaceResult result = ExtractFreeSpace(volume, record, (out / "free").string(), {});
  EXPECT_TRUE(result.complete());
  EXPECT_EQ(volume.fileSystem().source, nullptr);
  EXPECT_TRUE(volume.fileSystem().groups.empty());
  std::uint64_t free = 0;
  for (const auto& [first, last] : ranges) free += last - first + 1;
  EXPECT_EQ(result.blocksWritten, free);

  const auto output = ReadWholeFile(out / "free");
  const auto image = ReadWholeFile(testing::FixturePath(c.image));
  const std::uint64_t blockSize = output.size() / (ranges.back().second + 1);
  ASSERT_EQ(output.size() % (ranges.back().second + 1), 0u);
  // Blocks in use are holes of the output, not written zeros.
  EXPECT_LE(testing::AllocatedBytes((out / "free").string()), free * blockSize + (1u << 20));
  std::vector<bool> isFree(ranges.back().second + 1, false);
  for (const auto& [first, last] : ranges) {
    for (std::uint64_t b = first; b <= last; ++b) isFree[b] = true;
  }
  for (std::uint64_t b = 0; b < isFree.size(); ++b) {
    const auto* got = output.data() + b * blockSize;
    if (isFree[b]) {
      ASSERT_TRUE(std::equal(got, got + blockSize, image.data() + c.startSector * 512 + b * blockSize)) << b;
    } else {
      ASSERT_TRUE(std::all_of(got, got + blockSize, [](std::uint8_t v) { return v == 0; })) << b;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FreeSpaceFixture,
                         ::testing::Values(FixtureCase{"export-ext2.img", 0, "export-ext2.img", "EXT2"},
                                           FixtureCase{"export-mbr.img", 2048, "export-ext2.img", "EXT2"},
                                           FixtureCase{"export-ext4.img", 0, "export-ext4.img", "EXT4"},
                                           FixtureCase{"export-uninit.img", 0, "export-uninit.img", "EXT4"},
                                           FixtureCase{"export-bigalloc.img", 0, "export-bigalloc.img", "EXT4", 4}),
                         [](const auto& info) { return testing::CaseNameOf(info.param.image); });

}  // namespace
}  // namespace ferrox
