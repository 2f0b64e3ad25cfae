/*
 * Checks the ext probes against tool-made disk images. ReadImage supplies the raw bytes, a
 * 1,024-byte superblock cut from them goes to LocateExtPartition or ConfirmExtRoot, and the start
 * sector or verdict is compared with the known layout. Damage is done to in-memory copies served
 * by MemoryDevice, so the image files stay as they are. Directory entries are also tested alone,
 * on hand-built bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "storage/byte_reader.h"
#include "storage/memory_device.h"
#include "tests/support/test_env.h"
#include "tests/volumes/walk_test_util.h"
#include "volumes/fs_probes.h"
#include "volumes/scan_probes.h"

namespace ferrox {
namespace {

using testing::FixturePath;

// The result has exactly the requested length. If the image does not open, it stays zero-filled,
// so callers check the fixture or the superblock where the difference matters.
std::vector<std::uint8_t> ReadImage(const std::string& image, std::uint64_t offset, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  auto device = OpenDevice(FixturePath(image));
  if (device) device->ReadAt(offset, bytes.data(), bytes.size());
  return bytes;
}

// With 1 KiB blocks and 8,192 blocks per group, group 1's backup superblock
// is block 8,193: 16,386 sectors into the file system.
constexpr std::uint64_t kGroup1Backup = 16386;

TEST(LocateExtPartition, FromPrimaryAndBackupSuperblocks) {
  ASSERT_TRUE(testing::HaveFixture("mbr-chain.img"));
  auto device = OpenDevice(FixturePath("mbr-chain.img"));
  ASSERT_TRUE(device);
  struct Case {
    std::uint64_t foundSector;
    std::uint64_t start;
  };
  // A primary superblock lies 1,024 bytes, or two sectors, into its file system, so sector 2,050
  // leads back to 2,048. A group 1 copy lies 16,386 sectors in: 40,962 - 16,386 = 24,576.
  const Case cases[] = {{2048 + 2, 2048}, {2048 + kGroup1Backup, 2048}, {24576 + kGroup1Backup, 24576}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.foundSector);
    const auto sb = ReadImage("mbr-chain.img", c.foundSector * 512, 1024);
    ASSERT_TRUE(IsValidSuperblock(sb));
    PartitionRecord record;
    // Both fields start with values opposite to the expected ones, which proves that the call
    // itself writes them.
    record.usePrimarySuperblock = 0;
    record.altSuperblockSector = 99;
    EXPECT_EQ(LocateExtPartition(*device, sb, c.foundSector, record), c.start);
    EXPECT_EQ(record.usePrimarySuperblock, 1u);
    EXPECT_EQ(record.altSuperblockSector, 0u);
    EXPECT_EQ(record.fsName, c.start == 2048 ? "EXT2" : "EXT3");
  }
}

TEST(LocateExtPartition, DamagedPrimaryUsesTheCopyFound) {
  auto bytes = ReadImage("ext2-whole.img", 0, 10 << 20);
  // The copy is taken first, because the whole buffer is moved into the device below. It starts at
  // byte 8,389,632, within the 10 MiB read.
  const std::vector<std::uint8_t> backup(bytes.begin() + kGroup1Backup * 512,
                                         bytes.begin() + kGroup1Backup * 512 + 1024);
  // Bytes 1,024 to 2,047 are the primary superblock; the backup further in stays intact.
  std::fill(bytes.begin() + 1024, bytes.begin() + 2048, 0);
  MemoryDevice device(std::move(bytes));
  PartitionRecord record;
  // The file system starts at sector 0, so 0 is a real answer here, distinct from kNoExtPartition.
  EXPECT_EQ(LocateExtPartition(device, backup, kGroup1Backup, record), 0u);
  EXPECT_EQ(record.usePrimarySuperblock, 0u);
  EXPECT_EQ(record.altSuperblockSector, kGroup1Backup);
  EXPECT_EQ(record.fsName, "EXT2");
}

TEST(LocateExtPartition, NoFileSystemThere) {
  const auto primary = ReadImage("ext2-whole.img", 1024, 1024);
  const auto backup = ReadImage("ext2-whole.img", kGroup1Backup * 512, 1024);
  struct Case {
    const char* what;
    std::string path;
    const std::vector<std::uint8_t>* sb;
    std::uint64_t foundSector;
  };
  // The first two cases place a superblock closer to sector 0 than its own offset: 1 is less than
  // 2, and 16,385 is less than 16,386, so an unsigned subtraction would wrap. The last case yields
  // start 1, where every structure is looked up one sector too late.
  const Case cases[] = {
      {"before sector 2", FixturePath("ext2-whole.img"), &primary, 1},
      {"backup before its group", FixturePath("ext2-whole.img"), &backup, kGroup1Backup - 1},
      {"nothing to read", "", &primary, 2},
      {"no root directory there", FixturePath("hfs-whole.img"), &primary, 2},
      {"shifted by one sector", FixturePath("ext2-whole.img"), &primary, 3},
  };
  for (const auto& c : cases) {
    PartitionRecord record;
    MemoryDevice empty(std::vector<std::uint8_t>{});
    // An empty path selects the device without bytes. The opened pointer owns what the reference
    // below names, so it must stay in scope through the call.
    auto opened = c.path.empty() ? nullptr : OpenDevice(c.path);
    Device& device = opened ? *opened : empty;
    EXPECT_EQ(LocateExtPartition(device, *c.sb, c.foundSector, record), kNoExtPartition) << c.what;
    // A failed search must leave the record's name unset.
    EXPECT_EQ(record.fsName, "") << c.what;
  }
}

// Breaks the root of a tool-made file system one structure at a time.
TEST(ConfirmExtRoot, RootDirectoryChecks) {
  const auto image = ReadImage("ext2-whole.img", 0, 10 << 20);
  const ByteReader sb(ByteReader(image).Sub(1024, 1024));
  const ExtLimits limits = LimitsOfSuperblock(sb.bytes());
  const std::uint64_t inodeTable = ByteReader(image).Le32(2048 + 8);  // group 0 descriptor at block 2
  // The root is inode 2 and inodes count from 1, so it lies one inode size, read from superblock
  // byte 88, past the start of the table.
  const std::uint64_t rootInode = inodeTable * 1024 + sb.Le16(88);
  // Byte 40 of an inode holds its first block pointer. The ull suffix makes the product 64 bits
  // wide.
  const std::uint64_t rootBlock = ByteReader(image).Le32(rootInode + 40) * 1024ull;
  struct Case {
    const char* what;
    std::uint64_t offset;
    std::uint32_t value;
    int width;
    bool passes;
  };
  // Width 0 writes nothing. Mode 0x01ED has permission bits only, while 0x81A4 marks a regular
  // file. The dot entry takes 12 bytes, so dotdot starts at rootBlock + 12, with its type at byte
  // 7 and its name from byte 8.
  const Case cases[] = {
      {"intact", 0, 0, 0, true},
      {"block bitmap beyond the block count", 2048, 20000, 4, false},
      {"inode table beyond the block count", 2048 + 8, 20000, 4, false},
      {"root mode without directory/file bits", rootInode, 0x01ED, 2, false},
      {"root regular-file bit is enough", rootInode, 0x81A4, 2, true},
      {"root first block moved", rootInode + 40, 1, 4, false},
      {"dot entry record length 0", rootBlock + 4, 0, 2, false},
      {"dot entry name", rootBlock + 8, 'x', 1, false},
      {"dotdot entry file type 0", rootBlock + 12 + 7, 0, 1, false},
      {"dotdot entry name", rootBlock + 12 + 9, 'x', 1, false},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so a failure comes from one change only.
    auto bytes = image;
    if (c.width == 1) bytes[c.offset] = static_cast<std::uint8_t>(c.value);
    if (c.width == 2) PutLe16(bytes, c.offset, static_cast<std::uint16_t>(c.value));
    if (c.width == 4) PutLe32(bytes, c.offset, c.value);
    MemoryDevice device(std::move(bytes));
    EXPECT_EQ(ConfirmExtRoot(device, sb.bytes(), 0, limits), c.passes) << c.what;
  }
  // A backup copy (group number not 0) is not checked further.
  MemoryDevice empty(std::vector<std::uint8_t>(4096));
  auto backup = std::vector<std::uint8_t>(sb.bytes().begin(), sb.bytes().end());
  PutLe16(backup, 90, 1);
  EXPECT_TRUE(ConfirmExtRoot(empty, backup, 0, limits));
  // The same zero-filled device fails for the group 0 superblock, since there the root really has
  // to be read.
  EXPECT_FALSE(ConfirmExtRoot(empty, sb.bytes(), 0, limits));
}

TEST(ConfirmExtRoot, ToolMadeVariants) {
  struct Case {
    const char* image;
    std::uint64_t start;
  };
  for (const Case& c : {Case{"ext4-whole.img", 0}, Case{"ext3-whole.img", 0}, Case{"mbr-chain.img", 51200}}) {
    SCOPED_TRACE(c.image);
    ASSERT_TRUE(testing::HaveFixture(c.image));
    auto device = OpenDevice(FixturePath(c.image));
    ASSERT_TRUE(device);
    const auto sb = ReadImage(c.image, c.start * 512 + 1024, 1024);
    EXPECT_TRUE(ConfirmExtRoot(*device, sb, c.start, LimitsOfSuperblock(sb)));
    // The superblock is still valid, but a start 8 sectors too far makes the root lookup miss.
    EXPECT_FALSE(ConfirmExtRoot(*device, sb, c.start + 8, LimitsOfSuperblock(sb)));
  }
}

// An inode mapped by extents keeps its extent header where the first block
// pointer would be: the root's first extent is followed instead.
TEST(ConfirmExtRoot, RootMappedByExtents) {
  auto image = ReadImage("ext4-whole.img", 0, 8 << 20);
  const ByteReader sb(ByteReader(image).Sub(1024, 1024));
  const std::vector<std::uint8_t> superblock(sb.bytes().begin(), sb.bytes().end());
  const std::uint64_t blockSize = 1024ull << sb.Le32(24);
  // Superblock field 20 is the first data block: 1 with 1 KiB blocks, putting the descriptors at
  // byte 2,048, and 0 with larger ones, putting them at byte 4,096 for 4 KiB blocks.
  const std::uint64_t descriptors = (sb.Le32(20) + 1) * blockSize;
  const std::uint64_t rootInode = ByteReader(image).Le32(descriptors + 8) * blockSize + sb.Le16(88);
  // These two checks make sure that the root really uses extents; otherwise the test would
  // exercise the plain block pointer path.
  ASSERT_NE(ByteReader(image).Le32(rootInode + 32) & 0x80000, 0u);
  ASSERT_EQ(ByteReader(image).Le16(rootInode + 40), 0xF30A);
  const ExtLimits limits = LimitsOfSuperblock(superblock);
  EXPECT_TRUE(ConfirmExtRoot(*std::make_unique<MemoryDevice>(image), superblock, 0, limits));
  image[rootInode + 40] = 0;  // extent magic broken
  EXPECT_FALSE(ConfirmExtRoot(*std::make_unique<MemoryDevice>(image), superblock, 0, limits));
}

TEST(IsValidDirEntry, Conditions) {
  struct Case {
    std::uint32_t inode;
    std::uint16_t recordLength;
    std::uint8_t nameLength;
    std::uint8_t fileType;
    bool valid;
  };
  // Inode 2 passes, 3 to 5 fail, and the limit of 100 is itself allowed. Record lengths 8 and 14
  // fail, the latter not being a multiple of 4. Types 0 and 3 fail, while 1, 2 and 7 pass.
  const Case cases[] = {
      {11, 12, 1, 2, true},  {11, 12, 4, 1, true},   {11, 12, 3, 7, true},   {11, 12, 1, 0, false},
      {11, 12, 1, 3, false}, {11, 12, 0, 2, false},  {11, 12, 12, 2, false}, {11, 8, 1, 2, false},
      {11, 14, 1, 2, false}, {11, 16, 13, 2, true},  {0, 12, 1, 2, false},   {3, 12, 1, 2, false},
      {4, 12, 1, 2, false},  {5, 12, 1, 2, false},   {2, 12, 1, 2, true},    {6, 12, 1, 2, true},
      {100, 12, 1, 2, true}, {101, 12, 1, 2, false},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> entry(16);
    PutLe32(entry, 0, c.inode);
    PutLe16(entry, 4, c.recordLength);
    entry[6] = c.nameLength;
    entry[7] = c.fileType;
    EXPECT_EQ(IsValidDirEntry(entry, 100), c.valid)
        << c.inode << " " << c.recordLength << " " << int(c.nameLength) << " " << int(c.fileType);
  }
  // An empty buffer has to be refused before any field is read.
  EXPECT_FALSE(IsValidDirEntry({}, 100));
}

}  // namespace
}  // namespace ferrox
