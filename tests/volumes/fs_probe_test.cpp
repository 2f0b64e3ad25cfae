// Boot-record tests, HFS probes and volume labels, on sectors made by the
// real tools and on copies of them broken one field at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/byte_reader.h"
#include "storage/memory_device.h"
#include "tests/support/test_env.h"
#include "volumes/fs_probes.h"

namespace ferrox {
namespace {

using testing::FixturePath;

// The outcome of the read is not passed on: when the image cannot be opened, the caller gets zero
// bytes, which Classify sorts as kNone. The boot-record tests therefore check HaveFixture or
// demand a real kind before they compare anything.
std::vector<std::uint8_t> ReadBytes(const std::string& image, std::uint64_t offset, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  auto device = OpenDevice(FixturePath(image));
  if (device) device->ReadAt(offset, bytes.data(), bytes.size());
  return bytes;
}

enum BootKind { kFat16, kFat32, kNtfs, kExfat, kNone };

// Runs all four tests instead of stopping at the first hit, because they must exclude each other.
// The bools add up as integers, so FAT32 and NTFS both passing gives 2 and records a failure. That
// failure does not end the test; the first match in the order of the return line is still
// returned.
BootKind Classify(std::span<const std::uint8_t> sector) {
  const bool fat16 = IsFat16BootRecord(sector);
  const bool fat32 = IsFat32BootRecord(sector);
  const bool ntfs = IsNtfsBootRecord(sector);
  const bool exfat = IsExfatBootRecord(sector);
  if (fat16 + fat32 + ntfs + exfat > 1) ADD_FAILURE() << "more than one boot-record test passes";
  return fat16 ? kFat16 : fat32 ? kFat32 : ntfs ? kNtfs : exfat ? kExfat : kNone;
}

TEST(BootRecordProbes, ToolMadeBootSectors) {
  struct Case {
    const char* image;
    std::uint64_t sector;
    BootKind kind;
  };
  // Sectors count from the start of the image, so 34816 and 88064 are the first sectors of
  // partitions inside mbr-mixed.img. Its sector 0 holds the partition table and must not pass as a
  // boot record of any kind.
  const Case cases[] = {
      {"fat16-whole.img", 0, kFat16}, {"fat32-whole.img", 0, kFat32},  {"ntfs-whole.img", 0, kNtfs},
      {"exfat-whole.img", 0, kExfat}, {"mbr-mixed.img", 34816, kNtfs}, {"mbr-mixed.img", 88064, kFat32},
      {"ext2-whole.img", 0, kNone},   {"hfs-whole.img", 0, kNone},     {"mbr-mixed.img", 0, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.image << " @" << c.sector);
    ASSERT_TRUE(testing::HaveFixture(c.image));
    EXPECT_EQ(Classify(ReadBytes(c.image, c.sector * 512, 512)), c.kind);
  }
  // An empty span has no bytes to look at, so each test has to check the length before it reads a
  // field.
  EXPECT_EQ(Classify({}), kNone);
}

// Each row changes one field of a tool-made boot sector; the test for that
// file system must then fail.
TEST(BootRecordProbes, EachConditionRejects) {
  // width is the number of bytes that value replaces at offset: 1, 2 or 4, little-endian. A row
  // with another width would change nothing and so fail the test.
  struct Breakage {
    const char* image;
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    int width;
  };
  // The name rows change a single letter, so a comparison of only part of the name would be
  // noticed: '3' at byte 86 turns FAT32 into FAT33, and 'X' at byte 7 turns EXFAT into EXFAX. The
  // exFAT signature row clears only the second signature byte, the FAT16 one clears both.
  const Breakage cases[] = {
      {"fat16-whole.img", "signature", 510, 0x0000, 2},
      {"fat16-whole.img", "root entries", 17, 256, 2},
      {"fat16-whole.img", "bytes per sector 4096", 11, 4096, 2},
      {"fat16-whole.img", "name", 54, 'X', 1},
      {"fat32-whole.img", "FAT count", 16, 1, 1},
      {"fat32-whole.img", "bytes per sector 4096", 11, 4096, 2},
      {"fat32-whole.img", "backup boot sector", 50, 7, 2},
      {"fat32-whole.img", "root entries", 17, 1, 2},
      {"fat32-whole.img", "16-bit total", 19, 1, 2},
      {"fat32-whole.img", "16-bit sectors per FAT", 22, 1, 2},
      {"fat32-whole.img", "name", 86, '3', 1},
      {"ntfs-whole.img", "hidden sectors 0", 28, 0, 4},
      {"ntfs-whole.img", "bytes per sector 4096", 11, 4096, 2},
      {"ntfs-whole.img", "byte 16", 16, 1, 1},
      {"ntfs-whole.img", "root entries", 17, 1, 2},
      {"ntfs-whole.img", "sectors per FAT", 22, 1, 2},
      {"ntfs-whole.img", "name", 3, 'M', 1},
      {"exfat-whole.img", "parameter block byte 11", 11, 1, 1},
      {"exfat-whole.img", "parameter block byte 63", 63, 1, 1},
      {"exfat-whole.img", "name", 7, 'X', 1},
      {"exfat-whole.img", "signature", 511, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.image << ": " << c.what);
    // Read anew for each row, so that exactly one field differs from the tool-made sector.
    auto sector = ReadBytes(c.image, 0, 512);
    const BootKind kind = Classify(sector);
    ASSERT_NE(kind, kNone);
    if (c.width == 1) sector[c.offset] = static_cast<std::uint8_t>(c.value);
    if (c.width == 2) PutLe16(sector, c.offset, static_cast<std::uint16_t>(c.value));
    if (c.width == 4) PutLe32(sector, c.offset, c.value);
    EXPECT_NE(Classify(sector), kind);
  }
}

TEST(HfsProbes, KindAtVolumeHeader) {
  struct Case {
    const char* signature;
    const char* embedded;
    int kind;
  };
  // The signature is at byte 0, the embedded one at byte 124. "BX" mixes the first letter of one
  // valid signature with the second of another, so both letters must be compared. The last row
  // shows that an embedded "H+" counts for nothing without "BD" in front.
  const Case cases[] = {{"BD", "\0\0", 1}, {"BD", "H+", 4},   {"BD", "HX", 0},  {"H+", "\0\0", 2},
                        {"HX", "\0\0", 3}, {"BX", "\0\0", 0}, {"\0\0", "H+", 0}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> header(1024);
    // Copies a fixed two bytes, since "\0\0" would be an empty string to any function that looks
    // for the terminator.
    std::memcpy(header.data(), c.signature, 2);
    std::memcpy(header.data() + 124, c.embedded, 2);
    EXPECT_EQ(HfsKindAt(header), c.kind) << c.signature << " / " << c.embedded;
  }
  EXPECT_EQ(HfsKindAt({}), 0);
  EXPECT_EQ(HfsKindAt(ReadBytes("hfs-whole.img", 1024, 1024)), 1);
}

TEST(HfsProbes, VolumeNameAndKind) {
  ASSERT_TRUE(testing::HaveFixture("hfs-whole.img"));
  {
    auto device = OpenDevice(FixturePath("hfs-whole.img"));
    ASSERT_TRUE(device);
    const auto volume = ReadHfsVolumeName(*device, 0);
    EXPECT_EQ(volume.kind, 1);
    EXPECT_EQ(volume.name, "Whole");
  }
  struct Case {
    const char* signature;
    const char* embedded;
    std::uint8_t nameLength;
    int kind;
    std::string name;
  };
  const std::string longName(40, 'n');
  // "BD" with "HX" gives kind 1 here, while HfsKindAt returns 0 for the same bytes. Only "BD"
  // headers yield the stored name, cut to 27 characters when the length byte says 40; the other
  // signatures yield a fixed text although "Work" is stored there too.
  const Case cases[] = {
      {"BD", "\0\0", 4, 1, "Work"}, {"BD", "H+", 4, 4, "Work"},
      {"BD", "HX", 4, 1, "Work"},   {"BD", "\0\0", 40, 1, std::string(27, 'n')},
      {"BD", "\0\0", 0, 1, ""},     {"H+", "\0\0", 4, 2, "only hfs+"},
      {"HX", "\0\0", 4, 3, "HFSX"}, {"XY", "\0\0", 4, 5, "未知"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.signature << " / " << c.embedded << " / " << int(c.nameLength));
    // The header of a partition starting at sector 10 lies at sector 12.
    std::vector<std::uint8_t> bytes(16 * 512);
    std::uint8_t* header = bytes.data() + 12 * 512;
    std::memcpy(header, c.signature, 2);
    std::memcpy(header + 124, c.embedded, 2);
    header[36] = c.nameLength;
    // Any length but 4 stores forty letters. The row with length 0 thus has text behind its length
    // byte, and its empty result shows that the length decides, not the text.
    const std::string text = c.nameLength == 4 ? "Work" : longName;
    // The name starts at byte 37, so a limit of 80 ends it at byte 117 at the latest, before the
    // embedded signature at 124.
    std::memcpy(header + 37, text.data(), std::min<std::size_t>(text.size(), 80));
    MemoryDevice device(bytes);
    const auto volume = ReadHfsVolumeName(device, 10);
    EXPECT_EQ(volume.kind, c.kind);
    EXPECT_EQ(volume.name, c.name);
  }
}

TEST(VolumeLabel, ToolMadeVolumes) {
  struct Case {
    const char* image;
    std::uint64_t firstSector;
    std::uint8_t type;
    std::string label;
  };
  // The type byte picks which file system is looked for, and the contents must agree: the FAT16
  // image gives its label for types 4, 6 and 14 but nothing for 0x0C. FAT labels keep their
  // padding to eleven characters, while NTFS and EXT labels come without any.
  const Case cases[] = {
      {"fat16-whole.img", 0, 6, "MYDISK     "},
      {"fat16-whole.img", 0, 4, "MYDISK     "},
      {"fat16-whole.img", 0, 14, "MYDISK     "},
      {"mbr-mixed.img", 2048, 6, "MYDISK     "},
      {"fat32-whole.img", 0, 12, "BIGFAT     "},
      {"mbr-mixed.img", 88064, 11, "BIGFAT     "},
      {"ntfs-whole.img", 0, 7, "WHOLENT"},
      {"mbr-mixed.img", 34816, 13, "NTFSVOL"},
      {"ext2-whole.img", 0, 0x83, "whole2"},
      {"mbr-chain.img", 24576, 0x83, "log3"},
      {"exfat-whole.img", 0, 5, ""},
      {"fat16-whole.img", 0, 0x0C, ""},
      {"fat32-whole.img", 0, 6, ""},
      {"ext2-whole.img", 0, 7, ""},
      {"fat16-whole.img", 0, 0x82, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.image << " @" << c.firstSector << " type " << int(c.type));
    ASSERT_TRUE(testing::HaveFixture(c.image));
    auto device = OpenDevice(FixturePath(c.image));
    ASSERT_TRUE(device);
    EXPECT_EQ(ReadVolumeLabel(*device, c.firstSector, c.type), c.label);
  }
}

// A FAT root directory: the label entry is found past other entries, an
// all-zero entry ends the search, attribute 0x28 counts as a label.
TEST(VolumeLabel, FatRootDirectoryWalk) {
  // A null name stands for a slot that stays all zero.
  struct Entry {
    const char* name;
    std::uint8_t attribute;
  };
  struct Case {
    std::vector<Entry> entries;
    std::string label;
  };
  // Attribute 0x0F of a long-name entry contains the label bit 0x08, so testing that bit alone
  // would wrongly return "LONGNAME". 0x28 is the same bit plus the archive bit 0x20. With two
  // labels present the first one wins.
  const Case cases[] = {
      {{{"README  TXT", 0x20}, {"LABEL2     ", 0x28}}, "LABEL2     "},
      {{{"README  TXT", 0x20}, {nullptr, 0}, {"LATE       ", 0x08}}, ""},
      {{{"DIR        ", 0x10}, {"LONGNAME   ", 0x0F}}, ""},
      {{{"FIRST      ", 0x08}, {"SECOND     ", 0x08}}, "FIRST      "},
  };
  for (const auto& c : cases) {
    // FAT16 at sector 0: 1 reserved sector, 2 FATs of 1 sector, 16 root
    // entries at sector 3.
    std::vector<std::uint8_t> bytes(8 * 512);
    // Only the fields that locate the root directory are set: 1 reserved sector + 2 FATs * 1
    // sector = sector 3, byte 1,536. Its 16 entries of 32 bytes fill one sector. No boot signature
    // is written, so the label must be found without one.
    PutLe16(bytes, 11, 512);
    PutLe16(bytes, 14, 1);
    bytes[16] = 2;
    PutLe16(bytes, 17, 16);
    PutLe16(bytes, 22, 1);
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      // The skipped slot keeps its 32 zero bytes. In the second row that is the slot at byte
      // 1,568, and "LATE" at byte 1,600 must not be reached.
      if (!c.entries[i].name) continue;
      std::memcpy(bytes.data() + 3 * 512 + 32 * i, c.entries[i].name, 11);
      bytes[3 * 512 + 32 * i + 11] = c.entries[i].attribute;
    }
    MemoryDevice device(bytes);
    EXPECT_EQ(ReadVolumeLabel(device, 0, 6), c.label);
  }
}

// A record protected by a sequence number carries that number in the last two bytes of each
// 512-byte sector, with the displaced bytes kept in an array near its start. ApplyNtfsFixup checks
// the numbers and puts the displaced bytes back in place.
TEST(NtfsFixup, SequenceNumberChecks) {
  auto good = std::vector<std::uint8_t>(1024);
  std::memcpy(good.data(), "FILE", 4);
  // Byte 4 is the low byte of the array's offset, so the array begins at 0x30 with the sequence
  // number, followed by one word for each sector.
  good[4] = 0x30;
  PutLe16(good, 0x30, 0x1234);  // sequence number
  PutLe16(good, 0x32, 0xAAAA);  // original end of sector 1
  PutLe16(good, 0x34, 0xBBBB);  // original end of sector 2
  PutLe16(good, 510, 0x1234);
  PutLe16(good, 1022, 0x1234);

  auto fixed = good;
  ASSERT_TRUE(ApplyNtfsFixup(fixed));
  EXPECT_EQ(ByteReader(fixed).Le16(510), 0xAAAA);
  EXPECT_EQ(ByteReader(fixed).Le16(1022), 0xBBBB);

  struct Breakage {
    const char* what;
    std::size_t offset;
    std::uint8_t value;
  };
  // 0x1234 is stored as 34 12. Writing 0x35 at byte 510 makes the end of sector 1 read 0x1235, and
  // 0x13 at byte 1023 makes the end of sector 2 read 0x1334.
  const Breakage cases[] = {
      {"not FILE", 0, 'B'}, {"offset 0x28", 4, 0x28}, {"sector 1 torn", 510, 0x35}, {"sector 2 torn", 1023, 0x13}};
  for (const auto& c : cases) {
    auto record = good;
    record[c.offset] = c.value;
    // A refused record must stay as it was. The row with sector 2 torn is the strict one: sector 1
    // matches there, so restoring it before sector 2 is checked would leave 0xAAAA behind.
    const auto before = record;
    EXPECT_FALSE(ApplyNtfsFixup(record)) << c.what;
    EXPECT_EQ(record, before) << c.what;
  }
  auto older = good;  // the 0x2A offset of older records
  older[4] = 0x2A;
  PutLe16(older, 0x2A, 0x1234);
  EXPECT_TRUE(ApplyNtfsFixup(older));
  EXPECT_FALSE(ApplyNtfsFixup(std::span(good).first(1000)));
}

}  // namespace
}  // namespace ferrox
