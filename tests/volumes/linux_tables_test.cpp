// Tables as Linux tools write them (tests/fixtures/make-discovery.sh): GPT
// Linux types, Linux-typed MBR partitions holding plain file systems, a
// 0x85 extended chain and an Apple map of 2,048-byte blocks, each checked
// against a peer tool's reading of the same table.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "storage/source_lists.h"
#include "tests/support/test_env.h"
#include "tests/volumes/walk_test_util.h"
#include "volumes/ext_open_rule.h"
#include "volumes/lvm/lvm_mapping.h"
#include "volumes/source_open.h"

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
  std::uint32_t isLvmPv = 0;
};

void ExpectRecords(const DiskSource& source, const std::vector<Expected>& expected) {
  ASSERT_EQ(source.partitions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const PartitionRecord& got = source.partitions[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.label, want.label);
    EXPECT_EQ(got.fsName, want.fsName);
    EXPECT_EQ(got.startSector, want.startSector);
    EXPECT_EQ(got.sectorCount, want.sectorCount);
    EXPECT_EQ(got.typeByte, want.typeByte);
    EXPECT_EQ(got.entryKind, want.entryKind);
    EXPECT_EQ(got.isLvmPv, want.isLvmPv);
  }
}

// "key yes|no" lines of the builder's layout file.
bool LayoutSays(const std::string& key) {
  std::ifstream in(FixturePath("discovery-layout.txt"));
  std::string name, value;
  while (in >> name >> value) {
    if (name == key) return value == "yes";
  }
  return false;
}

struct PeerRow {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

// The partition rows of `mmls [-b BLOCK]`, in its units (table sectors,
// extended containers and gaps left out).
std::vector<PeerRow> MmlsRows(const std::string& image, int blockSize = 512) {
  std::string output;
  std::vector<PeerRow> rows;
  const std::string option = blockSize == 512 ? "" : " -b " + std::to_string(blockSize);
  if (testing::RunCommand("mmls" + option + " '" + image + "' 2>/dev/null", &output) != 0) return rows;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string index, slot;
    PeerRow row;
    std::uint64_t end = 0;
    if (!(fields >> index >> slot >> row.start >> end >> row.length)) continue;
    if (slot == "Meta" || slot.find('-') != std::string::npos) continue;
    rows.push_back(row);
  }
  return rows;
}

// The entries of `sgdisk -p`: number, first and last sector, size, code.
std::vector<PeerRow> SgdiskRows(const std::string& image) {
  std::string output;
  std::vector<PeerRow> rows;
  if (testing::RunCommand("sgdisk -p '" + image + "' 2>/dev/null", &output) != 0) return rows;
  std::istringstream lines(output);
  std::string line;
  bool table = false;
  while (std::getline(lines, line)) {
    if (line.find("Number") != std::string::npos) {
      table = true;
      continue;
    }
    std::istringstream fields(line);
    int number = 0;
    PeerRow row;
    std::uint64_t last = 0;
    if (table && fields >> number >> row.start >> last) {
      row.length = last - row.start + 1;
      rows.push_back(row);
    }
  }
  return rows;
}

// The non-extended entries of `sfdisk -d`: start, size.
std::vector<PeerRow> SfdiskRows(const std::string& image) {
  std::string output;
  std::vector<PeerRow> rows;
  if (testing::RunCommand("sfdisk -d '" + image + "' 2>/dev/null", &output) != 0) return rows;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned long long start = 0, size = 0;
    char type[8] = {};
    const auto at = line.find("start=");
    if (at == std::string::npos) continue;
    if (std::sscanf(line.c_str() + at, "start= %llu, size= %llu, type=%7[0-9a-f]", &start, &size, type) != 3) continue;
    const std::string code = type;
    if (code == "5" || code == "f" || code == "85") continue;
    rows.push_back({start, size});
  }
  return rows;
}

// Every record lies where the peer has a partition, and every peer
// partition got a record: same starts, same lengths (an EXT file system in
// a GPT entry is sized by its superblock, at most the entry).
void ExpectSameAreas(const DiskSource& source, const std::vector<PeerRow>& peer, std::uint64_t sectorsPerUnit = 1,
                     bool extMayBeSmaller = false) {
  ASSERT_FALSE(peer.empty()) << "the peer tool read nothing";
  std::map<std::uint64_t, std::uint64_t> peerAreas;
  for (const auto& row : peer) peerAreas[row.start * sectorsPerUnit] = row.length * sectorsPerUnit;
  std::size_t matched = 0;
  for (const auto& record : source.partitions) {
    SCOPED_TRACE(record.name);
    const auto area = peerAreas.find(record.startSector);
    ASSERT_NE(area, peerAreas.end()) << "the peer has no partition at " << record.startSector;
    ++matched;
    if (extMayBeSmaller && record.typeByte == 0x83 && record.isLvmPv == 0) {
      EXPECT_LE(record.sectorCount, area->second);
    } else {
      EXPECT_EQ(record.sectorCount, area->second);
    }
  }
  EXPECT_EQ(matched, peerAreas.size());
}

// An 8300 entry is named like a basic-data one; an 8e00 entry is first
// tested for a physical-volume label, then, without one, by its contents.
TEST(LinuxTables, GptLinuxTypes) {
  if (!testing::HaveFixture("gpt-linux.img")) GTEST_SKIP() << "no gpt-linux.img";
  SourceLists lists;
  const DiskSource source = testing::WalkImage(lists, FixturePath("gpt-linux.img"));
  if (LayoutSays("pv")) {
    ExpectRecords(source, {{"rootPartition0", "rootfs", "EXT4", 2048, 20480, 0x83, 0},
                           {"share(NTFS)", "SHARE", "", 22528, 22528, 7, 0},
                           {"Partition1", "Linux", "EXT", 45056, 30720, 0x83, 1, 1},
                           {"lvmfsPartition2", "lvmfs", "EXT3", 75776, 20480, 0x83, 0}});
    ASSERT_EQ(lists.physicalVolumes.size(), 1u);
    EXPECT_EQ(lists.physicalVolumes[0].deviceName, FixturePath("gpt-linux.img") + ":Partition1");
    EXPECT_EQ(lists.lvmDiscovery, 2u);
  } else {
    ExpectRecords(source, {{"rootPartition0", "rootfs", "EXT4", 2048, 20480, 0x83, 0},
                           {"share(NTFS)", "SHARE", "", 22528, 22528, 7, 0},
                           {"lvm", "", "", 45056, 30720, 0, 0},
                           {"lvmfsPartition1", "lvmfs", "EXT3", 75776, 20480, 0x83, 0}});
  }
  if (testing::RunCommand("command -v sgdisk >/dev/null") == 0) {
    SCOPED_TRACE("sgdisk -p");
    ExpectSameAreas(source, SgdiskRows(FixturePath("gpt-linux.img")), 1, true);
  }
  if (testing::RunCommand("command -v mmls >/dev/null") == 0) {
    SCOPED_TRACE("mmls");
    ExpectSameAreas(source, MmlsRows(FixturePath("gpt-linux.img")), 1, true);
  }
}

// Plain file systems in 0x8E and 0x88 partitions, and a chain behind a 0x85
// extended partition, whose second EBR sfdisk links with 0x05.
TEST(LinuxTables, MbrLinuxTypesAndLinuxExtended) {
  if (!testing::HaveFixture("mbr-linux-types.img")) GTEST_SKIP() << "no mbr-linux-types.img";
  SourceLists lists;
  const DiskSource source = testing::WalkImage(lists, FixturePath("mbr-linux-types.img"));
  ExpectRecords(source, {{"Partition0", "Linux", "EXT4", 2048, 20480, 0x8E, 1},
                         {"Partition1", "Linux", "EXT2", 22528, 20480, 0x88, 1},
                         {"Partition2", "Linux", "EXT3", 45056, 20480, 0x83, 1},
                         {"Partition3", "Linux", "EXT4", 67584, 20480, 0x8E, 2}});
  EXPECT_TRUE(lists.physicalVolumes.empty());
  if (testing::RunCommand("command -v sfdisk >/dev/null") == 0) {
    SCOPED_TRACE("sfdisk -d");
    ExpectSameAreas(source, SfdiskRows(FixturePath("mbr-linux-types.img")));
  }
  if (testing::RunCommand("command -v mmls >/dev/null") == 0) {
    SCOPED_TRACE("mmls");
    ExpectSameAreas(source, MmlsRows(FixturePath("mbr-linux-types.img")));
  }
}

// parted on a device of 2,048-byte sectors: the map counts in those blocks,
// the records in 512-byte sectors.
TEST(LinuxTables, AppleMapOf2048ByteBlocks) {
  if (!LayoutSays("mac2048") || !testing::HaveFixture("mac-2048.img")) {
    GTEST_SKIP() << "no loop device of 2,048-byte sectors to write mac-2048.img";
  }
  SourceLists lists;
  const DiskSource source = testing::WalkImage(lists, FixturePath("mac-2048.img"));
  EXPECT_EQ(source.bytesPerSector, 2048u);
  EXPECT_EQ(source.sizeBytes, 16u << 20);
  ASSERT_EQ(source.partitions.size(), 1u);
  const auto& record = source.partitions[0];
  EXPECT_EQ(record.name, "Partition0");
  EXPECT_EQ(record.label, "Disc");
  EXPECT_EQ(record.fsName, "HFS");
  EXPECT_EQ(record.typeText, "Apple_HFS");
  EXPECT_EQ(record.startSector, 2048u);
  EXPECT_EQ(record.sectorCount, 16384u);
  if (testing::RunCommand("command -v mmls >/dev/null") == 0) {
    // mmls reads the map in its own blocks; only the HFS entry is compared.
    const auto rows = MmlsRows(FixturePath("mac-2048.img"), 2048);
    bool found = false;
    for (const auto& row : rows) {
      if (row.start * 4 != record.startSector) continue;
      found = true;
      EXPECT_EQ(row.length * 4, record.sectorCount);
    }
    EXPECT_TRUE(found) << "mmls -b 2048 shows no partition at block " << record.startSector / 4;
  }
}

// What opens as an EXT volume, decided once for every caller.
TEST(OpensAsExtVolume, Table) {
  struct Case {
    std::uint8_t typeByte;
    const char* fsName;
    std::uint32_t isLvmPv;
    bool opens;
  };
  const Case cases[] = {
      {0x83, "EXT4", 0, true},  {0x8E, "EXT4", 0, true},  {0x88, "EXT2", 0, true}, {0x83, "EXT3", 0, true},
      {0x8E, "EXT", 1, false},  {0x83, "EXT", 1, false},  // physical volumes
      {0x83, "", 0, false},     // no superblock found
      {0xAF, "HFS", 0, false},  {0x07, "", 0, false},     {0x83, "EXT", 0, false},
  };
  for (const auto& c : cases) {
    PartitionRecord record;
    record.typeByte = c.typeByte;
    record.fsName = c.fsName;
    record.isLvmPv = c.isLvmPv;
    EXPECT_EQ(OpensAsExtVolume(record), c.opens) << std::hex << int(c.typeByte) << " " << c.fsName << " " << c.isLvmPv;
  }
}

// The lookup by tree texts that the workbench's open and the command line
// share follows the rule: every EXT partition of the Linux types is found,
// a physical volume and NTFS are not.
TEST(OpensAsExtVolume, LookupByNamesOnToolMadeTables) {
  struct Case {
    const char* image;
    std::set<std::string> opening;
  };
  const Case cases[] = {
      {"mbr-linux-types.img", {"Partition0", "Partition1", "Partition2", "Partition3"}},
      {"gpt-linux.img", {"rootPartition0", "lvmfsPartition1", "lvmfsPartition2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    if (!testing::HaveFixture(c.image)) GTEST_SKIP() << "no " << c.image;
    SourceLists lists;
    ASSERT_TRUE(OpenImage(lists, FixturePath(c.image)));
    ASSERT_EQ(lists.diskSources.size(), 1u);
    std::set<std::string> opening;
    for (auto& partition : lists.diskSources[0].partitions) {
      const NamedVolume found = FindVolumeByNames(lists, FixturePath(c.image), partition.name, false);
      if (const auto* record = std::get_if<PartitionRecord*>(&found)) {
        EXPECT_EQ(*record, &partition);
        opening.insert(partition.name);
      }
    }
    // The GPT's last entry is numbered 1 or 2 by whether pvcreate ran.
    std::set<std::string> expected;
    for (const auto& name : c.opening) {
      for (const auto& partition : lists.diskSources[0].partitions) {
        if (partition.name == name) expected.insert(name);
      }
    }
    EXPECT_EQ(expected.size(), std::string(c.image) == "gpt-linux.img" ? 2u : 4u);
    EXPECT_EQ(opening, expected);
  }
}

}  // namespace
}  // namespace ferrox
