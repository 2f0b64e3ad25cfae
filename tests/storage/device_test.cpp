/*
 * Checks the contract of device reads: a call returns how many bytes it delivered and fills the
 * rest of the caller's buffer with zeros. File-backed devices come from OpenDevice on images
 * written to a temporary folder, where each byte follows from its offset, so expected values need
 * no stored copy. The fault-injecting wrapper is held to the same rule, over memory and in place
 * of the normal opener. ByteReader gets the matching check for fields in memory, where a value
 * that does not fit reads as zero.
 */
#include "storage/device.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/byte_reader.h"
#include "storage/memory_device.h"
#include "tests/support/fault_device.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

// Byte i is i % 251. As 251 does not divide a sector size, neighbouring sectors differ: offset 512
// holds 10, not 0, so a read from the wrong sector shows. The stream closes on return, so callers
// open a complete file.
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
  // 1500 - 1024 leaves 476 bytes. The 0xCC fill proves that the device itself zeroes the tail.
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
  // The reader was opened before the write and still sees it. Offset 11 held 11 in the pattern, so
  // a 4 there can only come from the writer.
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
  // Growing an empty file sets its size without writing a billion bytes.
  std::filesystem::resize_file(WriteFile(dir, "big.img", 0), 1000000000);
  auto device = OpenDevice(path);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->Size(), 1000000000u);
}

// Direct reads of an image file, on the test's own folder and on tmpfs:
// any range, aligned or not and reaching past the end, gives what an
// ordinary read gives, whether the file system takes direct reads or
// refuses them and the device reads buffered instead.
TEST(PosixDevice, DirectReadsGiveTheBytesOfOrdinaryReads) {
  testing::TempDir dir;
  std::vector<std::string> folders = {dir.path().string()};
  // mkdtemp fills in the X's in place, so this must be a writable array, and it names a real
  // folder only on success.
  char shm[] = "/dev/shm/ferrox-direct-XXXXXX";
  const bool haveShm = ::mkdtemp(shm) != nullptr;
  // Cleans up even when an ASSERT leaves the test early; the error_code overload keeps the
  // destructor from throwing on a failed removal.
  struct Remove {
    std::string folder;
    ~Remove() {
      std::error_code ignored;
      if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
  } remove{haveShm ? shm : ""};
  if (haveShm) folders.push_back(shm);
  struct Range {
    std::uint64_t offset;
    std::size_t length;
  };
  // The image is 12988 bytes long: {4095, 2} straddles a 4096 boundary, {12000, 2000} gets 988
  // bytes, and {20000, 512} gets none.
  const Range ranges[] = {{0, 512}, {100, 1000}, {4096, 8192}, {4095, 2}, {12000, 2000}, {20000, 512}};
  for (const auto& folder : folders) {
    const auto path = folder + "/direct.img";
    {
      std::ofstream out(path, std::ios::binary);
      for (std::size_t i = 0; i < 3 * 4096 + 700; ++i) out.put(static_cast<char>(i % 251));
    }
    auto device = OpenDevice(path);
    ASSERT_TRUE(device) << folder;
    const std::uint32_t block = device->LogicalBlockSize();
    EXPECT_TRUE(block >= 512 && (block & (block - 1)) == 0) << folder << ": " << block;
    for (const auto& range : ranges) {
      // Different fills, so a tail that both reads left untouched would compare unequal.
      std::vector<std::uint8_t> direct(range.length, 0xCC), cached(range.length, 0xDD);
      const std::size_t got = device->ReadDirect(range.offset, direct.data(), range.length);
      EXPECT_EQ(got, device->ReadAt(range.offset, cached.data(), range.length)) << folder << " at " << range.offset;
      EXPECT_EQ(direct, cached) << folder << " at " << range.offset;
    }
  }
}

// A loop device of 4 KiB logical blocks says so, and a direct read of a
// range inside its blocks delivers exactly that range.
TEST(PosixDevice, ALoopDeviceOf4KiBBlocksReadsDirectlyInItsBlocks) {
  testing::TempDir dir;
  const auto path = WriteFile(dir, "loop.img", 64 * 1024);
  std::string loop;
  if (testing::RunCommand("losetup -f --show -r --sector-size 4096 '" + path + "' 2>/dev/null", &loop) != 0 ||
      loop.empty()) {
    GTEST_SKIP() << "no loop device (needs root)";
  }
  while (!loop.empty() && loop.back() == '\n') loop.pop_back();
  // Declared before the device, so it is destroyed after it: the loop device is closed by the time
  // it is detached.
  struct Detach {
    std::string loop;
    ~Detach() { testing::RunCommand("losetup -d " + loop); }
  } detach{loop};
  auto device = OpenDevice(loop);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->LogicalBlockSize(), 4096u);
  std::vector<std::uint8_t> buffer(3000, 0xCC);
  // Bytes 1000 to 3999 lie within the first 4096-byte block, with neither end on a boundary.
  ASSERT_EQ(device->ReadDirect(1000, buffer.data(), buffer.size()), buffer.size());
  for (std::size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], (1000 + i) % 251) << i;
}

TEST(FaultInjectingDevice, BadSectorsShortReadsAndCounts) {
  std::vector<std::uint8_t> bytes(8 * 512, 0xAB);
  testing::FaultPlan plan;
  plan.badSectors = {3};
  testing::FaultInjectingDevice device(std::make_unique<MemoryDevice>(bytes), plan);

  std::vector<std::uint8_t> buffer(4 * 512, 0xCC);
  // Delivery stops at the first bad sector, so sector 4 is not delivered here although it reads
  // alone below.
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
    // The plan applies by path and only within this block; afterwards the same path reads
    // normally.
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
  // The offset is 2^64 - 3, and adding 8 wraps to 5, which would pass a plain comparison with the
  // size 6.
  EXPECT_EQ(reader.Le64(~0ull - 2), 0u);  // offset + width overflows
  EXPECT_EQ(reader.Slice(4, 100).size(), 2u);
  EXPECT_TRUE(reader.Slice(7, 1).empty());
  // No zero byte ends the text, so it stops with the data.
  EXPECT_EQ(reader.CString(0, 100).size(), 6u);
}

}  // namespace
}  // namespace ferrox
