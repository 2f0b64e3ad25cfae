#include "storage/slice_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <numeric>
#include <vector>

#include "storage/device_set.h"
#include "storage/memory_device.h"
#include "tests/support/folio_fault_device.h"
#include "tests/support/recording_opener.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

std::shared_ptr<MemoryDevice> Counting(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return std::make_shared<MemoryDevice>(std::move(bytes));
}

// Reads of a window [start, start + length) of a 1,000-byte parent: what
// lies inside comes from the parent shifted by start, nothing beyond the
// window (or beyond the parent) is delivered, and the rest of the buffer
// is zero.
TEST(SliceDevice, ReadsInsideTheWindowOnly) {
  struct Row {
    const char* what;
    std::uint64_t start;
    std::uint64_t length;
    std::uint64_t size;  // expected Size()
    std::uint64_t offset;
    std::size_t request;
    std::size_t delivered;
  };
  const Row rows[] = {
      {"inside", 100, 500, 500, 10, 50, 50},
      {"across the window's end", 100, 500, 500, 480, 50, 20},
      {"at the window's end", 100, 500, 500, 500, 50, 0},
      {"far past the end", 100, 500, 500, UINT64_MAX - 10, 50, 0},
      {"window past the parent's end", 900, 500, 100, 90, 50, 10},
      {"to the end", 300, SliceDevice::kToEnd, 700, 650, 100, 50},
      {"start beyond the parent", 2000, 10, 0, 0, 10, 0},
      {"start at the top of the range", UINT64_MAX, SliceDevice::kToEnd, 0, 0, 10, 0},
  };
  const auto parent = Counting(1000);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    SliceDevice slice(parent, row.start, row.length);
    EXPECT_EQ(slice.Size(), row.size);
    std::vector<std::uint8_t> buffer(row.request, 0xCC);
    ASSERT_EQ(slice.ReadAt(row.offset, buffer.data(), buffer.size()), row.delivered);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
      const std::uint8_t expected = i < row.delivered ? static_cast<std::uint8_t>(row.start + row.offset + i) : 0;
      ASSERT_EQ(buffer[i], expected) << i;
    }
  }
}

// Direct reads and the logical block size pass to the parent, shifted by
// the window's start like ordinary reads.
TEST(SliceDevice, ForwardsDirectReadsAtItsOffset) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(64 * 1024, 0xAB);
  testing::FolioFaultPlan plan;
  plan.badSectors = {40};  // folio: sectors 32..63; logical block: 40..47
  plan.logicalBlockBytes = 4096;
  SliceDevice slice(std::make_shared<testing::FolioFaultDevice>(std::make_unique<MemoryDevice>(bytes), plan), 16 * 512,
                    SliceDevice::kToEnd);
  EXPECT_EQ(slice.LogicalBlockSize(), 4096u);
  std::vector<std::uint8_t> buffer(512);
  EXPECT_EQ(slice.ReadAt(16 * 512, buffer.data(), 512), 0u);        // parent sector 32, a bad folio
  EXPECT_EQ(slice.ReadDirect(16 * 512, buffer.data(), 512), 512u);  // its own block reads
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(slice.ReadDirect(31 * 512, buffer.data(), 512), 0u);  // parent sector 47
}

TEST(SliceDevice, ReadOnlyAndOwnership) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(64, 7);
  auto parent = std::make_shared<MemoryDevice>(bytes, true);
  std::weak_ptr<MemoryDevice> watch = parent;
  {
    SliceDevice shared(std::move(parent), 16, 16);
    EXPECT_FALSE(watch.expired());  // the slice keeps its parent
    const std::uint8_t one = 1;
    EXPECT_EQ(shared.WriteAt(0, &one, 1), 0u);
    EXPECT_EQ((*bytes)[16], 7);
  }
  EXPECT_TRUE(watch.expired());

  MemoryDevice borrowed(bytes);
  SliceDevice slice(borrowed, 60, 16);
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(slice.ReadAt(0, buffer, sizeof buffer), 4u);
  EXPECT_EQ(buffer[3], 7);
  EXPECT_EQ(buffer[4], 0);
}

// A set opens each path once, however often it is asked, and remembers a
// path that could not be opened instead of trying it again.
TEST(DeviceSet, OpensEachPathOnce) {
  testing::TempDir dir;
  const std::string path = (dir / "one.img").string();
  { std::ofstream(path) << "data"; }
  const std::string missing = (dir / "missing.img").string();
  testing::RecordingOpener opens;
  DeviceSet devices;
  Device* first = devices.Open(path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(devices.Open(path), first);
  EXPECT_EQ(devices.Open(missing), nullptr);
  EXPECT_EQ(devices.Open(missing), nullptr);
  EXPECT_EQ(opens.OpensOf(path), 1u);
  EXPECT_EQ(opens.OpensOf(missing), 1u);
  for (const auto& open : opens.opens()) EXPECT_EQ(open.access, DeviceAccess::kReadOnly);
}

}  // namespace
}  // namespace ferrox
