// Regions: values validated before conversion, units, numbering that
// never repeats a name.
#include "tools/region.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/test_env.h"
#include "tests/tools/image_test_support.h"

namespace ferrox {
namespace {

// An empty `sectors` means that the text must be refused, which is not the same as a parsed 0.
struct AmountCase {
  const char* text;
  RegionUnit unit;
  std::optional<std::uint64_t> sectors;
};

// The quotes keep the case with empty text visible in the test output.
void PrintTo(const AmountCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }


class RegionAmount : public ::testing::TestWithParam<AmountCase> {};

TEST_P(RegionAmount, ParsesDecimalsTimesTheUnitAndRefusesTheRest) {
  const auto& c = GetParam();
  EXPECT_EQ(ParseRegionAmount(c.text, c.unit), c.sectors) << c.text;
}

// A gigabyte is 2^30 bytes, so 2^30 / 512 = 2097152 sectors. Parts of a sector are cut off, not
// rounded: 0.3 kilobytes is 0.6 of a sector and gives 0. The last value fits 64 bits as typed but
// not once multiplied by the unit.
INSTANTIATE_TEST_SUITE_P(
    Typed, RegionAmount,
    ::testing::Values(AmountCase{"1", RegionUnit::kGigabytes, 2097152}, AmountCase{"2", RegionUnit::kGigabytes, 4194304},
                      AmountCase{"0.5", RegionUnit::kMegabytes, 1024}, AmountCase{"1.5", RegionUnit::kKilobytes, 3},
                      AmountCase{"0.3", RegionUnit::kKilobytes, 0}, AmountCase{"16777217", RegionUnit::kSectors, 16777217},
                      AmountCase{"0", RegionUnit::kSectors, 0}, AmountCase{"-1", RegionUnit::kSectors, std::nullopt},
                      AmountCase{"1e3", RegionUnit::kSectors, std::nullopt},
                      AmountCase{"abc", RegionUnit::kSectors, std::nullopt},
                      AmountCase{"", RegionUnit::kSectors, std::nullopt},
                      AmountCase{"9223372036854775807", RegionUnit::kGigabytes, std::nullopt}));

// The path goes into `vendorId` too, and the numbering test expects it at the end of the region
// names. The default path does not exist, which suits tests that open nothing or need the open to
// fail.
DiskSource DiskOf(std::uint64_t sectors, const std::string& path = "/nonexistent/disk.img") {
  DiskSource disk;
  disk.path = path;
  disk.vendorId = path;
  disk.sizeBytes = sectors * 512;
  return disk;
}

TEST(RegionCheck, TheDialogsExamplesOnADiskOf8388608Sectors) {
  const DiskSource disk = DiskOf(8388608);
  EXPECT_EQ(CheckRegion(disk, 2097152, 4194304), "");
  EXPECT_EQ(CheckRegion(disk, 2097152, 8388608), kRegionValueTooLargeText);
  EXPECT_EQ(CheckRegion(disk, 3 * 2097152, 2097152), "");  // ends exactly at the end
  EXPECT_EQ(CheckRegion(disk, 0, 0), "");
  // UINT64_MAX + 2 wraps round to 1, which would seem to fit, so the check must not rest on the
  // plain sum.
  EXPECT_EQ(CheckRegion(disk, UINT64_MAX, 2), kRegionValueTooLargeText);
}

TEST(RegionNumbering, OneMoreThanTheLargestRegionNumberOfTheDisk) {
  testing::TempDir dir;
  const auto path = (dir / "disk.img").string();
  // 1 MiB is 2048 sectors, the size given to DiskOf below. The file has to exist because
  // CreateRegion fails on a disk it cannot open.
  testing::WriteWholeFile(path, std::vector<std::uint8_t>(1 << 20, 0));
  DiskSource disk = DiskOf(2048, path);
  ASSERT_TRUE(CreateRegion(disk, 0, 10));
  EXPECT_EQ(disk.partitions.back().name, "Region 0 on " + path);
  ASSERT_TRUE(CreateRegion(disk, 10, 10));
  EXPECT_EQ(disk.partitions.back().name, "Region 1 on " + path);
  // A find appended behind the regions does not reset the numbering.
  PartitionRecord found;
  // This name ends in 1 and stands last in a list of three. The next region must still be number
  // 2, so neither the last entry nor the length of the list decides it.
  found.name = "Partition1";
  disk.partitions.push_back(found);
  ASSERT_TRUE(CreateRegion(disk, 20, 0));
  EXPECT_EQ(disk.partitions.back().name, "Region 2 on " + path);
  EXPECT_EQ(disk.partitions.back().sectorCount, 0u);
  EXPECT_EQ(disk.partitions.back().typeByte, 0u);
  // 2000 + 100 passes the 2048 sectors of the disk, and the refused region leaves the list at
  // four.
  EXPECT_FALSE(CreateRegion(disk, 2000, 100));
  EXPECT_EQ(disk.partitions.size(), 4u);
}

TEST(RegionNumbering, ADiskThatCannotBeOpenedGetsNoRegion) {
  DiskSource disk = DiskOf(2048);
  // The range fits the 2048 sectors, so the refusal comes from the open.
  EXPECT_FALSE(CreateRegion(disk, 0, 10));
  EXPECT_TRUE(disk.partitions.empty());
}

}  // namespace
}  // namespace ferrox
