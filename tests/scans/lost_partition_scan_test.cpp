/*
 * Checks that lost ext file systems are found on disk images whose partition tables no longer show
 * them, against a truth file written when the images were made. One group of tests runs the scan
 * directly on a device: both the truth lines and the finds are reduced to a common comparable form
 * and matched in order. A second group opens an image into the source lists first, then scans it
 * by key, and looks at the records the run adds, their names and whether they open. The last group
 * hands raw superblock bytes to the candidate check. Tests that need an image skip themselves when
 * it was not built.
 */
#include "scans/lost_partition_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "extfs/volume_open.h"
#include "scans/lost_partition_source.h"
#include "scans/superblock_candidate.h"
#include "storage/memory_device.h"
#include "storage/source_lists.h"
#include "tests/support/fault_device.h"
#include "tests/support/folio_fault_device.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/test_env.h"
#include "volumes/source_open.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;

// One file system a builder made: "IMAGE START SECTORS FSNAME LABEL MARKER
// TRUNCATED" of lostpart-truth.txt (sizes from dumpe2fs).
struct MadeFileSystem {
  std::string image;
  // Start and length count 512-byte sectors from the beginning of the image.
  std::uint64_t start = 0;
  std::uint64_t sectors = 0;
  std::string fsName;
  // Empty for an unlabelled file system, which the truth file writes as "-".
  std::string label;
  // Name of an entry in the root directory, used to tell which file system an opened volume really
  // is.
  std::string marker;
  bool truncated = false;
};

// Keeps the order of the truth file, and the tests compare whole vectors, so the lines of one
// image must stand in the order the scan reports its finds. Without the truth file the result is
// empty.
std::vector<MadeFileSystem> MadeOn(const std::string& image) {
  std::vector<MadeFileSystem> made;
  std::ifstream in(FixturePath("lostpart-truth.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    MadeFileSystem fs;
    int truncated = 0;
    // Extraction splits at blanks, so an empty label needs its "-" to keep the later fields from
    // moving up by one, and a label cannot contain a space. The flag starts at 0, so a line that
    // ends before it counts as not truncated.
    fields >> fs.image >> fs.start >> fs.sectors >> fs.fsName >> fs.label >> fs.marker >> truncated;
    fs.truncated = truncated != 0;
    if (fs.label == "-") fs.label.clear();
    if (fs.image == image) made.push_back(fs);
  }
  return made;
}

// What a truth line and a find have in common. Equality covers all five fields, so a right start
// with a wrong size, label or truncation flag still fails a test.
struct Seen {
  std::uint64_t start;
  std::uint64_t sectors;
  std::string fsName;
  std::string label;
  bool truncated;
  bool operator==(const Seen&) const = default;
};

// GoogleTest uses this to print a mismatch readably: start 2045 with 20480 sectors begins
// "2045+20480".
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << seen.start << "+" << seen.sectors << " " << seen.fsName << " '" << seen.label << "'"
             << (seen.truncated ? " truncated" : "");
}

std::vector<Seen> SeenOf(const std::vector<MadeFileSystem>& made) {
  std::vector<Seen> seen;
  for (const auto& fs : made) seen.push_back({fs.start, fs.sectors, fs.fsName, fs.label, fs.truncated});
  return seen;
}

// Leaves out which superblock led to the find, so one made through a backup copy compares equal to
// one made through the primary.
std::vector<Seen> SeenOf(const std::vector<FoundExtPartition>& finds) {
  std::vector<Seen> seen;
  for (const auto& find : finds) {
    seen.push_back({find.startSector, find.sectorCount, find.fsName, find.volumeName, find.truncated});
  }
  return seen;
}

// Uses EXPECT and an early return because GoogleTest's ASSERT macros work only in functions
// returning void. An image that does not open fails the test and yields a default outcome. Without
// a sink the scan runs with no progress or stop request.
PartitionScanOutcome Scan(const std::string& image, PartitionScanRequest request, ProgressSink* sink = nullptr) {
  auto device = OpenDevice(FixturePath(image));
  EXPECT_NE(device, nullptr) << image;
  if (!device) return {};
  return ScanForExtPartitions(*device, request, sink);
}

// The default request is 4 MiB, or 8,192 sectors; tests pass other sizes to move the request
// borders relative to the superblocks.
PartitionScanRequest SectorMode(std::size_t chunkBytes = std::size_t{4} << 20) {
  PartitionScanRequest request;
  request.mode = PartitionScanMode::kSector;
  request.chunkBytes = chunkBytes;
  return request;
}

// Heads times sectors per track gives the sectors of one cylinder: 255 x 63 is 16,065.
PartitionScanRequest CylinderMode(std::uint32_t heads, std::uint32_t sectorsPerTrack) {
  PartitionScanRequest request;
  request.mode = PartitionScanMode::kCylinder;
  request.heads = heads;
  request.sectorsPerTrack = sectorsPerTrack;
  return request;
}

// Every image, in sector mode, with request sizes that put superblocks on
// a request's last sector (1 MiB: the ext2 at 2045 has its primary at 2047)
// and in the last partial request: exactly the file systems made.
struct SectorCase {
  const char* image;
  // Bytes read per request. At 3 * 512 a request is three sectors, so one starts at 18,429 and the
  // ext2 backup at 18,431 begins on its last sector, with its second half in the next request.
  std::size_t chunkBytes;
};

class SectorModeTest : public ::testing::TestWithParam<SectorCase> {};

// Equality of the whole lists means that a missed file system, an extra find, a duplicate and a
// different order each fail the case.
TEST_P(SectorModeTest, FindsExactlyTheFileSystemsMade) {
  const auto& param = GetParam();
  if (!HaveFixture(param.image)) GTEST_SKIP() << "fixture " << param.image << " not built";
  const auto outcome = Scan(param.image, SectorMode(param.chunkBytes));
  EXPECT_TRUE(outcome.ran);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(SeenOf(outcome.finds), SeenOf(MadeOn(param.image)));
}

INSTANTIATE_TEST_SUITE_P(LostImages, SectorModeTest,
                         ::testing::Values(SectorCase{"lost-zeroed.img", 4u << 20}, SectorCase{"lost-zeroed.img", 1u << 20},
                                           SectorCase{"lost-odd.img", 1u << 20}, SectorCase{"lost-odd.img", 3 * 512},
                                           SectorCase{"lost-odd.img", 4u << 20}, SectorCase{"lost-labels.img", 4u << 20},
                                           SectorCase{"lost-gpt.img", 1u << 20}),
                         [](const auto& info) {
                           // The size is part of the name because GoogleTest demands unique case
                           // names and one image appears with several sizes: the lost-odd.img
                           // cases end in _1048576, _1536 and _4194304.
                           return testing::CaseNameOf(info.param.image) + "_" + std::to_string(info.param.chunkBytes);
                         });

// Finds need only be a subset of the truth here, since a file system that starts off the cylinder
// grid, such as the one at 45001, may be missed. What is found must still match in each field.
TEST(CylinderModeTest, FindsTheAlignedAndCylinderStartsWithTheirExactSizes) {
  if (!HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  const auto made = SeenOf(MadeOn("lost-zeroed.img"));
  // The three geometries have cylinders of 16,065, 2,048 and 1,008 sectors. Sector 2048 is a
  // cylinder start only in the second, yet it is expected under each of them.
  for (const auto& [heads, perTrack] : {std::pair{255u, 63u}, std::pair{64u, 32u}, std::pair{16u, 63u}}) {
    SCOPED_TRACE(std::to_string(heads) + "x" + std::to_string(perTrack));
    const auto found = SeenOf(Scan("lost-zeroed.img", CylinderMode(heads, perTrack)).finds);
    for (const auto& seen : found) EXPECT_NE(std::find(made.begin(), made.end(), seen), made.end()) << seen;
    auto has = [&found](std::uint64_t start) {
      return std::any_of(found.begin(), found.end(), [start](const Seen& s) { return s.start == start; });
    };
    EXPECT_TRUE(has(2048)) << "1 MiB aligned";
    // 96,390 is 6 x 16,065, a cylinder start for 255 x 63. It is 134 sectors into a 64 x 32
    // cylinder and 630 into a 16 x 63 one, so nothing is required there.
    if (heads == 255) {
      EXPECT_TRUE(has(96390)) << "cylinder start";
    }
  }
}

TEST(CylinderModeTest, ReadsFarLessThanSectorMode) {
  if (!HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  const auto cylinder = Scan("lost-zeroed.img", CylinderMode(255, 63));
  const auto sector = Scan("lost-zeroed.img", SectorMode());
  // Multiplying the smaller side avoids integer division. Two tracks of 255 are under one percent
  // of the disk, so the bound of one twentieth leaves room for other reads.
  EXPECT_LT(cylinder.bytesRead * 20, sector.bytesRead);
}

// Zero heads or zero sectors per track would make a cylinder of no sectors, so the scan refuses to
// run. Sector mode needs neither value, and on this blank device it still counts as having run:
// `ran` says nothing about finds.
TEST(CylinderModeTest, NeedsAGeometry) {
  MemoryDevice device(std::vector<std::uint8_t>(1 << 20));
  EXPECT_FALSE(ScanForExtPartitions(device, CylinderMode(0, 63)).ran);
  EXPECT_FALSE(ScanForExtPartitions(device, CylinderMode(255, 0)).ran);
  EXPECT_TRUE(ScanForExtPartitions(device, SectorMode()).ran);
}

// A copy of a fixture the test may change.
std::string CopyFixture(const testing::TempDir& dir, const std::string& image) {
  const auto copy = dir / image;
  std::filesystem::copy_file(FixturePath(image), copy);
  return copy.string();
}

// Opening for both reading and writing keeps the rest of the file; an output stream opened for
// writing alone would empty it. Two sectors cover one 1,024-byte superblock.
void ZeroSectors(const std::string& path, std::uint64_t sector, std::uint64_t count) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(sector * 512));
  const std::vector<char> zeros(count * 512);
  file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

TEST(BackupSuperblockTest, DamagedPrimaryIsFoundThroughItsBackupAtTheRightStart) {
  if (!HaveFixture("lost-odd.img")) GTEST_SKIP() << "fixture not built";
  testing::TempDir dir;
  const std::string image = CopyFixture(dir, "lost-odd.img");
  // The ext2 at 2045 has 1,024-byte blocks: its primary superblock is at
  // 2047, the copy of group 1 at block 8,193, 16,386 sectors after its start.
  ZeroSectors(image, 2047, 2);
  auto device = OpenDevice(image);
  ASSERT_NE(device, nullptr);
  const auto outcome = ScanForExtPartitions(*device, SectorMode());
  // The second find is the truncated file system at the end of the image, which the damage does
  // not touch.
  ASSERT_EQ(outcome.finds.size(), 2u);
  const auto& find = outcome.finds[0];
  // Derived from the backup: it lies at 18,431, its group's offset is 8,193 blocks of two sectors,
  // and 18,431 - 16,386 = 2,045.
  EXPECT_EQ(find.startSector, 2045u);
  EXPECT_EQ(find.sectorCount, 20480u);
  EXPECT_EQ(find.usePrimarySuperblock, 0u);
  EXPECT_EQ(find.superblockSector, 2045u + 16386u);
}

TEST(UnreadableSectorTest, ABadSectorDoesNotHideWhatFollowsInTheSameRequest) {
  if (!HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  testing::FaultPlan plan;
  plan.badSectors = {1000};  // before the first file system, in the same request
  // The first 4 MiB request covers sectors 0 to 8191, so it holds both the bad sector and the
  // primary superblock at 2050. Giving up the whole request on a read error would lose that
  // superblock.
  testing::FaultInjectingDevice device(OpenDevice(FixturePath("lost-zeroed.img")), plan);
  const auto outcome = ScanForExtPartitions(device, SectorMode());
  EXPECT_EQ(SeenOf(outcome.finds), SeenOf(MadeOn("lost-zeroed.img")));
}

// Every sector the scan could not read is counted: a run of 1,160 bad
// sectors before the first file system is passed over sector by sector in
// sector mode; cylinder mode reads only the first two tracks of each
// cylinder (0-126 here) and counts the bad ones among them.
TEST(UnreadableSectorTest, EachUnreadableSectorIsCounted) {
  if (!HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  struct Case {
    PartitionScanRequest request;
    std::uint64_t unreadable;
  };
  // The run is sectors 100 to 1259, which is 1,160. Cylinder mode meets only 100 to 126 of it,
  // which is 27; its next cylinder starts at 16,065, well past the run.
  for (const Case& c : {Case{SectorMode(), 1160}, Case{CylinderMode(255, 63), 27}}) {
    SCOPED_TRACE(c.unreadable);
    testing::FaultPlan plan;
    for (std::uint64_t sector = 100; sector < 1260; ++sector) plan.badSectors.insert(sector);
    testing::FaultInjectingDevice device(OpenDevice(FixturePath("lost-zeroed.img")), plan);
    const auto outcome = ScanForExtPartitions(device, c.request);
    EXPECT_EQ(outcome.unreadableSectors, c.unreadable);
    // The same finds as on the sound image, where nothing is counted.
    const auto sound = ScanForExtPartitions(*OpenDevice(FixturePath("lost-zeroed.img")), c.request);
    EXPECT_EQ(sound.unreadableSectors, 0u);
    EXPECT_EQ(SeenOf(outcome.finds), SeenOf(sound.finds));
  }
}

// Behind a page cache that fails the whole 16 KiB folio of a bad sector,
// the sweep reads the rest of that folio past the cache: only the bad
// sector itself goes unread.
TEST(UnreadableSectorTest, ACachedFolioAroundABadSectorCostsOnlyThatSector) {
  if (!HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  auto clean = OpenDevice(FixturePath("lost-zeroed.img"));
  ASSERT_NE(clean, nullptr);
  // The healthy scan supplies the byte count that the faulty one is measured against.
  const auto whole = ScanForExtPartitions(*clean, SectorMode());
  testing::FolioFaultPlan plan;
  plan.badSectors = {1000};  // folio: sectors 992..1023
  testing::FolioFaultDevice device(OpenDevice(FixturePath("lost-zeroed.img")), plan);
  const auto outcome = ScanForExtPartitions(device, SectorMode());
  EXPECT_EQ(SeenOf(outcome.finds), SeenOf(MadeOn("lost-zeroed.img")));
  // Exactly one sector less than the healthy scan: the other 31 sectors of the folio are still
  // read, and reading them again is not counted twice.
  EXPECT_EQ(outcome.bytesRead, whole.bytesRead - 512);
  EXPECT_EQ(outcome.unreadableSectors, 1u);
}

// Keeps the last range and step width announced, and counts steps over its whole life. Each run
// below gets its own window, declared before its sink so that it outlives it.
class RecordingWindow final : public ProgressWindow {
 public:
  void Begin(std::uint64_t range, std::uint64_t step) override {
    this->range = range;
    this->step = step;
  }
  void Step() override { ++steps; }
  void SetPosition(std::uint64_t position) override { positions.push_back(position); }
  std::uint64_t range = 0, step = 0, steps = 0;
  std::vector<std::uint64_t> positions;
};

// Sector mode reports positions on a fixed scale up to 10,000, whatever the disk size, while
// cylinder mode reports one step per cylinder. Sorted order allows equal neighbours, so a position
// may repeat but not go back.
TEST(ProgressTest, SectorModeRunsTo10000AndCylinderModeStepsPerCylinder) {
  if (!HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  RecordingWindow sectorWindow;
  ProgressSink sectorSink(&sectorWindow);
  Scan("lost-zeroed.img", SectorMode(1u << 20), &sectorSink);
  EXPECT_EQ(sectorWindow.range, 10000u);
  EXPECT_TRUE(std::is_sorted(sectorWindow.positions.begin(), sectorWindow.positions.end()));
  ASSERT_FALSE(sectorWindow.positions.empty());
  EXPECT_EQ(sectorWindow.positions.back(), 10000u);

  RecordingWindow cylinderWindow;
  ProgressSink cylinderSink(&cylinderWindow);
  Scan("lost-zeroed.img", CylinderMode(255, 63), &cylinderSink);
  // Rounds up: nine full cylinders cover 144,585 of the 160,000 sectors, and the remaining 15,415
  // make a tenth.
  const std::uint64_t cylinders = (160000 + 16065 - 1) / 16065;  // the partial last one too
  EXPECT_EQ(cylinderWindow.range, cylinders);
  EXPECT_EQ(cylinderWindow.steps, cylinders);
}

// The stop is asked for before the scan starts, yet one request is still read and its finds are
// kept, because a stop takes effect between requests. Such an outcome is both `ran` and `stopped`.
TEST(ProgressTest, StopEndsAfterTheCurrentRequestKeepingTheFinds) {
  if (!HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  ProgressSink sink;
  sink.RequestStop();
  // One request of 16 MiB holds the first file system only.
  const auto outcome = Scan("lost-zeroed.img", SectorMode(16u << 20), &sink);
  EXPECT_TRUE(outcome.ran);
  EXPECT_TRUE(outcome.stopped);
  // 16 MiB is 32,768 sectors, which takes in the start at 2048 but not the next one at 45001.
  EXPECT_EQ(outcome.bytesRead, 16u << 20);
  ASSERT_EQ(outcome.finds.size(), 1u);
  EXPECT_EQ(outcome.finds[0].startSector, 2048u);
}

TEST(KnownStartTest, AFileSystemAtAKnownStartIsNotReportedAgain) {
  if (!HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  auto request = SectorMode();
  // Two of the image's three starts, in sectors; only the third may be reported.
  request.knownStarts = {2048, 96390};
  const auto outcome = Scan("lost-zeroed.img", request);
  ASSERT_EQ(outcome.finds.size(), 1u);
  EXPECT_EQ(outcome.finds[0].startSector, 45001u);
}

// --------------------------------------------------------- on the lists

struct ListsFixture : ::testing::Test {
  SourceLists lists;
  // Collects the messages shown during a test. No call is handed it, so it has to exist while the
  // code under test runs.
  testing::RecordingNotifier messages;
};

// The pointers lead into the given vector, so a scan that adds records can leave them dangling:
// call this after the last scan. List order is kept.
std::vector<const PartitionRecord*> Found(const std::vector<PartitionRecord>& records) {
  std::vector<const PartitionRecord*> found;
  for (const auto& record : records) {
    if (record.foundByScan) found.push_back(&record);
  }
  return found;
}

TEST_F(ListsFixture, TableListedFileSystemsAreNotAddedAndASecondRunAddsNothing) {
  if (!HaveFixture("lost-table.img")) GTEST_SKIP() << "fixture not built";
  const std::string table = FixturePath("lost-table.img");
  const std::string zeroed = FixturePath("lost-zeroed.img");
  ASSERT_TRUE(OpenImage(lists, table));
  ASSERT_TRUE(OpenImage(lists, zeroed));
  // The return value is the number of records added. The table of this image already lists its
  // file systems, so their starts are known and nothing is new.
  EXPECT_EQ(ScanLostPartitions(lists, {ScanSourceKind::kDisk, table}, PartitionScanMode::kSector, 0, 0, nullptr), 0u);
  EXPECT_EQ(ScanLostPartitions(lists, {ScanSourceKind::kDisk, zeroed}, PartitionScanMode::kSector, 0, 0, nullptr), 3u);
  // The three records of the run before now count as known starts, which makes a repeat harmless.
  EXPECT_EQ(ScanLostPartitions(lists, {ScanSourceKind::kDisk, zeroed}, PartitionScanMode::kSector, 0, 0, nullptr), 0u);
  EXPECT_EQ(ScanLostPartitions(lists, {ScanSourceKind::kDisk, zeroed}, PartitionScanMode::kCylinder, 0, 0, nullptr),
            0u);
  EXPECT_EQ(Found(lists.diskSources[1].partitions).size(), 3u);
}

// Numbering goes on from the finds already listed, so a later run cannot reuse a name. The price
// is that list order follows the runs and not the disk: 45001 comes last.
TEST_F(ListsFixture, FindsAreNumberedAcrossRunsAndEachOpensItsOwnFiles) {
  if (!HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  const std::string zeroed = FixturePath("lost-zeroed.img");
  ASSERT_TRUE(OpenImage(lists, zeroed));
  const ScanSourceKey key{ScanSourceKind::kDisk, zeroed};
  // A cylinder run first finds the aligned ones; the sector run after it
  // adds the rest under the next number.
  ASSERT_TRUE(ScanLostPartitions(lists, key, PartitionScanMode::kCylinder, 255, 63, nullptr));
  ASSERT_TRUE(ScanLostPartitions(lists, key, PartitionScanMode::kSector, 0, 0, nullptr));
  const auto found = Found(lists.diskSources[0].partitions);
  ASSERT_EQ(found.size(), 3u);
  std::vector<std::string> names;
  for (const auto* record : found) names.push_back(record->name);
  // 2048 and 96390 come from the cylinder run, 45001 from the sector run.
  EXPECT_EQ(names, (std::vector<std::string>{"Partition0-scannormal", "Partition1-scannormal",
                                              "Partition2-scannormal"}));
  EXPECT_EQ(found[2]->startSector, 45001u);

  for (const auto& made : MadeOn("lost-zeroed.img")) {
    // Matched by start, because the records stand in the order of the runs and their names say
    // nothing about position.
    const auto record = std::find_if(found.begin(), found.end(),
                                     [&made](const PartitionRecord* r) { return r->startSector == made.start; });
    ASSERT_NE(record, found.end()) << made.start;
    EXPECT_EQ((*record)->sectorCount, made.sectors);
    EXPECT_EQ((*record)->fsName, "EXT4");
    // The partition type byte for Linux file systems.
    EXPECT_EQ((*record)->typeByte, 0x83);
    EXPECT_EQ((*record)->diskPath, zeroed);
    ExtVolume volume;
    ASSERT_TRUE(OpenExtVolume(volume, ExtVolumeTarget{*record, nullptr})) << made.start;
    const InodeMap& map = volume.tree().inodes;
    bool hasMarker = false;
    // Inode 2 is the root directory of an ext file system. Its children form a chain through
    // nextSibling that ends at kNoSlot.
    for (std::uint32_t s = map.At(map.Find(2)).firstChild; s != kNoSlot; s = map.At(s).nextSibling) {
      if (map.Name(map.At(s)) == made.marker) hasMarker = true;
    }
    // The three records share one image path, so only the marker shows that the volume was opened
    // at its own start and not at a neighbour's.
    EXPECT_TRUE(hasMarker) << made.marker;
  }
}

TEST_F(ListsFixture, TwoFileSystemsWithOneLabelGetDistinctNames) {
  if (!HaveFixture("lost-labels.img")) GTEST_SKIP() << "fixture not built";
  const std::string image = FixturePath("lost-labels.img");
  ASSERT_TRUE(OpenImage(lists, image));
  ASSERT_EQ(ScanLostPartitions(lists, {ScanSourceKind::kDisk, image}, PartitionScanMode::kSector, 0, 0, nullptr), 2u);
  const auto found = Found(lists.diskSources[0].partitions);
  ASSERT_EQ(found.size(), 2u);
  // A labelled find is named after its label in place of a numbered name; the second one gets the
  // first free number, starting at 2.
  EXPECT_EQ(found[0]->name, "data");
  EXPECT_EQ(found[1]->name, "data (2)");
}

TEST_F(ListsFixture, TruncatedFindIsClippedAndMarked) {
  if (!HaveFixture("lost-odd.img")) GTEST_SKIP() << "fixture not built";
  const std::string image = FixturePath("lost-odd.img");
  ASSERT_TRUE(OpenImage(lists, image));
  ASSERT_EQ(ScanLostPartitions(lists, {ScanSourceKind::kDisk, image}, PartitionScanMode::kSector, 0, 0, nullptr), 2u);
  const auto found = Found(lists.diskSources[0].partitions);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->name, "Partition0-scannormal");
  EXPECT_EQ(found[0]->scanTruncated, 0u);
  EXPECT_EQ(found[1]->name, "tail");
  EXPECT_EQ(found[1]->scanTruncated, 1u);
  // The count is cut so that the find ends exactly at the last sector of the disk, and the flag
  // keeps the fact that the file system was larger.
  EXPECT_EQ(found[1]->startSector + found[1]->sectorCount, lists.diskSources[0].sizeBytes / 512);
}

TEST_F(ListsFixture, AFileSystemInsideAPhysicalVolumeIsFoundOnItAndNotItsLogicalVolume) {
  if (!HaveFixture("lost-pv.img")) GTEST_SKIP() << "fixture not built";
  const std::string image = FixturePath("lost-pv.img");
  ASSERT_TRUE(OpenImage(lists, image));
  ASSERT_EQ(lists.physicalVolumes.size(), 1u);
  // A physical volume is looked up by its device name, where a disk image is looked up by its
  // path.
  const ScanSourceKey key{ScanSourceKind::kPhysicalVolume, lists.physicalVolumes[0].deviceName};
  for (const auto mode : {PartitionScanMode::kSector, PartitionScanMode::kCylinder}) {
    // Both runs must report a find, yet one record is expected afterwards, so the second run must
    // not leave a duplicate. This differs from disks, where a repeat returns 0.
    EXPECT_TRUE(ScanLostPartitions(lists, key, mode, 0, 0, nullptr));
  }
  const auto& finds = lists.physicalVolumes[0].scannedPartitions;
  ASSERT_EQ(finds.size(), 1u);
  const auto made = MadeOn("lost-pv.img");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(finds[0].startSector, made[0].start);  // on the image, as the reader opens it
  EXPECT_EQ(finds[0].sectorCount, made[0].sectors);
  // Finds on a physical volume end in "-scan", those on a disk in "-scannormal".
  EXPECT_EQ(finds[0].name, "Partition0-scan");
  EXPECT_EQ(finds[0].fsName, "EXT4");
  EXPECT_EQ(finds[0].diskPath, image);

  // The disk scan finds it too; the logical volume's file system it leaves alone.
  ASSERT_EQ(ScanLostPartitions(lists, {ScanSourceKind::kDisk, image}, PartitionScanMode::kSector, 0, 0, nullptr), 1u);
  EXPECT_EQ(Found(lists.diskSources[0].partitions)[0]->startSector, made[0].start);
}

// The path does not exist, so no geometry can be obtained for the drive and preparation has to
// fail with a message.
TEST_F(ListsFixture, ADriveWithoutGeometryShowsTheMessageInCylinderMode) {
  DiskSource drive;
  drive.path = "/nonexistent/drive";
  drive.driveNumber = "3";
  drive.sizeBytes = 1 << 20;
  lists.diskSources.push_back(drive);
  EXPECT_FALSE(
      PrepareLostPartitionScan(lists, {ScanSourceKind::kDisk, drive.displayName()}, PartitionScanMode::kCylinder, 0));
  ASSERT_EQ(messages.messages.size(), 1u);
  EXPECT_EQ(messages.messages[0].text, "无法得到每道扇区数");
  EXPECT_EQ(messages.messages[0].caption, std::string(kApplicationTitle));
  // An unknown source also fails, but silently: the message count stays at one.
  EXPECT_FALSE(PrepareLostPartitionScan(lists, {ScanSourceKind::kDisk, "no such"}, PartitionScanMode::kSector, 0));
  EXPECT_EQ(messages.messages.size(), 1u);
}

TEST(UniqueSourceNameTest, PutsTheFirstFreeNumberAfterATakenName) {
  const std::vector<std::string> taken{"data", "data (2)", "Partition1"};
  EXPECT_EQ(UniqueSourceName("root", taken), "root");
  // "data" and "data (2)" are both taken, so counting goes on to 3. A name that is free comes back
  // unchanged.
  EXPECT_EQ(UniqueSourceName("data", taken), "data (3)");
  EXPECT_EQ(UniqueSourceName("Partition1", taken), "Partition1 (2)");
}

// ------------------------------------------------ the candidate test

std::vector<std::uint8_t> FixtureBytes(const std::string& image, std::uint64_t sector, std::size_t length) {
  auto device = OpenDevice(FixturePath(image));
  std::vector<std::uint8_t> bytes(length);
  if (device) device->ReadAt(sector * 512, bytes.data(), bytes.size());
  return bytes;
}

TEST(SuperblockCandidateTest, BackupsPointAtTheirFileSystemsStart) {
  if (!HaveFixture("lost-odd.img")) GTEST_SKIP() << "fixture not built";
  // The ext2 at 2045: primary at 2047, group 1's copy at 2045 + 16,386.
  const auto primary = ReadSuperblockCandidate(FixtureBytes("lost-odd.img", 2047, 1024), 2047);
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->groupNumber, 0u);
  // With 1,024-byte blocks the primary lies in block 1, two sectors after the start: 2047 - 2 =
  // 2045.
  EXPECT_EQ(primary->startSector, 2045u);
  const auto backup = ReadSuperblockCandidate(FixtureBytes("lost-odd.img", 2045 + 16386, 1024), 2045 + 16386);
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->groupNumber, 1u);
  EXPECT_EQ(backup->startSector, 2045u);
  EXPECT_EQ(backup->sectorCount, 20480u);
  // The shared identifier is what ties a backup to the same file system as its primary.
  EXPECT_EQ(backup->uuid, primary->uuid);
  // Read where it cannot lie (a backup closer to sector 0 than its group).
  EXPECT_FALSE(ReadSuperblockCandidate(FixtureBytes("lost-odd.img", 2045 + 16386, 1024), 100));
}

// The same bytes are read twice, first with the high half of the block count set but the feature
// off, then with it on. A stray value in that field must not inflate the size of a file system
// that does not use it.
TEST(SuperblockCandidateTest, HighBlockCountCountsOnlyUnderThe64BitFeature) {
  if (!HaveFixture("lost-odd.img")) GTEST_SKIP() << "fixture not built";
  auto bytes = FixtureBytes("lost-odd.img", 2047, 1024);
  // Fields are little-endian, so a 1 in the lowest byte of the high half adds 2^32 blocks.
  bytes[336] = 1;  // s_blocks_count_hi
  const auto plain = ReadSuperblockCandidate(bytes, 2047);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->blockCount, 10240u);
  // Setting the bit with OR keeps the other feature flags of the image as they are.
  bytes[96] |= 0x80;  // INCOMPAT_64BIT
  const auto wide = ReadSuperblockCandidate(bytes, 2047);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->blockCount, (std::uint64_t{1} << 32) + 10240u);
  // Two sectors per 1,024-byte block. The count must be computed in 64 bits, and it is not clipped
  // here, since the check is given no device size.
  EXPECT_EQ(wide->sectorCount, ((std::uint64_t{1} << 32) + 10240u) * 2);
}

}  // namespace
}  // namespace ferrox
