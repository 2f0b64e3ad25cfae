#include "volumes/lvm/logical_volume_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "storage/device_set.h"
#include "storage/source_lists.h"
#include "tests/support/recording_opener.h"
#include "tests/volumes/lvm_test_support.h"

namespace ferrox {
namespace {

using testing::FixturePath;

// The device reads each logical volume of the pair as the bytes it was
// written from, in reads of every size that cross segment and stripe
// boundaries, and opens each image once for all of them; two devices that
// share one set still open each image once.
TEST(LogicalVolumeDevice, ReadsTheVolumeOpeningEachImageOnce) {
  if (!testing::HaveFixture("lvm-pair-a.img")) GTEST_SKIP() << "LVM fixtures not built";
  SourceLists lists;
  ASSERT_TRUE(testing::LoadPhysicalVolume(lists, "lvm-pair-a.img"));
  ASSERT_TRUE(testing::LoadPhysicalVolume(lists, "lvm-pair-b.img"));
  const std::string a = FixturePath("lvm-pair-a.img");
  const std::string b = FixturePath("lvm-pair-b.img");
  testing::RecordingOpener opens;
  DeviceSet shared;
  for (const char* name : {"lvspan", "lvstripe", "lvmany"}) {
    SCOPED_TRACE(name);
    const LvmLogicalVolume* volume = testing::FindLoadedLogicalVolume(lists, name);
    ASSERT_TRUE(volume);
    const auto expected = testing::ReadWholeFile(FixturePath(std::string("lvm-fs-") + name + ".img"));
    LogicalVolumeDevice device(*volume, FindHolders(lists, *volume), shared);
    ASSERT_EQ(device.Size(), expected.size());
    std::vector<std::uint8_t> bytes(expected.size());
    for (std::size_t at = 0, step = 4096; at < bytes.size(); at += step, step = step * 3 % 200000 + 512) {
      const std::size_t length = std::min(step, bytes.size() - at);
      ASSERT_EQ(device.ReadAt(at, bytes.data() + at, length), length) << at;
    }
    EXPECT_TRUE(bytes == expected);
    // Past the end nothing is delivered and the buffer is zero.
    std::vector<std::uint8_t> tail(1024, 0xCC);
    EXPECT_EQ(device.ReadAt(expected.size() - 512, tail.data(), tail.size()), 512u);
    EXPECT_TRUE(std::all_of(tail.begin() + 512, tail.end(), [](std::uint8_t byte) { return byte == 0; }));
  }
  EXPECT_EQ(opens.OpensOf(a), 1u);
  EXPECT_EQ(opens.OpensOf(b), 1u);

  // A device with a set of its own opens what it reads once, and closes it
  // when it goes.
  const LvmLogicalVolume* many = testing::FindLoadedLogicalVolume(lists, "lvmany");
  {
    LogicalVolumeDevice own(lists, *many);
    std::vector<std::uint8_t> bytes(own.Size());
    for (std::size_t at = 0; at < bytes.size(); at += 65536) {
      own.ReadAt(at, bytes.data() + at, std::min<std::size_t>(65536, bytes.size() - at));
    }
  }
  EXPECT_EQ(opens.OpensOf(a), 2u);
  EXPECT_EQ(opens.OpensOf(b), 2u);
}

}  // namespace
}  // namespace ferrox
