#include "storage/device.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "storage/byte_reader.h"
#include "storage/memory_device.h"
#include "tests/support/fault_device.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

std::string WriteFile(const testing::TempDir& dir, const std::string& name, std::size_t size) {
  const auto path = (dir / name).string();
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < size; ++i) out.put(static_cast<char>(i % 251));
  return path;
}

TEST(PosixDevice, ReadsWithinAndPastTheEnd) {
  testing::TempDir dir;
  const auto path = WriteFile(dir, "small.img", 1500);
  auto device = OpenDevice(path);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->Size(), 1500u);
  EXPECT_FALSE(device->Geometry());

  std::vector<std::uint8_t> buffer(1024, 0xCC);
  EXPECT_EQ(device->ReadAt(1024, buffer.data(), buffer.size()), 476u);
  EXPECT_EQ(buffer[0], 1024 % 251);
  for (std::size_t i = 476; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0) << i;

  std::fill(buffer.begin(), buffer.end(), 0xCC);
  EXPECT_EQ(device->ReadAt(1u << 30, buffer.data(), buffer.size()), 0u);
  EXPECT_EQ(buffer[0], 0);
}

TEST(PosixDevice, ReadOnlyUnlessAsked) {
  testing::TempDir dir;
  const auto path = WriteFile(dir, "w.img", 512);
  const std::uint8_t data[4] = {1, 2, 3, 4};
  auto reader = OpenDevice(path);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->WriteAt(0, data, 4), 0u);

  auto writer = OpenDevice(path, DeviceAccess::kReadWrite);
  ASSERT_TRUE(writer);
  EXPECT_EQ(writer->WriteAt(8, data, 4), 4u);
  std::uint8_t back[4];
  reader->ReadAt(8, back, 4);
  EXPECT_EQ(back[3], 4);
}

TEST(PosixDevice, MissingAndDirectoryPathsDoNotOpen) {
  testing::TempDir dir;
  EXPECT_FALSE(OpenDevice((dir / "missing.img").string()));
  EXPECT_FALSE(OpenDevice(dir.path().string()));
  EXPECT_FALSE(OpenDevice(""));
}

TEST(PosixDevice, SparseBillionByteImage) {
  testing::TempDir dir;
  const auto path = (dir / "big.img").string();
  std::filesystem::resize_file(WriteFile(dir, "big.img", 0), 1000000000);
  auto device = OpenDevice(path);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->Size(), 1000000000u);
}

TEST(FaultInjectingDevice, BadSectorsShortReadsAndCounts) {
  std::vector<std::uint8_t> bytes(8 * 512, 0xAB);
  testing::FaultPlan plan;
  plan.badSectors = {3};
  testing::FaultInjectingDevice device(std::make_unique<MemoryDevice>(bytes), plan);

  std::vector<std::uint8_t> buffer(4 * 512, 0xCC);
  EXPECT_EQ(device.ReadAt(512, buffer.data(), buffer.size()), 1024u);  // sectors 1, 2; 3 fails
  EXPECT_EQ(buffer[1023], 0xAB);
  EXPECT_EQ(buffer[1024], 0);
  EXPECT_EQ(device.ReadAt(3 * 512, buffer.data(), 512), 0u);
  EXPECT_EQ(device.ReadAt(4 * 512, buffer.data(), 512), 512u);

  testing::FaultPlan capped;
  capped.maxBytesPerRead = 100;
  testing::FaultInjectingDevice shortReads(std::make_unique<MemoryDevice>(bytes), capped);
  EXPECT_EQ(shortReads.ReadAt(0, buffer.data(), 512), 100u);
  EXPECT_EQ(buffer[100], 0);
  EXPECT_EQ(shortReads.readCount(), 1u);
}

TEST(FaultInjectingDevice, ReplacesTheOpenerForPlannedPaths) {
  testing::TempDir dir;
  const auto path = WriteFile(dir, "f.img", 4096);
  const auto other = WriteFile(dir, "g.img", 4096);
  testing::FaultPlan plan;
  plan.badSectors = {0};
  {
    testing::ScopedFaultyPaths faulty({{path, plan}});
    std::uint8_t buffer[512];
    EXPECT_EQ(OpenDevice(path)->ReadAt(0, buffer, 512), 0u);
    EXPECT_EQ(OpenDevice(other)->ReadAt(0, buffer, 512), 512u);
  }
  std::uint8_t buffer[512];
  EXPECT_EQ(OpenDevice(path)->ReadAt(0, buffer, 512), 512u);
}

TEST(ByteReader, OutOfRangeReadsAsZero) {
  const std::uint8_t bytes[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  ByteReader reader(bytes, sizeof bytes);
  EXPECT_EQ(reader.Le32(0), 0x04030201u);
  EXPECT_EQ(reader.Be16(4), 0x0506u);
  EXPECT_EQ(reader.Le48(0), 0x060504030201ull);
  EXPECT_EQ(reader.Le32(3), 0u);  // would reach past the end
  EXPECT_EQ(reader.Le64(~0ull - 2), 0u);  // offset + width overflows
  EXPECT_EQ(reader.Slice(4, 100).size(), 2u);
  EXPECT_TRUE(reader.Slice(7, 1).empty());
  EXPECT_EQ(reader.CString(0, 100).size(), 6u);
}

}  // namespace
}  // namespace ferrox
