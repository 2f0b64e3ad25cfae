#include <gtest/gtest.h>

#include <vector>

#include "storage/byte_reader.h"
#include "volumes/fs_probes.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

std::vector<std::uint8_t> ReadSuperblock(const std::string& image, std::uint64_t sector) {
  std::vector<std::uint8_t> bytes(1024);
  auto device = OpenDevice(image);
  if (device) device->ReadAt(sector * 512, bytes.data(), bytes.size());
  return bytes;
}

TEST(ExtProbe, ToolMadeSuperblocks) {
  ASSERT_TRUE(testing::HaveFixture("ext4-whole.img"));
  const auto image = testing::FixturePath("ext4-whole.img");
  const auto sb = ReadSuperblock(image, 2);
  EXPECT_TRUE(IsValidSuperblock(sb));
  EXPECT_EQ(ExtVariantName(sb), "EXT4");
  EXPECT_EQ(SuperblockVolumeName(sb), "wholefs");
  auto device = OpenDevice(image);
  ASSERT_TRUE(device);
  EXPECT_EQ(ProbeExtAt(*device, 2), "EXT4");
  EXPECT_EQ(ProbeExtAt(*device, 0), "");
  // A sector whose byte offset does not fit 64 bits reads nothing; it must
  // not wrap around onto the superblock at byte 1,024.
  EXPECT_EQ(ProbeExtAt(*device, (1ull << 55) + 2), "");
  auto mbr = OpenDevice(testing::FixturePath("mbr-ext4.img"));
  ASSERT_TRUE(mbr);
  EXPECT_EQ(ProbeExtAt(*mbr, 2048 + 2), "EXT4");
}

// Each row breaks one condition of a valid superblock.
TEST(ExtProbe, EachConditionRejects) {
  const auto good = ReadSuperblock(testing::FixturePath("ext4-whole.img"), 2);
  ASSERT_TRUE(IsValidSuperblock(good));
  struct Breakage {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    int width;
  };
  const Breakage cases[] = {
      {"magic", 56, 0xEF54, 2},
      {"creator os", 72, 3, 4},
      {"inode size", 88, 127, 2},
      {"blocks per group", 32, 0, 4},
      {"inodes per group", 40, 0, 4},
      {"free inodes above count", 16, 0xFFFFFFFF, 4},
      {"free blocks equal count", 12, ByteReader(good).Le32(4), 4},
      {"first data block at the block count", 20, ByteReader(good).Le32(4), 4},
      // 1024 << 22 no longer fits the 32-bit block size: it is 0.
      {"block size past 32 bits", 24, 22, 4},
  };
  for (const auto& c : cases) {
    auto sb = good;
    if (c.width == 2) PutLe16(sb, c.offset, static_cast<std::uint16_t>(c.value));
    else PutLe32(sb, c.offset, c.value);
    EXPECT_FALSE(IsValidSuperblock(sb)) << c.what;
  }
  // No blocks at all (free blocks 0 as well).
  auto empty = good;
  PutLe32(empty, 4, 0);
  PutLe32(empty, 12, 0);
  PutLe32(empty, 336, 0);
  PutLe32(empty, 344, 0);
  EXPECT_FALSE(IsValidSuperblock(empty));
  // One block group larger than the file system is fine.
  auto oneGroup = good;
  PutLe32(oneGroup, 32, ByteReader(good).Le32(4) + 1000);
  EXPECT_TRUE(IsValidSuperblock(oneGroup));
  EXPECT_FALSE(IsValidSuperblock({}));
  EXPECT_FALSE(IsValidSuperblock(std::span(good).first(512)));
}

TEST(ExtProbe, VariantFromFeatureFlags) {
  std::vector<std::uint8_t> sb(1024);
  EXPECT_EQ(ExtVariantName(sb), "EXT2");
  PutLe32(sb, 96, 0x40);
  EXPECT_EQ(ExtVariantName(sb), "EXT2");  // extents without a journal
  PutLe32(sb, 92, 0x4);
  EXPECT_EQ(ExtVariantName(sb), "EXT4");
  PutLe32(sb, 96, 0x2);
  EXPECT_EQ(ExtVariantName(sb), "EXT3");
}

}  // namespace
}  // namespace ferrox
