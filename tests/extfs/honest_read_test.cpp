// What the reader does with blocks it cannot read and with bytes it must
// not trust: fragmented directory data read whole, stale inode-table slots
// never decoded, and every unreadable block counted, marked and reported.
#include <gtest/gtest.h>

#include <fstream>

#include "extfs/export_writer.h"
#include "extfs/free_space.h"
#include "extfs/group_descriptors.h"
#include "extfs/inode_data.h"
#include "extfs/read_failures.h"
#include "extfs/volume_open.h"
#include "present/statistics_text.h"
#include "storage/byte_reader.h"
#include "storage/source_lists.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/fault_device.h"
#include "tests/support/folio_fault_device.h"
#include "tests/support/lvm_builders.h"
#include "tests/support/recording_notifier.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;

std::map<std::string, std::string> ReadFacts(const std::string& name) {
  std::map<std::string, std::string> facts;
  std::ifstream in(FixturePath(name));
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return facts;
}

std::uint64_t Fact(const std::map<std::string, std::string>& facts, const std::string& key) {
  const auto found = facts.find(key);
  return found == facts.end() ? 0 : std::stoull(found->second);
}

// Slot of the node at `path` ("a/b") below the root, or kNoSlot.
std::uint32_t SlotAt(const ExtVolume& volume, const std::string& path) {
  const InodeMap& map = volume.tree().inodes;
  std::uint32_t slot = map.Find(2);
  std::istringstream parts(path);
  std::string part;
  while (slot != kNoSlot && std::getline(parts, part, '/')) {
    std::uint32_t next = kNoSlot;
    for (std::uint32_t s = map.At(slot).firstChild; s != kNoSlot; s = map.At(s).nextSibling) {
      if (map.Name(map.At(s)) == part) next = s;
    }
    slot = next;
  }
  return slot;
}

// A fixture opened the way a partition is, on a plain or a faulty device.
std::unique_ptr<ExtVolume> OpenImage(const std::string& image, std::set<std::uint64_t> badSectors = {}) {
  auto volume = std::make_unique<ExtVolume>();
  auto device = OpenPosixDevice(FixturePath(image), DeviceAccess::kReadOnly);
  if (!device) return nullptr;
  volume->ConfigureForDevice(
      std::make_unique<testing::FaultInjectingDevice>(std::move(device), testing::FaultPlan{std::move(badSectors)}), 0);
  if (!volume->BuildTree()) return nullptr;
  return volume;
}

std::set<std::uint64_t> SectorsOfBlock(const ExtVolume& volume, std::uint64_t block) {
  // One bad sector in the middle of the block is enough to fail it.
  return {block * (volume.fileSystem().blockSize() / 512) + 1};
}

// --- fragmented directory data ------------------------------------------

// An indexed directory of 8,192 entries whose data lies in four extents,
// one of them the volume's last block, lists every entry, as fls does.
TEST(FragmentedDirectory, EveryExtentIsRead) {
  if (!HaveFixture("honest-htree.img")) GTEST_SKIP() << "fixture not built";
  const auto facts = ReadFacts("honest-htree.facts");
  ASSERT_EQ(Fact(facts, "extents"), 4u);
  auto volume = OpenImage("honest-htree.img");
  ASSERT_NE(volume, nullptr);
  const std::uint32_t big = SlotAt(*volume, "big");
  ASSERT_NE(big, kNoSlot);
  const auto extents = volume->tree().inodes.Extents(volume->tree().inodes.At(big));
  ASSERT_EQ(extents.size(), 4u);
  EXPECT_EQ(extents.back().start, Fact(facts, "last_block"));
  EXPECT_EQ(extents.back().start, volume->fileSystem().blocksCount() - 1);
  EXPECT_EQ(volume->tree().inodes.ChildCount(big), 8192u);
  // The entries name inodes of both groups.
  bool secondGroup = false;
  for (std::uint32_t s : volume->tree().inodes.Children(big))
    secondGroup |= volume->tree().inodes.At(s).inodeNumber > volume->fileSystem().inodesPerGroup();
  EXPECT_TRUE(secondGroup);
  const auto ours = testing::ListTree(*volume);
  auto fls = testing::ListWithFls(FixturePath("honest-htree.img"), 0);
  // fls also shows a name it finds in the slack of an entry ("-/r", an
  // old name of a live inode); it is no entry of the directory.
  std::string raw;
  testing::RunCommand("fls -r -p '" + FixturePath("honest-htree.img") + "' | grep '^-/' | cut -f2", &raw);
  std::istringstream slackNames(raw);
  for (std::string line; std::getline(slackNames, line);) fls.erase(line);
  ASSERT_EQ(ours.size(), fls.size());
  for (const auto& [path, entry] : fls) {
    const auto found = ours.find(path);
    ASSERT_NE(found, ours.end()) << path;
    EXPECT_EQ(found->second.inode, entry.inode) << path;
    EXPECT_EQ(found->second.kind, entry.kind) << path;
  }
  EXPECT_EQ(volume->tree().treeUnreadableBlocks, 0u);
  EXPECT_EQ(volume->tree().inodes.At(big).incomplete, 0);
}

// --- stale inode-table slots ----------------------------------------------

TEST(InodeSlotsInUse, OnlyChecksummedDescriptorsAreBelieved) {
  struct Case {
    const char* what;
    std::uint16_t flags;
    std::uint32_t freeInodes;
    std::uint32_t unused;
    std::uint64_t group;
    bool checksummed;
    std::uint32_t expected;
  } cases[] = {
      {"no checksums: every slot", kGroupInodeUninit, 256, 256, 1, false, 256},
      {"INODE_UNINIT: none", kGroupInodeUninit, 256, 0, 1, true, 0},
      {"INODE_UNINIT on group 0 is ignored", kGroupInodeUninit, 242, 242, 0, true, 14},
      {"unused slots at the end", 0, 242, 242, 0, true, 14},
      {"more unused than free: damaged", 0, 10, 242, 0, true, 256},
      {"INODE_UNINIT with inodes in use: damaged", kGroupInodeUninit, 200, 0, 2, true, 256},
      {"more unused than slots: damaged", 0, 300, 300, 1, true, 256},
      {"all in use", 0, 0, 0, 3, true, 256},
  };
  for (const Case& c : cases) {
    GroupEntry entry;
    entry.flags = c.flags;
    entry.freeInodes = c.freeInodes;
    entry.unusedTableSlots = c.unused;
    EXPECT_EQ(InodeSlotsInUse(entry, c.group, 256, c.checksummed), c.expected) << c.what;
  }
}

class StaleInodeTables : public ::testing::TestWithParam<const char*> {};

// A file system made over an older one without zeroing its inode tables:
// the old inodes are still on disk, but none becomes a node.
TEST_P(StaleInodeTables, OldInodesAreNotNodes) {
  const std::string name = GetParam();
  if (!HaveFixture(name + ".img")) GTEST_SKIP() << "fixture not built";
  const auto facts = ReadFacts(name + ".facts");
  ASSERT_EQ(Fact(facts, "uninit_groups"), 3u);
  auto volume = OpenImage(name + ".img");
  ASSERT_NE(volume, nullptr);
  const std::uint32_t perGroup = volume->fileSystem().inodesPerGroup();
  ASSERT_EQ(perGroup, Fact(facts, "inodes_per_group"));
  const std::uint32_t used = perGroup - static_cast<std::uint32_t>(Fact(facts, "group0_unused"));
  EXPECT_EQ(volume->InodeSlotsInUse(0), used);
  for (std::uint32_t g = 1; g < 4; ++g) EXPECT_EQ(volume->InodeSlotsInUse(g), 0u) << g;
  // The stale records are there: valid-looking regular files of the old
  // file system, in group 0 past the used slots and in every uninit group.
  for (std::uint32_t number : {used + 5, perGroup + 1, 2 * perGroup + 10, 3 * perGroup + 1}) {
    const auto raw = ReadRawInode(volume->fileSystem(), number);
    ASSERT_TRUE(raw) << number;
    EXPECT_EQ(ByteReader(*raw).Le16(0) & kModeTypeMask, kModeRegular) << number;
    EXPECT_EQ(volume->tree().inodes.Find(number), kNoSlot) << number;
  }
  for (std::uint32_t key : volume->tree().inodes.keys()) {
    if (key == 0 || key == 3 || key == 4) continue;  // scan roots
    EXPECT_LE(key, used) << "a node for a slot never used";
  }
  const auto ours = testing::ListTree(*volume);
  const auto fls = testing::ListWithFls(FixturePath(name + ".img"), 0);
  EXPECT_EQ(ours.size(), fls.size());
  for (const auto& [path, entry] : fls) EXPECT_TRUE(ours.count(path)) << path;
}

INSTANTIATE_TEST_SUITE_P(Checksums, StaleInodeTables, ::testing::Values("honest-stale-csum", "honest-stale-gdt"));

// --- unreadable superblock and descriptors -------------------------------

// Without its whole superblock a volume does not open, rather than open
// from a half-read one.
TEST(UnreadableMetadata, SuperblockFailsTheOpen) {
  if (!HaveFixture("placement-classic3.img")) GTEST_SKIP() << "fixture not built";
  ASSERT_NE(OpenImage("placement-classic3.img"), nullptr);
  EXPECT_EQ(OpenImage("placement-classic3.img", {3}), nullptr);
}

// A lost block of the classic descriptor table (three blocks, 16 groups
// each) loses only its groups' inodes and says so; the groups of the other
// blocks are all there.
TEST(UnreadableMetadata, DescriptorBlockIsCountedAndTheRestRead) {
  if (!HaveFixture("placement-classic3.img")) GTEST_SKIP() << "fixture not built";
  auto sound = OpenImage("placement-classic3.img");
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->tree().treeUnreadableBlocks, 0u);
  auto volume = OpenImage("placement-classic3.img", {3 * 2 + 1});  // the table's second block
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->tree().treeUnreadableBlocks, 1u);
  EXPECT_LT(volume->tree().inodes.keyedSlots().size(), sound->tree().inodes.keyedSlots().size());
  for (std::uint32_t slot : sound->tree().inodes.keyedSlots()) {
    const std::uint32_t inode = sound->tree().inodes.At(slot).inodeNumber;
    const std::uint64_t group = (inode - 1) / sound->fileSystem().inodesPerGroup();
    if (group < 16 || group >= 32) {
      EXPECT_NE(volume->tree().inodes.Find(inode), kNoSlot) << "inode " << inode;
    }
  }
}

// A device whose reads stop short: at a block (1 KiB here) each block is
// read again on its own and the tree is whole; at a sector the superblock
// cannot be read whole and the volume does not open, rather than open empty.
TEST(UnreadableMetadata, ShortReadsReadWholeOrFailTheOpen) {
  if (!HaveFixture("placement-classic3.img")) GTEST_SKIP() << "fixture not built";
  auto sound = OpenImage("placement-classic3.img");
  ASSERT_NE(sound, nullptr);
  for (const std::size_t cap : {1024u, 512u}) {
    auto volume = std::make_unique<ExtVolume>();
    testing::FaultPlan plan;
    plan.maxBytesPerRead = cap;
    volume->ConfigureForDevice(
        std::make_unique<testing::FaultInjectingDevice>(
            OpenPosixDevice(FixturePath("placement-classic3.img"), DeviceAccess::kReadOnly), plan),
        0);
    const bool built = volume->BuildTree();
    if (cap == 512) {
      EXPECT_FALSE(built);
      continue;
    }
    ASSERT_TRUE(built);
    EXPECT_EQ(volume->tree().treeUnreadableBlocks, 0u);
    EXPECT_EQ(volume->tree().inodes.keyedSlots().size(), sound->tree().inodes.keyedSlots().size());
  }
}

// Free-space extraction without one descriptor block misses its groups'
// free blocks and must not report success.
TEST(UnreadableMetadata, FreeSpaceWithoutADescriptorBlockIsIncomplete) {
  if (!HaveFixture("placement-classic3.img")) GTEST_SKIP() << "fixture not built";
  testing::ScopedFaultyPaths faulty({{FixturePath("placement-classic3.img"), testing::FaultPlan{{3 * 2 + 1}}}});
  PartitionRecord record;
  record.diskPath = FixturePath("placement-classic3.img");
  record.fsName = "EXT4";
  ExtVolume volume;
  testing::TempDir out;
  const FreeSpaceResult result =
      ExtractFreeSpace(volume, record, (out / "free.bin").string(), {}, FreeSpaceLayout::kPacked);
  EXPECT_TRUE(result.extracted);
  EXPECT_FALSE(result.complete());
}

// --- unreadable blocks during the tree build ------------------------------

struct BuildFault {
  const char* what;
  const char* image;
  // Where the bad block lies, found on the sound volume.
  std::function<std::uint64_t(ExtVolume&)> block;
  const char* incompletePath;  // the folder or file marked incomplete ("" the root)
  const char* lostPath;        // an entry that is lost with the block ("" none)
  const char* keptPath;        // an entry that stays
};

std::uint64_t InodeBlock(ExtVolume& volume, const std::string& path) {
  const auto where = volume.LocateInode(InodeNumber(volume.tree().inodes.At(SlotAt(volume, path)).inodeNumber));
  return where->tableBlock.value() + where->byteOffset / volume.fileSystem().blockSize();
}

std::uint64_t FirstDataBlock(ExtVolume& volume, const std::string& path) {
  const FileNode& node = path.empty() ? volume.tree().inodes.At(volume.tree().inodes.Find(2))
                                      : volume.tree().inodes.At(SlotAt(volume, path));
  if (node.usesExtents) return volume.tree().inodes.Extents(node).front().start;
  return volume.tree().inodes.BlockPointers(node)[0];
}

std::uint64_t ExtentTreeBlock(ExtVolume& volume, const std::string& path) {
  const auto raw = ReadRawInode(volume.fileSystem(), volume.tree().inodes.At(SlotAt(volume, path)).inodeNumber);
  const ByteReader inode(*raw);
  return inode.Le32(0x28 + 12 + 4);  // the first index entry's child (ei_leaf_lo)
}

void PrintTo(const BuildFault& c, std::ostream* out) { *out << c.what << " on " << c.image; }

class UnreadableDuringBuild : public ::testing::TestWithParam<BuildFault> {};

TEST_P(UnreadableDuringBuild, IsCountedMarkedAndReportedOnce) {
  const BuildFault& c = GetParam();
  if (!HaveFixture(c.image)) GTEST_SKIP() << "fixture not built";
  auto sound = OpenImage(c.image);
  ASSERT_NE(sound, nullptr);
  if (*c.lostPath) {
    ASSERT_NE(SlotAt(*sound, c.lostPath), kNoSlot) << c.what;
  }
  const std::uint64_t block = c.block(*sound);

  testing::RecordingNotifier notifier;
  testing::ScopedFaultyPaths faulty({{FixturePath(c.image), testing::FaultPlan{SectorsOfBlock(*sound, block)}}});
  ExtVolume volume;
  PartitionRecord record;
  record.diskPath = FixturePath(c.image);
  record.fsName = "EXT4";
  ASSERT_TRUE(OpenPartitionVolume(volume, record)) << c.what;
  EXPECT_EQ(volume.tree().treeUnreadableBlocks, 1u) << c.what;
  ASSERT_EQ(notifier.messages.size(), 1u) << c.what;
  EXPECT_EQ(notifier.messages[0].caption, "error");
  EXPECT_EQ(notifier.messages[0].text, TreeReadFailureText(1));

  const std::uint32_t marked =
      std::string(c.incompletePath).empty() ? volume.tree().inodes.Find(2) : SlotAt(volume, c.incompletePath);
  ASSERT_NE(marked, kNoSlot) << c.what;
  EXPECT_EQ(volume.tree().inodes.At(marked).incomplete, 1) << c.what;
  if (*c.lostPath) {
    EXPECT_EQ(SlotAt(volume, c.lostPath), kNoSlot) << c.what;
  }
  if (*c.keptPath) {
    EXPECT_NE(SlotAt(volume, c.keptPath), kNoSlot) << c.what;
  }
  // Only the affected nodes say so.
  std::size_t incomplete = 0;
  for (std::uint32_t slot : volume.tree().inodes.keyedSlots()) incomplete += volume.tree().inodes.At(slot).incomplete;
  EXPECT_EQ(incomplete, 1u) << c.what;
  // The statistics text of the subtree says how many blocks were lost.
  const FileNode& root = volume.tree().inodes.At(volume.tree().inodes.Find(2));
  const SubtreeStats stats = volume.SubtreeTotals(kOriginFileSystem, root.inodeNumber, "RootDir");
  EXPECT_EQ(stats.incomplete, 1u);
  EXPECT_EQ(stats.unreadableBlocks, volume.treeUnreadableBlocks());
  EXPECT_NE(StatisticsText(stats.bytes, stats.dirs, stats.files, stats.unreadableBlocks).find("1个块无法读取"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnreadableDuringBuild,
    ::testing::Values(
        // One inode-table block (inodes 13-16, all in big/): only the
        // inodes it holds are lost, the next ones of the group stay; the
        // folder naming them is marked.
        BuildFault{"inode table block", "ext2-1k.img", [](ExtVolume& v) { return InodeBlock(v, "big/pieces.bin"); },
                   "big", "big/pieces.bin", "big/triple.bin"},
        BuildFault{"directory block", "ext2-1k.img", [](ExtVolume& v) { return FirstDataBlock(v, "docs/letters"); },
                   "docs/letters", "docs/letters/letter1.txt", "docs/numbers.txt"},
        BuildFault{"root directory block", "ext2-1k.img", [](ExtVolume& v) { return FirstDataBlock(v, ""); }, "",
                   "readme.txt", ""},
        BuildFault{"extent tree block", "ext4.img", [](ExtVolume& v) { return ExtentTreeBlock(v, "big/pieces.bin"); },
                   "big/pieces.bin", "", "big/three-mib.bin"}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// A logical volume whose second physical volume is not loaded: what lies
// on the first is listed, and the build says it could not read the rest.
TEST(UnreadableDuringBuild, LogicalVolumeWithAMissingPhysicalVolume) {
  if (!HaveFixture("ext2-1k.img")) GTEST_SKIP();
  SourceLists lists;
  testing::RecordingNotifier notifier;
  LvmPhysicalVolume pv;
  pv.devicePath = FixturePath("ext2-1k.img");
  pv.deviceName = "ext2-1k.img";
  pv.pvUuid = "PvOne";
  pv.extentSize = 8192;
  lists.physicalVolumes.push_back(pv);
  LvmLogicalVolume lv;
  lv.name = "lvroot";
  lv.sizeSectors = 32ull * 8192;
  lv.segments = {testing::MakeSegment(0, 16, "PvOne", 0), testing::MakeSegment(16, 16, "PvMissing", 0)};
  ExtVolume volume;
  ASSERT_TRUE(OpenLogicalVolumeVolume(volume, lists, lv));
  ASSERT_EQ(volume.tree().roots.size(), 1u);
  EXPECT_GT(volume.tree().treeUnreadableBlocks, 0u);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].caption, "error");
  EXPECT_EQ(notifier.messages[0].text, TreeReadFailureText(volume.tree().treeUnreadableBlocks));
  EXPECT_NE(SlotAt(volume, "readme.txt"), kNoSlot);
}

// --- unreadable blocks during an export -----------------------------------

class RecordingListener final : public ExportListener {
 public:
  void FileWritten(std::string_view path, std::uint64_t) override { written.emplace_back(path); }
  void WriteFailed(std::string_view path, std::string_view reason) override {
    failed.emplace_back(std::string(path) + ": " + std::string(reason));
  }
  void WrittenIncomplete(std::string_view path, std::uint64_t, std::string_view reason) override {
    incomplete.emplace_back(std::string(path) + ": " + std::string(reason));
  }
  std::vector<std::string> written, failed, incomplete;
};

struct ExportFault {
  const char* what;
  const char* image;
  const char* path;
  std::function<std::uint64_t(ExtVolume&)> block;  // found on the sound volume
  const char* reason;                              // of the file's row
  std::uint64_t zeroFrom, zeroTo;                  // byte range left as zeros (in blocks)
};

void PrintTo(const ExportFault& c, std::ostream* out) { *out << c.what << " in " << c.image << ":" << c.path; }

class UnreadableDuringExport : public ::testing::TestWithParam<ExportFault> {};

// What cannot be read is left as zeros, the row says so, the file counts
// as failed (not as written), and every other byte is the file's (icat).
TEST_P(UnreadableDuringExport, LeftAsZerosAndCountedAsFailed) {
  const ExportFault& c = GetParam();
  if (!HaveFixture(c.image)) GTEST_SKIP() << "fixture not built";
  auto sound = OpenImage(c.image);
  ASSERT_NE(sound, nullptr);
  ASSERT_NE(SlotAt(*sound, c.path), kNoSlot) << c.what;
  auto volume = OpenImage(c.image, SectorsOfBlock(*sound, c.block(*sound)));
  ASSERT_NE(volume, nullptr);
  const std::uint32_t slot = SlotAt(*volume, c.path);
  ASSERT_NE(slot, kNoSlot) << c.what;
  const FileNode& node = volume->tree().inodes.At(slot);

  testing::TempDir out;
  auto folder = ExportFolder::Open(out.path().string());
  ASSERT_TRUE(folder);
  RecordingListener listener;
  Exporter exporter(*volume, &listener);
  EXPECT_FALSE(exporter.ExportEntry(slot, *folder)) << c.what;
  EXPECT_EQ(exporter.totals().files, 0u) << c.what;
  EXPECT_EQ(exporter.totals().failed, 1u) << c.what;
  EXPECT_EQ(exporter.totals().incomplete, 1u) << c.what;
  EXPECT_EQ(exporter.totals().unreadableBlocks, 1u) << c.what;
  EXPECT_EQ(volume->fileSystem().unreadableBlocks, 1u) << c.what;
  EXPECT_TRUE(listener.written.empty()) << c.what;
  const std::string name(volume->tree().inodes.Name(node));
  ASSERT_EQ(listener.incomplete.size(), 1u) << c.what;
  EXPECT_EQ(listener.incomplete[0], name + ": " + c.reason) << c.what;

  std::string expected;
  ASSERT_EQ(testing::RunCommand("icat '" + FixturePath(c.image) + "' " + std::to_string(node.inodeNumber), &expected), 0);
  const std::size_t bs = volume->fileSystem().blockSize();
  const std::size_t zeroTo = std::min<std::size_t>(expected.size(), c.zeroTo * bs);
  std::fill(expected.begin() + static_cast<std::ptrdiff_t>(c.zeroFrom * bs),
            expected.begin() + static_cast<std::ptrdiff_t>(zeroTo), '\0');
  const auto written = testing::ReadWholeFile((out / name).string());
  ASSERT_EQ(written.size(), expected.size()) << c.what;
  EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin())) << c.what;

  testing::RecordingNotifier notifier;
  EXPECT_TRUE(exporter.NotifyReadFailures());
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].caption, "error");
  EXPECT_EQ(notifier.messages[0].text, ExportReadFailureText(1, 1));
}

// Behind a page cache that fails the whole 16 KiB folio of a bad sector,
// the export's block-by-block retry of the failed run reads past the
// cache: only the block that holds the bad sector is lost, not its
// neighbours in the folio.
TEST(ExportBehindAPageCache, ACachedFolioAroundABadBlockCostsOnlyThatBlock) {
  if (!HaveFixture("ext4.img")) GTEST_SKIP() << "fixture not built";
  auto sound = OpenImage("ext4.img");
  ASSERT_NE(sound, nullptr);
  const std::string path = "big/three-mib.bin";
  ASSERT_NE(SlotAt(*sound, path), kNoSlot);
  const std::uint64_t bs = sound->fileSystem().blockSize();
  // A block in the middle of a folio of blocks that all belong to the file.
  const std::uint64_t block = (FirstDataBlock(*sound, path) * bs / 16384 + 2) * 16384 / bs + 1;
  testing::FolioFaultPlan plan;
  plan.badSectors = SectorsOfBlock(*sound, block);

  auto volume = std::make_unique<ExtVolume>();
  volume->ConfigureForDevice(std::make_unique<testing::FolioFaultDevice>(
                                 OpenPosixDevice(FixturePath("ext4.img"), DeviceAccess::kReadOnly), plan),
                             0);
  ASSERT_TRUE(volume->BuildTree());
  const std::uint32_t slot = SlotAt(*volume, path);
  ASSERT_NE(slot, kNoSlot);
  const FileNode& node = volume->tree().inodes.At(slot);
  testing::TempDir out;
  auto folder = ExportFolder::Open(out.path().string());
  ASSERT_TRUE(folder);
  RecordingListener listener;
  Exporter exporter(*volume, &listener);
  EXPECT_FALSE(exporter.ExportEntry(slot, *folder));
  EXPECT_EQ(exporter.totals().unreadableBlocks, 1u);

  std::string expected;
  ASSERT_EQ(testing::RunCommand("icat '" + FixturePath("ext4.img") + "' " + std::to_string(node.inodeNumber), &expected),
            0);
  const std::uint64_t lostAt = (block - FirstDataBlock(*sound, path)) * bs;  // the file's blocks lie in one run
  ASSERT_LE(lostAt + bs, expected.size());
  std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(lostAt), bs, '\0');
  const auto written = testing::ReadWholeFile((out / std::string(volume->tree().inodes.Name(node))).string());
  ASSERT_EQ(written.size(), expected.size());
  EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
}

constexpr std::uint64_t kToTheEnd = UINT64_MAX / (1u << 20);

INSTANTIATE_TEST_SUITE_P(
    Faults, UnreadableDuringExport,
    ::testing::Values(
        // The file's third block.
        ExportFault{"data block", "ext4.img", "big/three-mib.bin",
                    [](ExtVolume& v) { return FirstDataBlock(v, "big/three-mib.bin") + 2; },
                    "1 block could not be read (left as zeros)", 2, 3},
        // The single indirect block: the blocks from the 13th on are lost.
        ExportFault{"indirect block", "ext2-1k.img", "big/single-indirect.bin",
                    [](ExtVolume& v) {
                      return v.tree().inodes.BlockPointers(
                          v.tree().inodes.At(SlotAt(v, "big/single-indirect.bin")))[12];
                    },
                    "part of its block map could not be read (the data it maps left as zeros)", 12, kToTheEnd},
        // The extent tree block, read again by the export and failing
        // again: nothing of the file is mapped.
        ExportFault{"extent tree block", "ext4.img", "big/pieces.bin",
                    [](ExtVolume& v) { return ExtentTreeBlock(v, "big/pieces.bin"); },
                    "part of its block map could not be read (the data it maps left as zeros)", 0, kToTheEnd}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

}  // namespace
}  // namespace ferrox
