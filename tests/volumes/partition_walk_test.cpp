#include "volumes/partition_walk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "storage/byte_reader.h"
#include "storage/source_lists.h"
#include "tests/support/fault_device.h"
#include "tests/support/test_env.h"
#include "tests/volumes/walk_test_util.h"
#include "volumes/lvm/lvm_label.h"

namespace ferrox {
namespace {

using testing::FixturePath;

struct Expected {
  std::string name;
  std::string label;
  std::string fsName;
  std::uint64_t startSector;
  std::uint64_t sectorCount;
  std::uint8_t typeByte;
  std::uint8_t entryKind;
  std::string typeText = "";
  int hfsKind = 0;
};

void ExpectRecords(const std::string& image, const std::vector<Expected>& expected) {
  SCOPED_TRACE(image);
  ASSERT_TRUE(testing::HaveFixture(image));
  SourceLists lists;
  const DiskSource source = testing::WalkImage(lists, FixturePath(image));
  ASSERT_EQ(source.partitions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const PartitionRecord& got = source.partitions[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.diskPath, FixturePath(image));
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.label, want.label);
    EXPECT_EQ(got.fsName, want.fsName);
    EXPECT_EQ(got.typeText, want.typeText);
    EXPECT_EQ(got.startSector, want.startSector);
    EXPECT_EQ(got.sectorCount, want.sectorCount);
    EXPECT_EQ(got.typeByte, want.typeByte);
    EXPECT_EQ(got.entryKind, want.entryKind);
    EXPECT_EQ(got.hfsKind, want.hfsKind);
    EXPECT_EQ(got.isLvmPv, 0u);
    EXPECT_EQ(got.usePrimarySuperblock, 1u);
    EXPECT_EQ(got.foundByScan, 0u);
  }
  EXPECT_EQ(source.wholeSourceLvm, 0u);
  EXPECT_EQ(lists.lvmDiscovery, 0u);
}

// Primary ext2, then logical partitions: the first EBR's Linux entry keeps
// entry kind 1, deeper ones get 2; the empty 0x83 deep in the chain is left
// out but keeps its number (4); the exFAT deep in the chain keeps type 7.
TEST(PartitionWalk, MbrWithEbrChain) {
  ExpectRecords("mbr-chain.img", {
                                     {"Partition0", "Linux", "EXT2", 2048, 20480, 0x83, 1},
                                     {"Partition1", "Linux", "EXT3", 24576, 20480, 0x83, 1},
                                     {"Partition2", "Linux swap", "", 47104, 2048, 0x82, 2},
                                     {"Partition3", "Linux", "EXT4", 51200, 20480, 0x83, 2},
                                     {"Partition5", "", "", 77824, 16384, 7, 2},
                                 });
}

// An EBR that links back to one already visited ends the chain there: the
// same records as the intact chain, each once.
TEST(PartitionWalk, LoopingEbrChainStops) {
  ExpectRecords("ebr-loop.img", {
                                    {"Partition0", "Linux", "EXT2", 2048, 20480, 0x83, 1},
                                    {"Partition1", "Linux", "EXT3", 24576, 20480, 0x83, 1},
                                    {"Partition2", "Linux swap", "", 47104, 2048, 0x82, 2},
                                    {"Partition3", "Linux", "EXT4", 51200, 20480, 0x83, 2},
                                    {"Partition5", "", "", 77824, 16384, 7, 2},
                                });
}

TEST(PartitionWalk, MbrWithForeignFileSystems) {
  ExpectRecords("mbr-mixed.img", {
                                     {"Partition0", "MYDISK     ", "", 2048, 32768, 6, 1},
                                     {"Partition1", "NTFSVOL", "", 34816, 16384, 7, 1},
                                     {"Partition2", "", "", 51200, 16384, 5, 1},
                                     {"Partition3", "", "", 69632, 16384, 5, 2},
                                     {"Partition4", "BIGFAT     ", "", 88064, 81920, 0x0C, 2},
                                     {"Partition5", "Work", "HFS", 172032, 16384, 0xAF, 0, "Apple_HFS", 1},
                                 });
}

// Basic-data and Linux-filesystem entries alike are named by what they
// hold. EXT sizes come from the superblock (the second file system is
// smaller than its entry).
TEST(PartitionWalk, GptEntries) {
  ExpectRecords("gpt-data.img", {
                                    {"dataPartition0", "gptone", "EXT4", 2048, 20480, 0x83, 0},
                                    {"dataPartition1", "gpttwo", "EXT4", 22528, 20480, 0x83, 0},
                                    {"linuxfsPartition2", "hidden", "EXT4", 45056, 20480, 0x83, 0},
                                    {"esp(fat)", "ESPVOL     ", "", 65536, 16384, 6, 0},
                                    {"win(NTFS)", "WINVOL", "", 81920, 16384, 7, 0},
                                    {"ex(exFat)", "", "", 98304, 16384, 5, 0},
                                    {"Apple_HFS mac", "only hfs", "HFS", 114688, 16384, 0xAF, 0, "", 1},
                                    {"Apple_HFS blank", "未知", "MAC", 131072, 2048, 0xAF, 0, "", 5},
                                    {"données", "", "", 133120, 2048, 0, 0},
                                });
}

TEST(PartitionWalk, AppleMap) {
  ExpectRecords("mac-hfs.img", {{"Partition0", "Work", "HFS", 2048, 16384, 0xAF, 0, "Apple_HFS", 1}});
  SourceLists lists;
  const DiskSource source = testing::WalkImage(lists, FixturePath("mac-hfs.img"));
  EXPECT_EQ(source.bytesPerSector, 512u);
  EXPECT_EQ(source.sizeBytes, 16u << 20);
  EXPECT_GE(source.appleMapEntries, 2u);
}

TEST(PartitionWalk, WholeSourceFileSystems) {
  ExpectRecords("ext2-whole.img", {{"Partition0", "whole2", "EXT2", 0, 20480, 0x83, 1}});
  ExpectRecords("ext3-whole.img", {{"Partition0", "whole3", "EXT3", 0, 20480, 0x83, 1}});
  ExpectRecords("ext4-whole.img", {{"Partition0", "wholefs", "EXT4", 0, 65536, 0x83, 1}});
  ExpectRecords("fat16-whole.img", {{"Partition0", "MYDISK     ", "", 0, 32768, 6, 1}});
  ExpectRecords("fat32-whole.img", {{"Partition0", "BIGFAT     ", "", 0, 81920, 12, 1}});
  ExpectRecords("exfat-whole.img", {{"Partition0", "", "", 0, 16384, 5, 1}});
  ExpectRecords("hfs-whole.img", {{"Partition0", "only hfs", "HFS", 0, 16384, 0xAF, 0, "Apple_HFS", 1}});
}

TEST(PartitionWalk, WholeSourceNtfs) {
  ASSERT_TRUE(testing::HaveFixture("ntfs-whole.img"));
  SourceLists lists;
  const DiskSource source = testing::WalkImage(lists, FixturePath("ntfs-whole.img"));
  ASSERT_EQ(source.partitions.size(), 1u);
  const auto& record = source.partitions[0];
  EXPECT_EQ(record.typeByte, 7);
  EXPECT_EQ(record.label, "WHOLENT");
  // mkntfs keeps the last sector for the backup boot sector.
  EXPECT_EQ(record.sectorCount, 16383u);
}

// Tables that are damaged in ways no tool writes record nothing.
TEST(PartitionWalk, ImplausibleTablesRecordNothing) {
  for (const char* image : {"gpt-129.img", "gpt-entsize.img", "mac-bs0.img", "mac-count.img"}) {
    SCOPED_TRACE(image);
    ASSERT_TRUE(testing::HaveFixture(image));
    SourceLists lists;
    const DiskSource source = testing::WalkImage(lists, FixturePath(image));
    EXPECT_TRUE(source.partitions.empty());
    EXPECT_EQ(source.appleMapEntries, 0u);
    EXPECT_EQ(source.bytesPerSector, 512u);
  }
}

// --- Hand-built sectors for what no tool makes --------------------------

constexpr const char* kMemoryPath = "/memory/source.img";

void PutEntry(std::vector<std::uint8_t>& bytes, std::uint64_t sector, int index, std::uint8_t type, std::uint32_t first,
              std::uint32_t count) {
  const std::size_t at = sector * 512 + 446 + 16 * index;
  bytes[at + 4] = type;
  PutLe32(bytes, at + 8, first);
  PutLe32(bytes, at + 12, count);
}

void PutSignature(std::vector<std::uint8_t>& bytes, std::uint64_t sector) {
  bytes[sector * 512 + 510] = 0x55;
  bytes[sector * 512 + 511] = 0xAA;
}

TEST(PartitionWalk, LabelOneWithoutSignatureIsWholeSourcePv) {
  std::vector<std::uint8_t> bytes(64 * 1024);
  std::memcpy(bytes.data() + 512, "LABELONE", 8);
  SourceLists lists;
  testing::ScopedMemorySource memory(kMemoryPath, bytes);
  auto device = memory.device();
  const DiskSource source = testing::WalkDevice(lists, device, kMemoryPath);
  EXPECT_TRUE(source.partitions.empty());
  EXPECT_EQ(source.wholeSourceLvm, 1u);
  EXPECT_EQ(lists.lvmDiscovery, 1u);
}

// Which boot-code jumps make sector 0 a file system and which an MBR.
TEST(PartitionWalk, SectorZeroJumpDecidesTableOrFileSystem) {
  struct Case {
    std::uint8_t b0, b1, b2, b11, b12;
    bool wholeSource;
  };
  const Case cases[] = {
      {0xEB, 0x58, 0x90, 0, 0, true},  {0xEB, 0x3C, 0x90, 0, 0, true},  {0xEB, 0x63, 0x90, 0, 0, false},
      {0xEB, 0x48, 0x90, 0, 0, false}, {0xEB, 0x58, 0x00, 0, 0, false}, {0xE9, 0x00, 0x00, 0, 2, true},
      {0xE9, 0x00, 0x00, 1, 2, false}, {0x33, 0xC0, 0x8E, 0, 0, false},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(1 << 20);
    bytes[0] = c.b0;
    bytes[1] = c.b1;
    bytes[2] = c.b2;
    bytes[11] = c.b11;
    bytes[12] = c.b12;
    PutSignature(bytes, 0);
    PutEntry(bytes, 0, 0, 0x0B, 64, 128);
    SourceLists lists;
    testing::ScopedMemorySource memory(kMemoryPath, bytes);
    auto device = memory.device();
    const DiskSource source = testing::WalkDevice(lists, device, kMemoryPath);
    SCOPED_TRACE(::testing::Message() << std::hex << int(c.b0) << " " << int(c.b1) << " " << int(c.b2));
    ASSERT_EQ(source.partitions.size(), 1u);
    if (c.wholeSource) {
      // No boot-record test passes: a whole-source record of type 0.
      EXPECT_EQ(source.partitions[0].startSector, 0u);
      EXPECT_EQ(source.partitions[0].typeByte, 0);
      EXPECT_EQ(source.partitions[0].sectorCount, 0u);
    } else {
      EXPECT_EQ(source.partitions[0].startSector, 64u);
      EXPECT_EQ(source.partitions[0].typeByte, 0x0B);
    }
  }
}

// A logical partition lies at base + its EBR's offset + its entry's start;
// each link is relative to the extended base, whichever extended type
// (0x05, 0x0F, 0x85) it has. The fixed type labels.
TEST(PartitionWalk, LogicalPositionsAndTypeLabels) {
  std::vector<std::uint8_t> bytes(1 << 20);
  PutSignature(bytes, 0);
  PutEntry(bytes, 0, 0, 0x80, 10, 5);
  PutEntry(bytes, 0, 1, 0x0F, 100, 1000);
  // First EBR at 100: a 0x81 at 100 + 3, link to 100 + 50.
  PutEntry(bytes, 100, 0, 0x81, 3, 7);
  PutEntry(bytes, 100, 1, 0x85, 50, 100);
  PutSignature(bytes, 150);
  PutEntry(bytes, 150, 0, 0x84, 4, 8);
  PutEntry(bytes, 150, 1, 0x05, 80, 100);
  PutSignature(bytes, 180);
  PutEntry(bytes, 180, 0, 0x82, 6, 9);
  PutEntry(bytes, 180, 1, 0x0C, 0, 0);  // count 0: skipped
  SourceLists lists;
  testing::ScopedMemorySource memory(kMemoryPath, bytes);
  auto device = memory.device();
  const DiskSource source = testing::WalkDevice(lists, device, kMemoryPath);
  struct Row {
    std::uint64_t start;
    const char* label;
    std::uint8_t entryKind;
  };
  const Row rows[] = {
      {10, "Old Minix", 1}, {103, "Minix / old Lin", 2}, {154, "OS/2 hidden C:", 2}, {186, "Linux swap", 2}};
  ASSERT_EQ(source.partitions.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(source.partitions[i].name, "Partition" + std::to_string(i));
    EXPECT_EQ(source.partitions[i].startSector, rows[i].start);
    EXPECT_EQ(source.partitions[i].label, rows[i].label);
    EXPECT_EQ(source.partitions[i].entryKind, rows[i].entryKind);
  }
}

// A chain of distinct EBRs longer than the bound stops after 128 links.
TEST(PartitionWalk, LongEbrChainIsBounded) {
  constexpr int kLinks = 300;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kLinks + 10) * 2 * 512);
  PutSignature(bytes, 0);
  PutEntry(bytes, 0, 0, 0x05, 2, kLinks * 2 + 2);
  PutEntry(bytes, 2, 0, 0x05, 2, 2);  // first EBR: only a link
  for (int i = 1; i <= kLinks; ++i) {
    const std::uint64_t ebr = 2 + 2 * static_cast<std::uint64_t>(i);
    PutSignature(bytes, ebr);
    PutEntry(bytes, ebr, 0, 0x82, 1, 1);
    PutEntry(bytes, ebr, 1, 0x05, 2 * (i + 1), 2);
  }
  SourceLists lists;
  testing::ScopedMemorySource memory(kMemoryPath, bytes);
  auto device = memory.device();
  testing::FaultInjectingDevice counting(std::make_unique<MemoryDevice>(device.bytes()), {});
  const DiskSource source = testing::WalkDevice(lists, counting, kMemoryPath);
  EXPECT_EQ(source.partitions.size(), 128u);
  // 2,048 bytes at the start, the first EBR, then one sector per link.
  EXPECT_EQ(counting.readCount(), 2u + 128u);
}

void PutBe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}
void PutBe32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

struct AppleEntry {
  std::string name;
  std::string type;
  std::uint32_t firstBlock;
  std::uint32_t blockCount;
};

// An Apple map of `blockSize` blocks: descriptor, then the entries.
std::vector<std::uint8_t> AppleMap(std::uint16_t blockSize, const std::vector<AppleEntry>& entries) {
  std::vector<std::uint8_t> bytes(1 << 20);
  std::memcpy(bytes.data(), "ER", 2);
  PutBe16(bytes, 2, blockSize);
  PutBe32(bytes, 4, 2048);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = (i + 1) * blockSize;
    std::memcpy(bytes.data() + at, "PM", 2);
    PutBe32(bytes, at + 4, static_cast<std::uint32_t>(entries.size()));
    PutBe32(bytes, at + 8, entries[i].firstBlock);
    PutBe32(bytes, at + 12, entries[i].blockCount);
    std::memcpy(bytes.data() + at + 16, entries[i].name.data(), entries[i].name.size());
    std::memcpy(bytes.data() + at + 48, entries[i].type.data(), entries[i].type.size());
  }
  return bytes;
}

// Volume headers 2 sectors into an entry's first block (counted in sectors).
void PutHfsHeader(std::vector<std::uint8_t>& bytes, std::uint64_t firstSector, const char* signature,
                  const char* embedded = "\0\0", const char* name = "") {
  std::uint8_t* header = bytes.data() + (firstSector + 2) * 512;
  std::memcpy(header, signature, 2);
  std::memcpy(header + 124, embedded, 2);
  header[36] = static_cast<std::uint8_t>(std::strlen(name));
  std::memcpy(header + 37, name, std::strlen(name));
}

// Which entries are taken and how each HFS kind names them; with 2,048-byte
// blocks the first entry lies beyond the bytes read at the start, and the
// map's starts and sizes (in its blocks) become 512-byte sectors.
TEST(PartitionWalk, AppleMapEntriesByKind) {
  for (const std::uint16_t blockSize : {512, 2048}) {
    SCOPED_TRACE(blockSize);
    const std::uint64_t perBlock = blockSize / 512;
    auto bytes = AppleMap(blockSize, {
                                         {"map", "Apple_partition_map", 1, 8},
                                         {"", "Apple_HFS", 100, 10},
                                         {"plus", "Apple_HFS+", 200, 20},
                                         {"x", "Apple_HFSX", 300, 30},
                                         {"wrap", "Apple_HFS", 400, 40},
                                         {"blank", "Apple_HFS", 500, 50},
                                         {"near", "Apple_HFS ", 600, 60},
                                         {"free", "Apple_Free", 700, 70},
                                     });
    PutHfsHeader(bytes, 100 * perBlock, "BD");
    PutHfsHeader(bytes, 200 * perBlock, "H+");
    PutHfsHeader(bytes, 300 * perBlock, "HX");
    PutHfsHeader(bytes, 400 * perBlock, "BD", "H+", "Wrapped");
    SourceLists lists;
    testing::ScopedMemorySource memory(kMemoryPath, bytes);
    auto device = memory.device();
    const DiskSource source = testing::WalkDevice(lists, device, kMemoryPath);
    EXPECT_EQ(source.bytesPerSector, blockSize);
    EXPECT_EQ(source.sizeBytes, 2048u * blockSize);
    EXPECT_EQ(source.appleMapEntries, 8u);
    struct Row {
      const char* typeText;
      const char* fsName;
      const char* label;
      int kind;
      std::uint64_t start, count;
    };
    const Row rows[] = {{"Apple_HFS+", "HFS+", "only hfs+", 2, 200, 20},
                        {"Apple_HFSX", "HFSX", "HFSX", 3, 300, 30},
                        {"Apple_HFS+", "HFS+ in HFS", "Wrapped", 4, 400, 40},
                        {"Apple_HFS", "MAC", "未知", 5, 500, 50}};
    ASSERT_EQ(source.partitions.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      const auto& got = source.partitions[i];
      EXPECT_EQ(got.name, "Partition" + std::to_string(i));
      EXPECT_EQ(got.typeText, rows[i].typeText);
      EXPECT_EQ(got.fsName, rows[i].fsName);
      EXPECT_EQ(got.label, rows[i].label);
      EXPECT_EQ(got.hfsKind, rows[i].kind);
      EXPECT_EQ(got.startSector, rows[i].start * perBlock);
      EXPECT_EQ(got.sectorCount, rows[i].count * perBlock);
      EXPECT_EQ(got.typeByte, 0xAF);
      EXPECT_EQ(got.entryKind, 0);
    }
  }
}

TEST(PartitionWalk, AppleMapBounds) {
  struct Case {
    std::uint16_t blockSize;
    std::uint32_t entryCount;
    std::size_t records;
  };
  // The source holds 2,048 blocks of 512 bytes.
  const Case cases[] = {{512, 3, 1}, {512, 2048, 1}, {512, 2049, 0}, {512, 0, 0}, {0, 3, 0},
                        {256, 3, 0}, {1024, 3, 1},   {1536, 3, 0},   {8192, 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.blockSize << " x " << c.entryCount);
    const std::uint16_t layout = c.blockSize >= 512 && c.blockSize <= 4096 ? c.blockSize : 512;
    auto bytes = AppleMap(layout, {{"map", "Apple_partition_map", 1, 3}, {"vol", "Apple_HFS", 64, 8}});
    PutBe16(bytes, 2, c.blockSize);
    PutBe32(bytes, layout + 4, c.entryCount);
    PutHfsHeader(bytes, 64, "BD");
    SourceLists lists;
    testing::ScopedMemorySource memory(kMemoryPath, bytes);
    auto device = memory.device();
    const DiskSource source = testing::WalkDevice(lists, device, kMemoryPath);
    EXPECT_EQ(source.partitions.size(), c.records);
    if (c.records == 0) {
      EXPECT_EQ(source.appleMapEntries, 0u);
    }
  }
}

// An LVM2 label in sector 1 of an area: label header and a physical-volume
// header with an empty area list, checksummed as LVM2 does.
void PutLvmLabel(std::vector<std::uint8_t>& bytes, std::uint64_t areaStart, std::uint64_t areaBytes) {
  std::uint8_t* label = bytes.data() + (areaStart + 1) * 512;
  std::memset(label, 0, 512);
  std::memcpy(label, "LABELONE", 8);
  PutLe64(std::span(label, 512), 8, 1);
  PutLe32(std::span(label, 512), 20, 32);
  std::memcpy(label + 24, "LVM2 001", 8);
  std::memcpy(label + 32, "0123456789abcdefghijABCDEFGHIJkl", 32);
  PutLe64(std::span(label, 512), 64, areaBytes);
  std::uint32_t crc = 0xf597a6cf;
  for (int i = 20; i < 512; ++i) {
    crc ^= label[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  PutLe32(std::span(label, 512), 16, crc);
}

bool LvmParserRecognises(const std::vector<std::uint8_t>& bytes, std::uint64_t areaStart) {
  MemoryDevice device(bytes);
  LvmPhysicalVolume probe;
  return ProbeLvmLabel(device, probe, areaStart) != kLvmNoLabel;
}

// A Linux-type partition that carries an LVM2 label is a physical volume:
// named "EXT", handed to lists.physicalVolumes, and lists.lvmDiscovery says so.
TEST(PartitionWalk, PhysicalVolumeInMbrPartition) {
  std::vector<std::uint8_t> bytes(4 << 20);
  PutSignature(bytes, 0);
  PutEntry(bytes, 0, 0, 0x8E, 2048, 4096);
  PutLvmLabel(bytes, 2048, 4096 * 512);
  ASSERT_TRUE(LvmParserRecognises(bytes, 2048)) << "the hand-written label is not recognised";
  SourceLists lists;
  testing::ScopedMemorySource memory(kMemoryPath, bytes);
  auto device = memory.device();
  const DiskSource source = testing::WalkDevice(lists, device, kMemoryPath);
  ASSERT_EQ(source.partitions.size(), 1u);
  EXPECT_EQ(source.partitions[0].fsName, "EXT");
  EXPECT_EQ(source.partitions[0].isLvmPv, 1u);
  EXPECT_EQ(source.partitions[0].label, "Linux");
  EXPECT_EQ(lists.lvmDiscovery, 2u);
  ASSERT_EQ(lists.physicalVolumes.size(), 1u);
  const auto& pv = lists.physicalVolumes[0];
  EXPECT_EQ(pv.devicePath, kMemoryPath);
  EXPECT_EQ(pv.deviceName, std::string(kMemoryPath) + ":Partition0");
  EXPECT_EQ(pv.sizeBytes, 4096u * 512);
  EXPECT_EQ(pv.partitionStartSector, 2048u);
  EXPECT_EQ(pv.inPartition, 1u);
}

// In a GPT the physical volume takes a "Partition%d" number and the Linux
// record replaces the entry's own.
TEST(PartitionWalk, PhysicalVolumeInGptEntry) {
  ASSERT_TRUE(testing::HaveFixture("gpt-data.img"));
  std::vector<std::uint8_t> bytes(135168 * 512);
  {
    auto device = OpenDevice(FixturePath("gpt-data.img"));
    ASSERT_TRUE(device);
    device->ReadAt(0, bytes.data(), bytes.size());
  }
  PutLvmLabel(bytes, 2048, 20480 * 512);
  ASSERT_TRUE(LvmParserRecognises(bytes, 2048)) << "the hand-written label is not recognised";
  SourceLists lists;
  testing::ScopedMemorySource memory(kMemoryPath, bytes);
  auto device = memory.device();
  const DiskSource source = testing::WalkDevice(lists, device, kMemoryPath);
  ASSERT_GE(source.partitions.size(), 2u);
  const auto& pv = source.partitions[0];
  EXPECT_EQ(pv.name, "Partition0");
  EXPECT_EQ(pv.label, "Linux");
  EXPECT_EQ(pv.fsName, "EXT");
  EXPECT_EQ(pv.typeByte, 0x83);
  EXPECT_EQ(pv.entryKind, 1);
  EXPECT_EQ(pv.sectorCount, 20480u);
  EXPECT_EQ(source.partitions[1].name, "dataPartition1");
  EXPECT_EQ(lists.physicalVolumes.size(), 1u);
  EXPECT_EQ(lists.lvmDiscovery, 2u);
}

// Table entries that all lead to one physical volume: each is a physical
// volume of its own, but together they parse no more metadata text than the
// source holds, so a small image cannot turn into records many times its
// size.
TEST(PartitionWalk, RepeatedPhysicalVolumeParsesAtMostTheSourceSize) {
  constexpr std::size_t kSourceBytes = 256 * 1024;
  std::vector<std::uint8_t> bytes(kSourceBytes);
  PutSignature(bytes, 0);
  for (int i = 0; i < 4; ++i) PutEntry(bytes, 0, i, 0x8E, 1, 500);
  PutLvmLabel(bytes, 1, 500 * 512);
  const std::uint64_t area = 512 + 4096;
  PutLe64(bytes, 2 * 512 + 104, 4096);  // metadata area, size unknown
  std::string text = "vg {\nid = \"g\"\nextent_size = 8\nlogical_volumes {\n";
  while (text.size() < 120 * 1024) text += "a{}";
  text += "}\n}\n";
  PutLe64(bytes, area + 40, 512);
  PutLe32(bytes, area + 48, static_cast<std::uint32_t>(text.size()));
  std::memcpy(bytes.data() + area + 512, text.data(), text.size());

  SourceLists lists;
  testing::ScopedMemorySource memory(kMemoryPath, bytes);
  auto device = memory.device();
  const DiskSource source = testing::WalkDevice(lists, device, kMemoryPath);
  ASSERT_EQ(lists.physicalVolumes.size(), 4u);
  EXPECT_EQ(lists.physicalVolumes[0].logicalVolumes.size(), (text.size() - 52) / 3);
  std::size_t logicalVolumes = 0;
  for (const auto& pv : lists.physicalVolumes) logicalVolumes += pv.logicalVolumes.size();
  // Every logical volume takes at least three bytes of text ("a{}").
  EXPECT_LE(logicalVolumes, kSourceBytes / 3);
}

// GPT bounds: 128 entries are read, 129 are not; entry sizes.
TEST(PartitionWalk, GptHeaderBounds) {
  ASSERT_TRUE(testing::HaveFixture("gpt-data.img"));
  // The partitions' first sectors are all the walk reads of the image.
  std::vector<std::uint8_t> image(135168 * 512);
  {
    auto device = OpenDevice(FixturePath("gpt-data.img"));
    ASSERT_TRUE(device);
    device->ReadAt(0, image.data(), image.size());
  }
  struct Case {
    std::uint32_t count;
    std::uint32_t entrySize;
    std::size_t records;
  };
  const Case cases[] = {{128, 128, 9}, {129, 128, 0}, {1, 128, 1},   {0, 128, 0},
                        {128, 256, 5}, {128, 64, 0},  {128, 132, 0}, {128, 1u << 20, 0}};
  testing::ScopedMemorySource memory(kMemoryPath, std::move(image));
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << " x " << c.entrySize);
    PutLe32(memory.bytes(), 512 + 80, c.count);
    PutLe32(memory.bytes(), 512 + 84, c.entrySize);
    SourceLists lists;
    auto device = memory.device();
    EXPECT_EQ(testing::WalkDevice(lists, device, kMemoryPath).partitions.size(), c.records);
  }
}

// Unreadable sectors read as zeros: the walk records what it still can.
TEST(PartitionWalk, UnreadableSectors) {
  struct Case {
    const char* image;
    std::set<std::uint64_t> bad;
    std::vector<std::string> names;
  };
  const std::vector<std::string> mixed = {"Partition0", "Partition1", "Partition2",
                                          "Partition3", "Partition4", "Partition5"};
  const Case cases[] = {
      {"mbr-chain.img", {0}, {}},                                              // no table at all
      {"mbr-chain.img", {49152}, {"Partition0", "Partition1", "Partition2"}},  // third EBR
      {"mbr-chain.img", {22528}, {"Partition0"}},                              // first EBR
      {"gpt-data.img", {1}, {}},                                               // GPT header
      {"gpt-data.img", {2}, {}},                                               // first entries: zeros end the array
      // The first entry's superblock: the entry keeps its bare name and the
      // next EXT entry takes number 0.
      {"gpt-data.img",
       {2048 + 2},
       {"data", "dataPartition0", "linuxfsPartition1", "esp(fat)", "win(NTFS)", "ex(exFat)", "Apple_HFS mac", "Apple_HFS blank", "données"}},
      {"mac-hfs.img", {1}, {}},           // first map entry
      {"mbr-mixed.img", {69632}, mixed},  // logical exFAT boot sector
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.image << " bad " << *c.bad.begin());
    ASSERT_TRUE(testing::HaveFixture(c.image));
    const std::string path = FixturePath(c.image);
    SourceLists lists;
    testing::ScopedFaultyPaths faulty({{path, testing::FaultPlan{c.bad}}});
    auto device = OpenDevice(path);
    ASSERT_TRUE(device);
    std::vector<std::string> names;
    for (const auto& record : testing::WalkDevice(lists, *device, path).partitions) names.push_back(record.name);
    EXPECT_EQ(names, c.names);
  }
}

// Images cut short anywhere: no crash, no loop, at most the full result.
TEST(PartitionWalk, TruncatedImages) {
  testing::TempDir dir;
  for (const char* image : {"mbr-chain.img", "mbr-mixed.img", "gpt-data.img", "mac-hfs.img", "ext2-whole.img"}) {
    ASSERT_TRUE(testing::HaveFixture(image));
    SourceLists fullLists;
    const std::size_t full = testing::WalkImage(fullLists, FixturePath(image)).partitions.size();
    for (const std::uint64_t cut : {0ull, 100ull, 512ull, 1500ull, 4096ull, 1ull << 20, 23ull << 20}) {
      SCOPED_TRACE(::testing::Message() << image << " cut at " << cut);
      const auto copy = (dir / "cut.img").string();
      ASSERT_EQ(testing::RunCommand("cp --sparse=always '" + FixturePath(image) + "' '" + copy + "' && truncate -s " +
                                    std::to_string(cut) + " '" + copy + "'"),
                0);
      SourceLists lists;
      EXPECT_LE(testing::WalkImage(lists, copy).partitions.size(), full);
    }
  }
}

}  // namespace
}  // namespace ferrox
