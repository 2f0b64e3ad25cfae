// File systems whose group metadata lies where the variant name does not
// tell (flex_bg without a journal, META_BG, one group, 8 and 16 KiB
// blocks), made by mke2fs from a known tree: the whole tree is read,
// exported and its free space extracted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "extfs/export_writer.h"
#include "extfs/free_space.h"
#include "extfs/volume_open.h"
#include "tests/extfs/export_test_support.h"
#include "tests/extfs/ext_test_support.h"
#include "storage/source_lists.h"
#include "volumes/lvm/lvm_label.h"
#include "volumes/fs_probes.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;

// Loads a fixture image that is one physical volume, as the partition walk
// does for a whole source.
bool LoadPhysicalVolume(SourceLists& lists, const std::string& name) {
  const std::string path = FixturePath(name);
  auto device = OpenDevice(path);
  if (!device) return false;
  LvmPhysicalVolume record;
  record.devicePath = path;
  record.deviceName = path;
  record.sizeBytes = device->Size();
  if (ProbeLvmLabel(*device, record, 0) == kLvmNoLabel) return false;
  lists.physicalVolumes.push_back(std::move(record));
  return true;
}

const LvmLogicalVolume* FindLogicalVolume(const SourceLists& lists, const std::string& name) {
  for (const auto& physical : lists.physicalVolumes) {
    for (const auto& logical : physical.logicalVolumes) {
      if (logical.name == name) return &logical;
    }
  }
  return nullptr;
}

// The regular files below `dir` (lost+found left out) by relative path.
std::map<std::string, std::filesystem::path> FilesBelow(const std::filesystem::path& dir) {
  std::map<std::string, std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string relative = std::filesystem::relative(entry.path(), dir).string();
    if (relative.rfind("lost+found", 0) == 0 || !entry.is_regular_file()) continue;
    files[relative] = entry.path();
  }
  return files;
}

// The first file in which two trees differ by presence or bytes, "" when
// they hold the same files with the same bytes.
std::string FirstDifference(const std::filesystem::path& ours, const std::filesystem::path& expected) {
  const auto a = FilesBelow(ours);
  const auto b = FilesBelow(expected);
  for (const auto& [path, file] : b) {
    if (!a.count(path)) return "missing " + path;
  }
  for (const auto& [path, file] : a) {
    const auto other = b.find(path);
    if (other == b.end()) return "extra " + path;
    if (testing::ReadWholeFile(file.string()) != testing::ReadWholeFile(other->second.string())) return "bytes of " + path;
  }
  return "";
}

// What dumpe2fs says of a file system.
struct DumpFacts {
  std::uint64_t groups = 0;
  std::uint64_t freeBlocks = 0;
  std::uint64_t blockSize = 0;
  std::uint64_t descriptorSize = 32;
  std::vector<std::uint64_t> groupsWithInodes;
};

DumpFacts Dump(const std::string& image) {
  DumpFacts facts;
  std::string text;
  testing::RunCommand("dumpe2fs '" + image + "' 2>/dev/null", &text);
  std::istringstream lines(text);
  std::string line;
  std::uint64_t inodesPerGroup = 0;
  std::int64_t group = -1;
  const std::regex header(R"(^Group ([0-9]+): )");
  const std::regex freeInodes(R"(([0-9]+) free inodes)");
  const std::regex field(R"(^([A-Za-z ]+):\s+([0-9]+)$)");
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, header)) {
      group = std::stoll(match[1]);
      facts.groups = static_cast<std::uint64_t>(group) + 1;
    } else if (group >= 0 && std::regex_search(line, match, freeInodes)) {
      if (std::stoull(match[1]) < inodesPerGroup) facts.groupsWithInodes.push_back(static_cast<std::uint64_t>(group));
    } else if (group < 0 && std::regex_search(line, match, field)) {
      const std::string name = match[1];
      const std::uint64_t value = std::stoull(match[2]);
      if (name == "Inodes per group") inodesPerGroup = value;
      if (name == "Free blocks") facts.freeBlocks = value;
      if (name == "Block size") facts.blockSize = value;
      if (name == "Group descriptor size") facts.descriptorSize = value;
    }
  }
  return facts;
}

struct PlacementCase {
  const char* name;        // fixture NAME.img with NAME.list and NAME.tree
  const char* variant;     // the name the probe gives
  std::uint64_t groups;    // block groups
  // Inodes must lie in a group at least this far: past the first
  // meta-group, or in several groups.
  std::uint64_t lastGroupWithInodes;
  bool flsReadsIt;         // the Sleuth Kit does not follow META_BG
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.name; }

const PlacementCase kCases[] = {
    {"placement-flex", "EXT2", 5, 2, true},
    {"placement-onegroup4k", "EXT4", 1, 0, true},
    {"placement-onegroup1k", "EXT2", 1, 0, true},
    {"placement-classic3", "EXT4", 48, 32, true},
    {"placement-metabg", "EXT2", 48, 32, false},
    {"placement-metabg64", "EXT2", 48, 16, false},
    {"placement-8k", "EXT4", 4, 2, true},
    {"placement-16k", "EXT4", 4, 2, true},
    {"placement-8k-one", "EXT4", 1, 0, true},
    {"placement-16k-one", "EXT4", 1, 0, true},
};

class Placement : public ::testing::TestWithParam<PlacementCase> {
 protected:
  void SetUp() override {
    const PlacementCase& c = GetParam();
    image = FixturePath(std::string(c.name) + ".img");
    if (!HaveFixture(std::string(c.name) + ".img")) GTEST_SKIP() << c.name << " not built";
    tree = FixturePath("placement-tree-" + testing::ReadText(FixturePath(std::string(c.name) + ".tree")));
    tree.erase(tree.find_last_not_of('\n') + 1);
  }
  std::string image;
  std::string tree;
};

// The layout is what the case claims, and the probe names it as the
// variant rule does (an ext4 without a journal stays "EXT2").
TEST_P(Placement, FixtureHasTheLayout) {
  const PlacementCase& c = GetParam();
  const DumpFacts facts = Dump(image);
  EXPECT_EQ(facts.groups, c.groups);
  ASSERT_FALSE(facts.groupsWithInodes.empty());
  EXPECT_GE(facts.groupsWithInodes.back(), c.lastGroupWithInodes);
  if (c.groups > 1) {
    EXPECT_GE(facts.groupsWithInodes.size(), 3u);
  }
  if (!c.flsReadsIt) {
    // Past the groups whose descriptors fill the first descriptor block.
    EXPECT_GE(facts.groupsWithInodes.back(), facts.blockSize / facts.descriptorSize);
  }
  auto device = OpenDevice(image);
  ASSERT_TRUE(device);
  EXPECT_EQ(ProbeExtAt(*device, 2), c.variant);
}

// Every entry at every path (hard links under each name) with its kind
// and size, as the source tree has it and as fls lists it.
TEST_P(Placement, ListsEveryEntry) {
  const PlacementCase& c = GetParam();
  auto volume = testing::OpenFixtureVolume(std::string(c.name) + ".img", 0, c.variant);
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->fileSystem().groups.size(), c.groups);
  const testing::Listing listed = testing::ListTree(*volume);
  const testing::Listing source = testing::ReadSourceListing(FixturePath(std::string(c.name) + ".list"));
  ASSERT_EQ(listed.size(), source.size());
  for (const auto& [path, entry] : source) {
    const auto found = listed.find(path);
    ASSERT_NE(found, listed.end()) << path;
    EXPECT_EQ(found->second.kind, entry.kind) << path;
    EXPECT_EQ(found->second.size, entry.size) << path;
  }
  if (c.flsReadsIt) {
    const testing::Listing fls = testing::ListWithFls(image, 0);
    ASSERT_EQ(fls.size(), listed.size());
    for (const auto& [path, entry] : fls) {
      const auto found = listed.find(path);
      ASSERT_NE(found, listed.end()) << path;
      EXPECT_EQ(found->second.inode, entry.inode) << path;
    }
  }
}

// Every file comes out byte for byte, as the source tree holds it and as
// debugfs dumps it.
TEST_P(Placement, ExportsEveryFile) {
  const PlacementCase& c = GetParam();
  auto volume = testing::OpenFixtureVolume(std::string(c.name) + ".img", 0, c.variant);
  ASSERT_NE(volume, nullptr);
  testing::TempDir out;
  testing::RecordingListener listener;
  Exporter exporter(*volume, &listener);
  EXPECT_TRUE(exporter.ExportChildren(volume->tree().inodes.Find(2), testing::OpenFolder(out.path())));
  EXPECT_TRUE(listener.failed.empty());
  EXPECT_EQ(exporter.totals().failed, 0u);
  EXPECT_EQ(FirstDifference(out.path(), tree), "");
  testing::TempDir peer;
  ASSERT_EQ(testing::RunCommand("debugfs -R 'rdump / " + peer.path().string() + "' '" + image + "' >/dev/null 2>&1"), 0);
  EXPECT_EQ(FirstDifference(out.path(), peer.path()), "");
}

// Free-space extraction copies exactly the blocks dumpe2fs counts free.
TEST_P(Placement, FreeSpaceHasTheFreeBlockCount) {
  const PlacementCase& c = GetParam();
  PartitionRecord record;
  record.diskPath = image;
  record.fsName = c.variant;
  ExtVolume volume;
  testing::TempDir out;
  const FreeSpaceResult result =
      ExtractFreeSpace(volume, record, (out / "free.bin").string(), {}, FreeSpaceLayout::kPacked);
  EXPECT_TRUE(result.complete());
  const DumpFacts facts = Dump(image);
  EXPECT_EQ(result.blocksWritten, facts.freeBlocks);
  EXPECT_EQ(result.outputBytes, facts.freeBlocks * facts.blockSize);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Placement, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name + 10;  // after "placement-"
  for (char& ch : name) {
    if (ch == '-') ch = '_';
  }
  return name;
});

// The meta_bg rule puts each descriptor block where dumpe2fs finds it: in
// the first, second and last group of its meta-group, one block further
// where the group holds a superblock backup.
TEST(PlacementMetaBg, DescriptorBlocksWhereDumpe2fsFindsThem) {
  for (const char* name : {"placement-metabg.img", "placement-metabg64.img"}) {
    if (!HaveFixture(name)) GTEST_SKIP() << name << " not built";
    auto volume = testing::OpenFixtureVolume(name);
    ASSERT_NE(volume, nullptr);
    const GroupLayout& layout = volume->fileSystem().layout;
    ASSERT_TRUE(layout.metaBg);
    const std::uint64_t perBlock = layout.DescriptorsPerBlock();
    std::string text;
    testing::RunCommand("dumpe2fs '" + FixturePath(name) + "' 2>/dev/null", &text);
    const std::regex header(R"(^Group ([0-9]+): )");
    const std::regex descriptor(R"(Group descriptor at ([0-9]+))");
    std::istringstream lines(text);
    std::string line;
    std::uint64_t group = 0;
    int compared = 0;
    std::smatch match;
    while (std::getline(lines, line)) {
      if (std::regex_search(line, match, header)) group = std::stoull(match[1]);
      if (!std::regex_search(line, match, descriptor)) continue;
      const std::uint64_t index = group / perBlock;
      const std::uint64_t within = group % perBlock;
      const int copy = within == 0 ? 0 : within == 1 ? 1 : 2;
      EXPECT_EQ(layout.MetaDescriptorBlock(index, copy), std::stoull(match[1])) << name << " group " << group;
      ++compared;
    }
    EXPECT_GE(compared, 5) << name;
  }
}

// The flex layout with a journal, in a logical volume of two segments on
// two physical volumes: the tree is whole and every file exports.
TEST(PlacementLogicalVolume, TwoSegmentsReadWhole) {
  if (!HaveFixture("placement-lvm-a.img") || !HaveFixture("placement-lvm-b.img")) {
    GTEST_SKIP() << "no loop device to build the logical volume";
  }
  SourceLists lists;
  ASSERT_TRUE(LoadPhysicalVolume(lists, "placement-lvm-a.img"));
  ASSERT_TRUE(LoadPhysicalVolume(lists, "placement-lvm-b.img"));
  const LvmLogicalVolume* logical = FindLogicalVolume(lists, "lvflex");
  ASSERT_NE(logical, nullptr);
  ASSERT_EQ(logical->segments.size(), 2u);
  ExtVolume volume;
  ASSERT_TRUE(OpenLogicalVolumeVolume(volume, lists, *logical));
  EXPECT_EQ(volume.fileSystem().layout.flexBg, 1u);
  const testing::Listing listed = testing::ListTree(volume);
  const testing::Listing source = testing::ReadSourceListing(FixturePath("placement-lvm-fs.list"));
  ASSERT_EQ(listed.size(), source.size());
  for (const auto& [path, entry] : source) {
    const auto found = listed.find(path);
    ASSERT_NE(found, listed.end()) << path;
    EXPECT_EQ(found->second.size, entry.size) << path;
  }
  testing::TempDir out;
  Exporter exporter(volume);
  EXPECT_TRUE(exporter.ExportChildren(volume.tree().inodes.Find(2), testing::OpenFolder(out.path())));
  EXPECT_EQ(exporter.totals().failed, 0u);
  EXPECT_EQ(FirstDifference(out.path(), FixturePath("placement-tree-wide")), "");
}

}  // namespace
}  // namespace ferrox
