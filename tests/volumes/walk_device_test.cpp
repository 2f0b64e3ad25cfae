// The walk and its probes read the device they are given: a fault planned
// on that device shows in what they find, and they open nothing by path.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "storage/source_lists.h"
#include "tests/support/fault_device.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/recording_opener.h"
#include "tests/support/test_env.h"
#include "tests/volumes/walk_test_util.h"
#include "volumes/fs_probes.h"
#include "volumes/scan_probes.h"

namespace ferrox {
namespace {

using testing::FaultInjectingDevice;
using testing::FaultPlan;
using testing::FixturePath;
using testing::HaveFixture;

struct ProbeCase {
  const char* image;
  std::size_t partition;  // index in the source's partitions
  std::uint64_t startSector;
  const char* fsName;     // as the sound image gives it
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.image << " partition " << c.partition; }

class WalkedDeviceProbe : public ::testing::TestWithParam<ProbeCase> {};

// A bad sector under a Linux partition's superblock on the walked device
// leaves the partition without an EXT name: the probe read that device
// and did not reopen the image by path, which would have found the
// superblock intact.
TEST_P(WalkedDeviceProbe, ProbesReadTheWalkedDevice) {
  const ProbeCase& c = GetParam();
  if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  SourceLists lists;
  const std::string path = FixturePath(c.image);
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "bad superblock sector" : "sound");
    FaultPlan plan;
    if (broken) plan.badSectors = {c.startSector + 2};
    FaultInjectingDevice device(OpenPosixDevice(path, DeviceAccess::kReadOnly), plan);
    testing::RecordingOpener opens;
    const DiskSource source = testing::WalkDevice(lists, device, path);
    EXPECT_TRUE(opens.opens().empty());
    ASSERT_GT(source.partitions.size(), c.partition);
    const PartitionRecord& record = source.partitions[c.partition];
    EXPECT_EQ(record.startSector, c.startSector);
    EXPECT_EQ(record.fsName, broken ? "" : c.fsName);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WalkedDeviceProbe,
                         ::testing::Values(ProbeCase{"mbr-ext4.img", 0, 2048, "EXT4"},
                                           ProbeCase{"mbr-chain.img", 1, 24576, "EXT3"},
                                           ProbeCase{"gpt-data.img", 0, 2048, "EXT4"}),
                         [](const auto& info) { return testing::CaseNameOf(info.param.image); });

// The lost-partition probe confirms a file system on the device it is
// given: with its root directory's block unreadable there is none.
TEST(DeviceProbes, LocateReadsTheGivenDevice) {
  if (!HaveFixture("mbr-chain.img")) GTEST_SKIP() << "mbr-chain.img not built";
  auto plain = OpenPosixDevice(FixturePath("mbr-chain.img"), DeviceAccess::kReadOnly);
  ASSERT_TRUE(plain);
  std::vector<std::uint8_t> superblock(1024);
  plain->ReadAt((2048 + 2) * 512, superblock.data(), superblock.size());
  testing::RecordingOpener opens;
  PartitionRecord record;
  ASSERT_EQ(LocateExtPartition(*plain, superblock, 2048 + 2, record), 2048u);
  // Group 0's descriptor lies in the block after the superblock's (1 KiB
  // blocks: block 2, sectors 4 and 5 of the file system).
  FaultInjectingDevice broken(OpenPosixDevice(FixturePath("mbr-chain.img"), DeviceAccess::kReadOnly),
                              FaultPlan{{2048 + 4, 2048 + 5}});
  EXPECT_EQ(LocateExtPartition(broken, superblock, 2048 + 2, record), kNoExtPartition);
  EXPECT_TRUE(opens.opens().empty());
}

}  // namespace
}  // namespace ferrox
