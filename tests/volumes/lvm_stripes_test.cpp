#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "storage/source_lists.h"
#include "tests/volumes/lvm_test_support.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {
namespace {

using testing::FixturePath;

// The two physical volumes of tests/fixtures/make-lvm-stripes.sh, loaded
// the way the walk loads whole images.
class StripedFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveFixture("striped-a.img")) GTEST_SKIP() << "no loop device or LVM2 tools: not built";
    ASSERT_TRUE(testing::LoadPhysicalVolume(lists, "striped-a.img"));
    ASSERT_TRUE(testing::LoadPhysicalVolume(lists, "striped-b.img"));
  }
  SourceLists lists;
};

// Each volume reads back exactly the bytes its file system was written
// with, whole and in pieces that start and end inside chunks.
TEST_F(StripedFixture, VolumesReadTheBytesWritten) {
  for (const std::string name : {"lvstriped", "lvmixed"}) {
    SCOPED_TRACE(name);
    const LvmLogicalVolume* volume = testing::FindLoadedLogicalVolume(lists, name);
    ASSERT_TRUE(volume);
    const auto expected = testing::ReadWholeFile(FixturePath("striped-" + name + ".ref"));
    ASSERT_EQ(volume->sizeSectors * 512, expected.size());
    std::vector<std::uint8_t> whole(expected.size());
    ASSERT_TRUE(ReadLogicalVolume(lists, *volume, 0, whole.data(), whole.size()));
    EXPECT_TRUE(whole == expected);
    // 12345 is no multiple of either chunk size, nor of a sector.
    std::vector<std::uint8_t> pieces(expected.size());
    for (std::uint64_t at = 0; at < pieces.size(); at += 12345) {
      const std::size_t length = std::min<std::uint64_t>(12345, pieces.size() - at);
      ASSERT_TRUE(ReadLogicalVolume(lists, *volume, at, pieces.data() + at, length)) << at;
    }
    EXPECT_TRUE(pieces == expected);
  }
}

// The parser reads the segments as LVM2 itself reports them: type, stripe
// count and size, and each stripe's volume and first extent.
TEST_F(StripedFixture, SegmentsAgreeWithLvs) {
  std::ifstream report(FixturePath("striped-lvs.txt"));
  const auto& ids = lists.physicalVolumes;  // pv0 is the first image, pv1 the second
  std::string line;
  int rows = 0;
  while (std::getline(report, line)) {
    SCOPED_TRACE(line);
    std::istringstream words(line);
    std::string name, type, devices;
    std::uint32_t startExtent = 0, extentCount = 0;
    std::int32_t stripeCount = 0;
    std::int64_t stripeSize = 0;
    words >> name >> type >> startExtent >> extentCount >> stripeCount >> stripeSize >> devices;
    const LvmLogicalVolume* volume = testing::FindLoadedLogicalVolume(lists, name);
    ASSERT_TRUE(volume);
    const auto found = std::find_if(volume->segments.begin(), volume->segments.end(), [&](const LvmSegment& s) {
      return static_cast<std::uint32_t>(s.startExtent) == startExtent;
    });
    ASSERT_NE(found, volume->segments.end());
    ++rows;
    EXPECT_EQ(found->extentCount, extentCount);
    if (type == "zero") {
      EXPECT_EQ(found->type, "zero");
      EXPECT_EQ(CheckLogicalVolumeLayout(lists, *volume).layout, SegmentLayout::kUnsupportedType);
      continue;
    }
    // lvs names a one-stripe segment "linear"; the metadata says "striped".
    EXPECT_EQ(found->type, "striped");
    EXPECT_EQ(type, stripeCount == 1 ? "linear" : "striped");
    EXPECT_EQ(found->stripeCount, stripeCount);
    if (stripeCount > 1) {
      EXPECT_EQ(found->stripeSize, stripeSize);
    }
    std::string parsed;
    for (const auto& stripe : found->stripes) {
      const std::string pv = stripe.pvId == ids[0].pvUuid ? "pv0" : stripe.pvId == ids[1].pvUuid ? "pv1" : "?";
      parsed += (parsed.empty() ? "" : ",") + pv + "(" + std::to_string(stripe.pvStartExtent) + ")";
    }
    EXPECT_EQ(parsed, devices);
    EXPECT_EQ(CheckLogicalVolumeLayout(lists, *volume).layout, SegmentLayout::kReadable);
  }
  EXPECT_EQ(rows, 4);
}

// With the second volume missing, a striped read fails at its first chunk
// there instead of returning the first stripe's bytes in its place.
TEST(StripedFixtureAlone, MissingStripeFailsTheRead) {
  if (!testing::HaveFixture("striped-a.img")) GTEST_SKIP() << "no loop device or LVM2 tools: not built";
  SourceLists lists;
  ASSERT_TRUE(testing::LoadPhysicalVolume(lists, "striped-a.img"));
  const LvmLogicalVolume* volume = testing::FindLoadedLogicalVolume(lists, "lvstriped");
  ASSERT_TRUE(volume);
  std::vector<std::uint8_t> bytes(64 * 1024);
  EXPECT_TRUE(ReadLogicalVolume(lists, *volume, 0, bytes.data(), bytes.size()));
  EXPECT_FALSE(ReadLogicalVolume(lists, *volume, 64 * 1024, bytes.data(), bytes.size()));
  EXPECT_FALSE(ReadLogicalVolume(lists, *volume, 0, bytes.data(), bytes.size() + 1));
}

}  // namespace
}  // namespace ferrox
