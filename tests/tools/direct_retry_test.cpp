// Imaging over a medium whose page cache fails whole folios around a bad
// sector: the failed chunk is read again past the cache, so every sector
// that reads directly is kept and only the bad ones (or their logical
// blocks) are filled and listed; where direct reads are refused, what the
// buffered reads fail is all that is lost.
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "storage/memory_device.h"
#include "storage/source_lists.h"
#include "tests/support/folio_fault_device.h"
#include "tests/support/test_env.h"
#include "tests/tools/image_test_support.h"
#include "tools/imaging_run.h"
#include "volumes/source_open.h"

namespace ferrox {
namespace {

using testing::FolioFaultDevice;
using testing::FolioFaultPlan;
using testing::ReadWholeFile;

// The sectors of every `unit`-sized aligned stretch that holds a bad sector.
std::set<std::uint64_t> Widened(const std::set<std::uint64_t>& bad, std::uint64_t unit) {
  std::set<std::uint64_t> sectors;
  const std::uint64_t perUnit = unit / 512;
  for (const std::uint64_t sector : bad) {
    for (std::uint64_t s = sector / perUnit * perUnit; s < (sector / perUnit + 1) * perUnit; ++s) sectors.insert(s);
  }
  return sectors;
}

TEST(FolioFaultDevice, ABufferedReadFailsTheFolioADirectReadOnlyTheSector) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(testing::PatternBytes(64 * 1024));
  FolioFaultPlan plan;
  plan.badSectors = {40};  // in the folio of sectors 32..63
  FolioFaultDevice device(std::make_unique<MemoryDevice>(bytes), plan);
  std::vector<std::uint8_t> buffer(64 * 1024);
  EXPECT_EQ(device.ReadAt(0, buffer.data(), buffer.size()), 32u * 512);
  EXPECT_EQ(device.ReadAt(20 * 512, buffer.data(), 512), 512u);
  EXPECT_EQ(device.ReadAt(33 * 512, buffer.data(), 512), 0u);
  EXPECT_EQ(device.ReadDirect(33 * 512, buffer.data(), 512), 512u);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 512, bytes->begin() + 33 * 512));
  EXPECT_EQ(device.ReadDirect(40 * 512, buffer.data(), 512), 0u);
  EXPECT_EQ(device.ReadDirect(0, buffer.data(), buffer.size()), 40u * 512);

  plan.directRefused = true;
  FolioFaultDevice refusing(std::make_unique<MemoryDevice>(bytes), plan);
  EXPECT_EQ(refusing.ReadDirect(33 * 512, buffer.data(), 512), 0u);
}

struct DirectRetryCase {
  const char* name;
  std::set<std::uint64_t> bad;
  std::uint32_t logicalBlockBytes;
  bool directRefused;
  bool fastFirst;
  std::set<std::uint64_t> listed;
};

void PrintTo(const DirectRetryCase& c, std::ostream* out) { *out << c.name; }

class DirectRetry : public ::testing::TestWithParam<DirectRetryCase> {
 protected:
  void SetUp() override {
    if (!testing::HaveFixture("imaging-disk.img")) GTEST_SKIP() << "no imaging fixtures";
    disk_ = (dir_ / "disk.img").string();
    std::filesystem::copy_file(testing::FixturePath("imaging-disk.img"), disk_);
    ASSERT_TRUE(OpenImage(lists_, disk_));
  }

  SourceLists lists_;
  testing::TempDir dir_;
  std::string disk_;
};

TEST_P(DirectRetry, KeepsEverySectorThatReadsDirectly) {
  const auto& c = GetParam();
  FolioFaultPlan plan;
  plan.badSectors = c.bad;
  plan.logicalBlockBytes = c.logicalBlockBytes;
  plan.directRefused = c.directRefused;
  testing::ScopedFolioFaultyPath faulty(disk_, plan);

  ImagingRequest request;
  request.sourceItem = disk_;
  request.filePath = (dir_ / "copy.img").string();
  request.copy.fastFirst = c.fastFirst;
  testing::RecordingListener listener;
  ProgressSink sink;
  const auto outcome = RunImaging(lists_, request, listener, sink, [] { return true; });
  ASSERT_EQ(outcome.end, ImagingEnd::kComplete);

  const std::vector<std::uint64_t> expected(c.listed.begin(), c.listed.end());
  EXPECT_EQ(outcome.copy.badSectors, expected.size());
  EXPECT_EQ(listener.listed, expected);
  EXPECT_EQ(ReadWholeFile(request.filePath), testing::WithFilledSectors(ReadWholeFile(disk_), c.listed));
  if (!testing::HaveDdrescuelog()) GTEST_SKIP() << "ddrescuelog is not installed";
  EXPECT_EQ(testing::DdrescuelogBadSectors(outcome.mapPath), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Media, DirectRetry,
    ::testing::Values(
        // One bad sector fails its whole 16 KiB folio when read buffered;
        // read directly, only the sector itself is lost.
        DirectRetryCase{"sectorBlocks", {100, 5000, 5001, 16000}, 512, false, false, {100, 5000, 5001, 16000}},
        DirectRetryCase{"sectorBlocksFastFirst", {100, 5000, 5001, 16000}, 512, false, true, {100, 5000, 5001, 16000}},
        // Two bad sectors in one folio, neighbours of readable ones.
        DirectRetryCase{"twoInOneFolio", {97, 126}, 512, false, false, {97, 126}},
        // A drive of 4 KiB logical blocks reads no less than a block.
        DirectRetryCase{"fourKiBBlocks", {100, 5001}, 4096, false, false, Widened({100, 5001}, 4096)},
        // No direct reads at all: what the buffered reads fail is lost,
        // and nothing more.
        DirectRetryCase{"directRefused", {100, 16000}, 512, true, false, Widened({100, 16000}, 16384)}),
    [](const auto& info) { return std::string(info.param.name); });

// A logical volume passes direct reads to its physical volumes with its
// mapping, and reads in the largest logical block among them.
class DirectRetryOfALogicalVolume : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(DirectRetryOfALogicalVolume, KeepsEverySectorOfItsPhysicalVolumesThatReadsDirectly) {
  for (const char* name : {"lvm-pair-a.img", "lvm-pair-b.img", "lvm-fs-lvspan.img"}) {
    if (!testing::HaveFixture(name)) GTEST_SKIP() << "no " << name;
  }
  const std::uint32_t blockBytes = GetParam();
  SourceLists lists;
  testing::TempDir dir;
  const std::string a = testing::FixturePath("lvm-pair-a.img"), b = testing::FixturePath("lvm-pair-b.img");
  // lvspan's second segment is sectors 8192.. of b and of the volume alike.
  const std::set<std::uint64_t> badOnB = {9000, 9001, 12000};
  FolioFaultPlan plan;
  plan.badSectors = badOnB;
  plan.logicalBlockBytes = blockBytes;
  testing::ScopedFolioFaultyPath faulty(b, plan);
  ASSERT_TRUE(OpenImage(lists, a));
  ASSERT_TRUE(OpenImage(lists, b));
  ImagingRequest request;
  request.sourceParent = a;
  request.sourceItem = "lvspan";
  request.lvmSource = true;
  request.filePath = (dir / "lv.img").string();
  testing::RecordingListener listener;
  ProgressSink sink;
  const auto outcome = RunImaging(lists, request, listener, sink, nullptr);
  ASSERT_EQ(outcome.end, ImagingEnd::kComplete);
  const std::set<std::uint64_t> lost = Widened(badOnB, blockBytes);
  const std::vector<std::uint64_t> expected(lost.begin(), lost.end());
  EXPECT_EQ(listener.listed, expected);
  auto readable = ReadWholeFile(testing::FixturePath("lvm-fs-lvspan.img"));
  const auto image = ReadWholeFile(request.filePath);
  ASSERT_EQ(image.size(), 16384u * 512);
  readable.resize(image.size(), 0);
  EXPECT_EQ(image, testing::WithFilledSectors(readable, lost));
  if (!testing::HaveDdrescuelog()) return;
  EXPECT_EQ(testing::DdrescuelogBadSectors(request.filePath + ".map"), expected);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, DirectRetryOfALogicalVolume, ::testing::Values(512u, 4096u));

}  // namespace
}  // namespace ferrox
