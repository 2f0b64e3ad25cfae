// Partition-table backup, restore and rebuild on tool-made images (copies in
// temporary folders, loop devices over them), checked with sfdisk, sgdisk
// and e2fsck and by walking the disk again.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scans/lost_partition_source.h"
#include "storage/byte_reader.h"
#include "storage/memory_device.h"
#include "storage/source_lists.h"
#include "tests/support/fault_device.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/test_env.h"
#include "tests/tools/image_test_support.h"
#include "tools/ptable_backup.h"
#include "tools/ptable_file.h"
#include "tools/image_target.h"
#include "tools/ptable_rebuild.h"
#include "volumes/source_open.h"

namespace ferrox {
namespace {

using testing::RunCommand;

// Keeps spaces and shell characters in a path from being interpreted. `text` must hold no single
// quote, which would end the quoting early.
std::string Quote(const std::string& text) { return "'" + text + "'"; }

// A sparse copy of a fixture at `path`.
bool CopyFixture(const std::string& fixture, const std::string& path) {
  // The holes have to stay holes: the GPT fixture has a partition starting at sector 4500000000,
  // so a copy written out in full would take more than 2 TB.
  return RunCommand("cp --sparse=always " + Quote(testing::FixturePath(fixture)) + " " + Quote(path)) == 0;
}

// Returns the entry at the back of the list, where the disk just opened is expected. EXPECT is
// used because the ASSERT macros return without a value, which a function returning a reference
// cannot do.
DiskSource& OpenDisk(SourceLists& lists, const std::string& path) {
  EXPECT_TRUE(OpenImage(lists, path));
  return lists.diskSources.back();
}

// `sfdisk -d` without the lines that name the file, its partitions named by
// their numbers only.
std::string SfdiskTable(const std::string& path, bool withLabelId = true) {
  std::string out;
  RunCommand("sfdisk -d " + Quote(path) + " 2>/dev/null", &out);
  std::istringstream lines(out);
  std::string line, table;
  while (std::getline(lines, line)) {
    // The label id is compared unless the caller drops it, as the rebuild test does: zeroing
    // sector 0 wipes the id, and a rebuild has nowhere to get the old one from.
    if (line.starts_with("device:") || (!withLabelId && line.starts_with("label-id:"))) continue;
    const auto colon = line.find(" : ");
    // Keeps the line from " : " on, so "/x/a.img1 : start= 2048" becomes " : start= 2048". Copies
    // of one image under different paths then compare equal, by the order and fields of their
    // partitions.
    if (colon != std::string::npos && line.starts_with("/")) line = line.substr(colon);
    table += line + "\n";
  }
  return table;
}

// sha256sum prints 64 hex digits and then the file name; cutting the name off leaves the sum
// alone.
std::string Sha256(const std::string& path) {
  std::string out;
  RunCommand("sha256sum " + Quote(path), &out);
  return out.substr(0, 64);
}

// `first` and `count` are in sectors of 512 bytes. conv=notrunc matters: without it dd would cut
// an image off behind the zeroed range. A failed assertion leaves this helper but not the test
// that called it.
void ZeroSectors(const std::string& path, std::uint64_t first, std::uint64_t count) {
  ASSERT_EQ(RunCommand("dd if=/dev/zero of=" + Quote(path) + " bs=512 seek=" + std::to_string(first) +
                       " count=" + std::to_string(count) + " conv=notrunc status=none"),
            0);
}

// A confirmation callback that agrees to whatever it is shown, for the tests in which the write
// has to go ahead.
const auto kYes = [](const auto&) { return true; };

std::vector<std::string> Errors(const testing::RecordingNotifier& notes) {
  std::vector<std::string> texts;
  for (const auto& message : notes.messages) texts.push_back(message.caption + ": " + message.text);
  return texts;
}

// gtest builds a new fixture object for each test, so no test sees the disks or files of another.
// A skip in SetUp also keeps the test body from running, so the bodies can rely on the four images
// being there.
class PartitionTableTool : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ptable-mbr.img", "ptable-gpt.img", "ptable-rebuild.img", "ptable-one.img"}) {
      if (!testing::HaveFixture(name)) GTEST_SKIP() << name << " was not built (sfdisk/sgdisk/mke2fs missing?)";
    }
  }
  SourceLists lists_;
  testing::TempDir dir_;
};

TEST_F(PartitionTableTool, OnePrimaryGivesTheTwoRecordsOfThePartThenTheMbrAsATableSector) {
  const std::string disk = (dir_ / "one.img").string();
  ASSERT_TRUE(CopyFixture("ptable-one.img", disk));
  DiskSource& source = OpenDisk(lists_, disk);
  const std::string file = (dir_ / "one.bak").string();
  // `notes` is passed to none of the calls; it collects what they report while it exists, so it
  // has to be created before them.
  testing::RecordingNotifier notes;
  ASSERT_EQ(BackupPartitionTable(source, false, file), TableToolEnd::kDone) << ::testing::PrintToString(Errors(notes));
  const auto bytes = testing::ReadWholeFile(file);
  // Sector 0 is listed twice, first as a record of the partition and last as a table sector, so
  // the backup does not merge duplicates. 1048576 is 2048 * 512, the partition's first sector. For
  // an image the path also serves as the display name, hence `disk` twice.
  const std::string trailer = "0^1048576^0^" + disk + "^" + disk;
  ASSERT_EQ(bytes.size(), 3 * 512 + trailer.size());
  EXPECT_EQ(std::string(bytes.begin() + 3 * 512, bytes.end()), trailer);
  const auto image = testing::ReadWholeFile(disk);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 512, image.begin()));
  EXPECT_TRUE(std::equal(bytes.begin() + 512, bytes.begin() + 1024, image.begin() + 2048 * 512));
  EXPECT_TRUE(notes.messages.empty());
}

TEST_F(PartitionTableTool, MbrWith27PartitionsUnderALongPathComesBackAfterItsTablesAreZeroed) {
  // The long folder name is there to stretch the trailer: the path goes into it twice, as path and
  // as display name, which alone takes more than 400 bytes.
  const auto folder = dir_ / std::string(200, 'd');
  std::filesystem::create_directories(folder);
  const std::string disk = (folder / "mbr.img").string();
  ASSERT_TRUE(CopyFixture("ptable-mbr.img", disk));
  const std::string original = SfdiskTable(disk);
  DiskSource& source = OpenDisk(lists_, disk);
  ASSERT_EQ(source.partitions.size(), 27u);
  const std::string file = (folder / "mbr.bak").string();
  testing::RecordingNotifier notes;
  ASSERT_EQ(BackupPartitionTable(source, false, file), TableToolEnd::kDone);

  // 2 x 27 records less the end of the third partition (the end of the
  // disk), then the MBR and the 24 EBRs; a trailer well over one sector.
  const auto bytes = testing::ReadWholeFile(file);
  const auto backup = ParseTableBackup(bytes, source.sizeBytes);
  ASSERT_TRUE(backup);
  // 53 partition records and 25 table sectors, 78 in all.
  EXPECT_EQ(backup->records.size(), 2u * 27 - 1 + 25) << ::testing::PrintToString(backup->offsets);
  EXPECT_GT(bytes.size() - backup->records.size() * 512, 512u);
  EXPECT_EQ(backup->path, disk);

  ZeroSectors(disk, 0, 2048);
  // The 24 EBR gaps are 4096 sectors apart, from 6144 up to 6144 + 23 * 4096 = 100352. Zeroing
  // 2048 sectors at each leaves the other 2048 of every step alone.
  for (int i = 0; i < 24; ++i) ZeroSectors(disk, 6144 + i * 4096, 2048);
  // Shows that the wipe really damaged the table; otherwise the comparison after the restore would
  // prove nothing.
  ASSERT_NE(SfdiskTable(disk), original);
  ASSERT_EQ(RestorePartitionTable(lists_, source, false, file, kYes), TableToolEnd::kDone)
      << ::testing::PrintToString(Errors(notes));
  EXPECT_EQ(SfdiskTable(disk), original);
  EXPECT_EQ(source.partitions.size(), 27u);  // walked again
  EXPECT_TRUE(notes.messages.empty());
}

TEST_F(PartitionTableTool, ABackupNamingAnotherPathIsRefusedAndWritesNothing) {
  const std::string disk = (dir_ / "a.img").string();
  const std::string other = (dir_ / "b.img").string();
  ASSERT_TRUE(CopyFixture("ptable-rebuild.img", disk));
  ASSERT_TRUE(CopyFixture("ptable-rebuild.img", other));
  DiskSource& source = OpenDisk(lists_, disk);
  const std::string file = (dir_ / "a.bak").string();
  ASSERT_EQ(BackupPartitionTable(source, false, file), TableToolEnd::kDone);
  // With sector 0 gone from both images, a restore that went ahead on either would change its
  // checksum. The sums are therefore taken after the zeroing.
  ZeroSectors(disk, 0, 1);
  ZeroSectors(other, 0, 1);
  const std::string diskSum = Sha256(disk), otherSum = Sha256(other);

  auto bytes = testing::ReadWholeFile(file);
  const auto backup = ParseTableBackup(bytes, source.sizeBytes);
  ASSERT_TRUE(backup);
  const std::size_t body = backup->records.size() * 512;
  std::vector<std::uint64_t> offsets = backup->offsets;
  // Cuts the file back to its records and appends a new trailer with the same offsets. The result
  // is still a well-formed backup, so a refusal can come just from the path or name. `body` is
  // fixed beforehand, which lets the second round replace the trailer of the first.
  const auto rewrite = [&](const std::string& path, const std::string& name) {
    const std::string trailer = TableBackupTrailer(offsets, path, name);
    bytes.resize(body);
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    testing::WriteWholeFile(file, bytes);
  };
  // The image's path and name both edited; and a drive whose display name
  // still matches while the path names another device.
  DiskSource drive = source;
  drive.vendorId = "ACME";
  drive.productId = "Disk";
  drive.driveNumber = "1";
  // Round 0 puts b.img in both fields while a.img is selected. Round 1 gives the selected drive's
  // own display name but keeps the path of b.img, so a matching name must not be enough.
  for (int round = 0; round < 2; ++round) {
    DiskSource& selected = round == 0 ? source : drive;
    rewrite(other, round == 0 ? other : selected.displayName());
    testing::RecordingNotifier notes;
    bool asked = false;
    // The callback notes that it was called and also agrees, so a refusal cannot be mistaken for
    // an answer of no. That `asked` stays false shows the path is checked before the user is
    // asked.
    EXPECT_EQ(RestorePartitionTable(lists_, selected, false, file, [&](const auto&) { return asked = true; }), TableToolEnd::kRefused);
    EXPECT_FALSE(asked);
    ASSERT_EQ(notes.messages.size(), 1u);
    EXPECT_EQ(notes.messages[0].text, kBackupMismatchText);
    EXPECT_EQ(notes.messages[0].caption, "error");
  }
  EXPECT_EQ(Sha256(disk), diskSum);
  EXPECT_EQ(Sha256(other), otherSum);
}

TEST_F(PartitionTableTool, RestoreNotConfirmedOrFromAFileThatIsNoBackupWritesNothing) {
  const std::string disk = (dir_ / "a.img").string();
  ASSERT_TRUE(CopyFixture("ptable-rebuild.img", disk));
  DiskSource& source = OpenDisk(lists_, disk);
  const std::string file = (dir_ / "a.bak").string();
  ASSERT_EQ(BackupPartitionTable(source, false, file), TableToolEnd::kDone);
  // The backup is taken while the table is intact, then sector 0 is wiped. An unwanted restore
  // would bring it back and change the sum compared at the end.
  ZeroSectors(disk, 0, 1);
  const std::string sum = Sha256(disk);
  {
    testing::RecordingNotifier notes;
    EXPECT_EQ(RestorePartitionTable(lists_, source, false, file, [](const auto&) { return false; }), TableToolEnd::kNotConfirmed);
    EXPECT_TRUE(notes.messages.empty());
  }
  const std::string junk = (dir_ / "junk.bin").string();
  // 4196 bytes, that is eight records' worth and 100 bytes more: long enough to look like a body
  // with a trailer, so it has to be turned down for its content.
  testing::WriteWholeFile(junk, testing::PatternBytes(4096 + 100));
  struct Case {
    std::string file;
    bool physicalVolume;
    std::string_view text;
  };
  // The third case uses the valid backup, so the flag for a physical volume alone must stop the
  // restore. The three ends may differ, which is why the loop checks for "not done" and tells the
  // causes apart by their message.
  for (const auto& c : {Case{junk, false, kRestoreFailedText}, Case{(dir_ / "none").string(), false, kOpenFileErrorText},
                        Case{file, true, kNoPartitionTableText}}) {
    testing::RecordingNotifier notes;
    EXPECT_NE(RestorePartitionTable(lists_, source, c.physicalVolume, c.file, kYes), TableToolEnd::kDone);
    ASSERT_EQ(notes.messages.size(), 1u) << c.file;
    EXPECT_EQ(notes.messages[0].text, c.text);
    EXPECT_EQ(notes.messages[0].caption, "error");
  }
  // While an operation reads the disk neither a restore nor a rebuild
  // writes to it, and neither asks.
  {
    // The lease names the disk by its path and stays in scope for both calls below. Both callbacks
    // would agree, so what stops the writes is the lease.
    const SourceLease reading = lists_.Lease({disk});
    testing::RecordingNotifier notes;
    bool asked = false;
    EXPECT_EQ(RestorePartitionTable(lists_, source, false, file, [&](const auto&) { return asked = true; }),
              TableToolEnd::kRefused);
    EXPECT_EQ(RebuildPartitionTable(lists_, source, false, RebuildEntries(source), [&](const auto&) { return asked = true; }),
              TableToolEnd::kRefused);
    EXPECT_FALSE(asked);
    ASSERT_EQ(notes.messages.size(), 2u);
    EXPECT_EQ(notes.messages[0].text, "请等待当前操作完成!");
    EXPECT_EQ(notes.messages[1].text, "请等待当前操作完成!");
  }
  EXPECT_EQ(Sha256(disk), sum);
}

TEST_F(PartitionTableTool, AReadFaultDuringTheBackupFailsItAndKeepsTheEarlierFile) {
  const std::string disk = (dir_ / "a.img").string();
  ASSERT_TRUE(CopyFixture("ptable-rebuild.img", disk));
  DiskSource& source = OpenDisk(lists_, disk);
  const std::string file = (dir_ / "a.bak").string();
  // Seven known bytes stand in for an earlier backup. A failed run must leave them as they are, so
  // the new file may not replace the old one before its reads have succeeded.
  testing::WriteWholeFile(file, {'e', 'a', 'r', 'l', 'i', 'e', 'r'});
  for (const std::uint64_t bad : {std::uint64_t{0}, std::uint64_t{36864}}) {  // the MBR, an EBR
    // Lives for one round, so each backup meets a single bad sector. The second one checks that a
    // fault in the EBR chain fails the backup just as one in sector 0 does.
    testing::ScopedFaultyPaths faults({{disk, testing::FaultPlan{{bad}}}});
    testing::RecordingNotifier notes;
    EXPECT_EQ(BackupPartitionTable(source, false, file), TableToolEnd::kFailed) << bad;
    ASSERT_EQ(notes.messages.size(), 1u);
    EXPECT_EQ(notes.messages[0].text, kBackupFailedText);
    EXPECT_EQ(notes.messages[0].caption, "error");
  }
  EXPECT_EQ(testing::ReadWholeFile(file), (std::vector<std::uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  // The folder holds a.img and a.bak; a temporary file left behind by a failed backup would make
  // it three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 2);  // no partial file
}

TEST_F(PartitionTableTool, TheBackupFileIsNeverTheDiskItself) {
  const std::string disk = (dir_ / "a.img").string();
  ASSERT_TRUE(CopyFixture("ptable-rebuild.img", disk));
  DiskSource& source = OpenDisk(lists_, disk);
  const std::string sum = Sha256(disk);
  testing::RecordingNotifier notes;
  // The disk's own path is given as the target. Writing there would overwrite the very table being
  // saved, so the call has to refuse before it opens the file for writing.
  EXPECT_EQ(BackupPartitionTable(source, false, disk), TableToolEnd::kRefused);
  EXPECT_EQ(Sha256(disk), sum);
  EXPECT_EQ(notes.messages.size(), 1u);
  // A whole-source physical volume and a disk without partitions.
  EXPECT_EQ(BackupPartitionTable(source, true, (dir_ / "x.bak").string()), TableToolEnd::kRefused);
  // Works on a copy, so the entry in `lists_` keeps its partitions. An empty partition list ends
  // in kFailed, unlike the physical volume before it, which is refused.
  DiskSource empty = source;
  empty.partitions.clear();
  EXPECT_EQ(BackupPartitionTable(empty, false, (dir_ / "x.bak").string()), TableToolEnd::kFailed);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.bak"));
  // `notes` has gathered the messages of the three calls, in the order they were made.
  ASSERT_EQ(notes.messages.size(), 3u);
  EXPECT_EQ(notes.messages[1].text, kNoPartitionTableText);
  EXPECT_EQ(notes.messages[2].text, kBackupFailedText);
}

TEST_F(PartitionTableTool, GptBeyond2TiBBacksUpBothCopiesAndRestoresThem) {
  const std::string disk = (dir_ / "gpt.img").string();
  ASSERT_TRUE(CopyFixture("ptable-gpt.img", disk));
  std::string printed;
  ASSERT_EQ(RunCommand("sgdisk -p " + Quote(disk) + " | tail -n +2", &printed), 0);
  DiskSource& source = OpenDisk(lists_, disk);
  ASSERT_EQ(source.partitions.size(), 2u);
  // Above 2^32 = 4294967296, so a start kept in 32 bits anywhere on the way would come out as
  // 205032704.
  EXPECT_EQ(source.partitions[1].startSector, 4500000000u);
  const std::string file = (dir_ / "gpt.bak").string();
  testing::RecordingNotifier notes;
  ASSERT_EQ(BackupPartitionTable(source, false, file), TableToolEnd::kDone);
  const auto backup = ParseTableBackup(testing::ReadWholeFile(file), source.sizeBytes);
  ASSERT_TRUE(backup);
  const std::uint64_t last = source.sizeBytes / 512 - 1;
  const std::set<std::uint64_t> offsets(backup->offsets.begin(), backup->offsets.end());
  // Sector 0 holds the protective MBR, 1 the header and 2 to 33 the partition entries. The second
  // copy mirrors this at the end: entries from last - 32 to last - 1, header in the last sector.
  // 4500000000 is the start of the second partition.
  for (const std::uint64_t sector : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{33},
                                     std::uint64_t{4500000000}, last, last - 32, last - 1}) {
    EXPECT_TRUE(offsets.contains(sector * 512)) << sector;
  }

  ZeroSectors(disk, 1, 33);
  // 32 sectors of entries and the header behind them. Both copies have to go, since sgdisk could
  // otherwise read the table from the one that is left.
  ZeroSectors(disk, last - 32, 33);
  std::string wiped;
  RunCommand("sgdisk -p " + Quote(disk) + " 2>/dev/null | tail -n +2", &wiped);
  ASSERT_NE(wiped, printed);
  ASSERT_EQ(RestorePartitionTable(lists_, source, false, file, kYes), TableToolEnd::kDone)
      << ::testing::PrintToString(Errors(notes));
  std::string verified, after;
  RunCommand("sgdisk -v " + Quote(disk) + " 2>&1", &verified);
  // sgdisk -v checks the checksums and that the two copies agree, which the printed table alone
  // would not show.
  EXPECT_NE(verified.find("No problems found"), std::string::npos) << verified;
  RunCommand("sgdisk -p " + Quote(disk) + " | tail -n +2", &after);
  EXPECT_EQ(after, printed);
  EXPECT_EQ(source.partitions.size(), 2u);
}

TEST_F(PartitionTableTool, RebuildRefusesAGptDiskWithoutAskingOrWriting) {
  const std::string disk = (dir_ / "gpt.img").string();
  ASSERT_TRUE(CopyFixture("ptable-gpt.img", disk));
  std::string before, after;
  // Hashes the first 34 sectors, which are the protective MBR, the header and the 32 sectors of
  // entries. Reading the whole image for a checksum would mean going through more than 2 TB.
  RunCommand("sgdisk -p " + Quote(disk) + "; dd if=" + Quote(disk) + " bs=512 count=34 status=none | sha256sum",
             &before);
  DiskSource& source = OpenDisk(lists_, disk);
  testing::RecordingNotifier notes;
  bool asked = false;
  EXPECT_EQ(RebuildPartitionTable(lists_, source, false, RebuildEntries(source), [&](const auto&) { return asked = true; }),
            TableToolEnd::kRefused);
  EXPECT_FALSE(asked);
  ASSERT_EQ(notes.messages.size(), 1u);
  EXPECT_EQ(notes.messages[0].text, kRebuildGptText);
  RunCommand("sgdisk -p " + Quote(disk) + "; dd if=" + Quote(disk) + " bs=512 count=34 status=none | sha256sum",
             &after);
  EXPECT_EQ(after, before);
}

TEST_F(PartitionTableTool, RebuildFromTheScansFindsGivesTheOriginalTableAndCleanFileSystems) {
  const std::string disk = (dir_ / "rebuild.img").string();
  ASSERT_TRUE(CopyFixture("ptable-rebuild.img", disk));
  // The extended partition is written as type 0x0F where sfdisk made 5.
  std::string original = SfdiskTable(testing::FixturePath("ptable-rebuild.img"), false);
  // The newline in the search text makes it match a line that ends in type 5, and not a longer
  // type that begins with 5. Both texts have 7 characters.
  original.replace(original.find("type=5\n"), 7, "type=f\n");
  // The MBR and the three EBRs (in the gaps before the logical partitions).
  ZeroSectors(disk, 0, 2048);
  for (const std::uint64_t gap : {26624, 36864, 49152}) ZeroSectors(disk, gap, 2048);
  // Opened after the zeroing on purpose: the walk then finds no table, and the six partitions can
  // come from the scan alone.
  DiskSource& source = OpenDisk(lists_, disk);
  ASSERT_TRUE(source.partitions.empty());
  ASSERT_EQ(ScanLostPartitions(lists_, {ScanSourceKind::kDisk, disk}, PartitionScanMode::kSector, 0, 0, nullptr), 6u);
  // Must follow the scan, as the entries are taken from what it added to `source`.
  const auto entries = RebuildEntries(source);
  ASSERT_EQ(entries.size(), 6u);
  testing::RecordingNotifier notes;
  ASSERT_EQ(RebuildPartitionTable(lists_, source, false, entries, kYes), TableToolEnd::kDone)
      << ::testing::PrintToString(Errors(notes));
  EXPECT_EQ(SfdiskTable(disk, false), original);
  ASSERT_EQ(source.partitions.size(), 6u);
  for (const auto& partition : source.partitions) {
    EXPECT_EQ(partition.foundByScan, 0u);  // the table lists them now
    // Each partition is copied out so that e2fsck sees it as a file of its own. dd truncates
    // part.img on every round, so nothing of a longer partition before it remains. With -n e2fsck
    // changes nothing, and exit code 0 means it found no errors.
    const std::string part = (dir_ / "part.img").string();
    ASSERT_EQ(RunCommand("dd if=" + Quote(disk) + " of=" + Quote(part) + " bs=512 skip=" +
                         std::to_string(partition.startSector) + " count=" + std::to_string(partition.sectorCount) +
                         " status=none"),
              0);
    std::string fsck;
    EXPECT_EQ(RunCommand("e2fsck -fn " + Quote(part) + " 2>&1", &fsck), 0) << partition.startSector << fsck;
  }
}

// Plans on a blank disk of 64 MiB: which layouts are refused, and where the
// EBRs of an allowed one go.
struct PlanCase {
  // An empty `refusal` stands for a layout that is allowed, matching what PlanRebuild returns for
  // one.
  const char* what;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> partitions;  // start, count; all checked
  std::string_view refusal;
};

void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.what; }

class RebuildPlanCase : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RebuildPlanCase, RefusesWhatAnMbrCannotHold) {
  const auto& c = GetParam();
  MemoryDevice device(std::vector<std::uint8_t>(std::size_t{64} << 20));
  std::vector<RebuildEntry> entries;
  for (const auto& [start, count] : c.partitions) entries.push_back(RebuildEntry{"p", start, count, 0x83});
  RebuildPlan plan;
  EXPECT_EQ(PlanRebuild(device, entries, plan), c.refusal);
  // A refused plan must hold no writes, so a caller cannot carry out half of it.
  if (!c.refusal.empty()) {
    EXPECT_TRUE(plan.writes.empty());
  }
}

// The disk has 131072 sectors. In "overlap" the first partition covers 2048 to 6143, so 4095 lies
// inside it. Five partitions need logical ones, and as these five follow each other without a gap,
// no sector is free for an EBR. The last case is the same layout without the fifth: four fit as
// primaries and need none.
INSTANTIATE_TEST_SUITE_P(
    Cases, RebuildPlanCase,
    ::testing::Values(PlanCase{"nothing", {}, kRebuildNothingText},
                      PlanCase{"overlap", {{2048, 4096}, {4095, 10}}, kRebuildOverlapText},
                      PlanCase{"over_the_mbr", {{0, 100}}, kRebuildOverlapText},
                      PlanCase{"past_2_to_the_32", {{std::uint64_t{1} << 32, 100}}, kRebuildBeyondText},
                      PlanCase{"past_the_disk", {{2048, 2097152}}, kRebuildBeyondText},
                      PlanCase{"no_room_for_an_ebr",
                               {{2048, 100}, {2148, 100}, {2248, 100}, {2348, 100}, {2448, 100}},
                               kRebuildNoEbrRoomText},
                      PlanCase{"four_primaries", {{2048, 100}, {2148, 100}, {2248, 100}, {2348, 100}}, ""}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(RebuildPlan, LogicalPartitionsGetTheirEbrsInTheGapsAndSectorZeroComesLast) {
  std::vector<std::uint8_t> bytes(std::size_t{64} << 20);
  for (std::size_t i = 0; i < 446; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);  // boot code, signature
  MemoryDevice device(bytes);
  // a, b and c follow each other up to sector 8191 and become the primaries. Sectors 8192 to 10239
  // are free before d, which ends at 12299; that leaves 12300 and 12301 before e, which ends at
  // 14289. r is unchecked and must not show up in the plan.
  const std::vector<RebuildEntry> entries{{"a", 2048, 2048, 0x83},   {"b", 4096, 2048, 0x07},
                                          {"c", 6144, 2048, 0x83},   {"d", 10240, 2060, 0x83},
                                          {"e", 12302, 1988, 0x82},  {"r", 20000, 10, 0x83, RebuildOrigin::kRegion, false}};
  RebuildPlan plan;
  ASSERT_EQ(PlanRebuild(device, entries, plan), "");
  ASSERT_EQ(plan.writes.size(), 3u);
  // d: EBR at the aligned start of its gap; e: no aligned sector before it.
  EXPECT_EQ(plan.writes[0].sector, 8192u);
  EXPECT_EQ(plan.writes[1].sector, 12301u);
  // The MBR points to the EBR chain, so it is written once the chain it leads to is in place.
  EXPECT_EQ(plan.writes[2].sector, 0u);
  const auto& mbr = plan.writes[2].bytes;
  EXPECT_TRUE(std::equal(mbr.begin(), mbr.begin() + 446, bytes.begin()));
  const ByteReader table(mbr.data(), mbr.size());
  // 446 + 48 is the fourth table entry, 16 bytes apiece; its type is at +4, start at +8 and length
  // at +12. The extended partition runs from the first EBR to the end of e: 14290 - 8192 = 6098
  // sectors.
  EXPECT_EQ(table.U8(446 + 48 + 4), 0x0F);
  EXPECT_EQ(table.Le32(446 + 48 + 8), 8192u);
  EXPECT_EQ(table.Le32(446 + 48 + 12), 14290u - 8192u);
  const ByteReader first(plan.writes[0].bytes.data(), 512);
  EXPECT_EQ(first.Le32(446 + 8), 2048u);       // d relative to its EBR
  EXPECT_EQ(first.U8(446 + 16 + 4), 0x05);     // link
  // A link counts from the start of the extended partition, here 4109, whereas a logical
  // partition's start counts from its own EBR, as in 10240 - 8192 = 2048 for d. Mixing up the two
  // bases breaks the chain from the second EBR on.
  EXPECT_EQ(first.Le32(446 + 16 + 8), 12301u - 8192u);
  EXPECT_EQ(first.Le32(446 + 16 + 12), 14290u - 12301u);
  const ByteReader second(plan.writes[1].bytes.data(), 512);
  EXPECT_EQ(second.Le32(446 + 8), 1u);
  EXPECT_EQ(second.U8(446 + 4), 0x82);
  // An empty second entry ends the chain.
  EXPECT_EQ(second.U8(446 + 16 + 4), 0);
  ASSERT_EQ(plan.entries.size(), 6u);  // three primaries, the extended one, two logicals
  EXPECT_EQ(plan.entries[3].role, RebuildRole::kExtended);
  // Logical partitions are numbered from 5 whatever the number of primaries, so d has 5 and e has
  // 6.
  EXPECT_EQ(plan.entries[5].slot, 6);
}

TEST(RebuildPlan, AnAppleMapDiskIsRefused) {
  std::vector<std::uint8_t> bytes(std::size_t{1} << 20);
  // "ER" opens the driver descriptor block of a disk with an Apple partition map. The image has
  // 2048 sectors, so the entry at 2048 also lies past its end; the expected text shows that the
  // map is checked before the ranges.
  bytes[0] = 'E';
  bytes[1] = 'R';
  MemoryDevice device(bytes);
  RebuildPlan plan;
  EXPECT_EQ(PlanRebuild(device, {RebuildEntry{"p", 2048, 100, 0xAF}}, plan), kRebuildAppleText);
  EXPECT_TRUE(plan.writes.empty());
}

// A loop device over a copy: the restore opens the device exclusively and
// refuses while another opener holds it so.
TEST_F(PartitionTableTool, RestoreOnALoopDeviceAndRefusedWhileTheDeviceIsHeld) {
  const std::string image = (dir_ / "loop.img").string();
  ASSERT_TRUE(CopyFixture("ptable-rebuild.img", image));
  std::string loop;
  if (RunCommand("losetup -f --show " + Quote(image) + " 2>/dev/null", &loop) != 0 || loop.empty()) {
    GTEST_SKIP() << "no loop device here";
  }
  // losetup ends the name with a newline, which would break the commands and paths built from it.
  loop.erase(loop.find_last_not_of("\n") + 1);
  // Detaches the loop device however the test body ends, a failed ASSERT included. It runs before
  // the fixture's temporary folder goes, so the image is still there.
  struct Detach {
    std::string device;
    ~Detach() { RunCommand("losetup -d " + device); }
  } detach{loop};
  const std::string original = SfdiskTable(image);
  DiskSource& source = OpenDisk(lists_, loop);
  ASSERT_EQ(source.partitions.size(), 6u);
  const std::string file = (dir_ / "loop.bak").string();
  testing::RecordingNotifier notes;
  ASSERT_EQ(BackupPartitionTable(source, false, file), TableToolEnd::kDone);
  ZeroSectors(loop, 0, 1);
  ZeroSectors(loop, 36864, 1);
  // The zeroes went in through the loop device, while the checksum reads the image file under it;
  // the sync brings them there first.
  RunCommand("sync");
  const std::string zeroed = Sha256(image);
  {
    // On Linux O_EXCL without O_CREAT claims a block device, and a second exclusive open fails
    // while the first is held. The handle is closed before the later restore, which needs that
    // claim itself.
    const int held = ::open(loop.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    ASSERT_GE(held, 0);
    EXPECT_EQ(RestorePartitionTable(lists_, source, false, file, kYes), TableToolEnd::kFailed);
    ::close(held);
    ASSERT_EQ(notes.messages.size(), 1u);
    EXPECT_EQ(notes.messages[0].text, kTargetBusyText);
    EXPECT_EQ(Sha256(image), zeroed);
  }
  // Drops the expected busy message, so a failure of the next restore prints just its own.
  notes.messages.clear();
  ASSERT_EQ(RestorePartitionTable(lists_, source, false, file, kYes), TableToolEnd::kDone)
      << ::testing::PrintToString(Errors(notes));
  EXPECT_EQ(SfdiskTable(image), original);
  EXPECT_EQ(source.partitions.size(), 6u);
}

}  // namespace
}  // namespace ferrox
