// Orphans: files deleted while still open, which the file system keeps
// whole (inode, map and blocks) until the last close, on the superblock's
// chain, in the orphan file, or (without a journal) on no list at all.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "extfs/export_writer.h"
#include "scans/block_usage.h"
#include "scans/deleted_inode_scan.h"
#include "scans/orphan_lists.h"
#include "scans/scan_roots.h"
#include "scans/scattered_file_scan.h"
#include "tests/scans/lost_file_test_support.h"

namespace ferrox::testing {
namespace {

// One file the orphan fixtures removed, as orphans-truth.txt gives it.
struct TruthRow {
  std::uint32_t inode = 0;
  std::string list;  // chain, file, unlisted, none
  std::uint64_t size = 0;
  std::string sha256;
  std::string name;
};

std::vector<TruthRow> Truth(const std::string& image) {
  std::vector<TruthRow> rows;
  std::ifstream in(FixturePath("orphans-truth.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    TruthRow row;
    if (fields >> name >> row.inode >> row.list >> row.size >> row.sha256 >> row.name && name == image) {
      rows.push_back(row);
    }
  }
  return rows;
}

std::uint32_t InodeNamed(const std::vector<TruthRow>& rows, const std::string& name) {
  for (const TruthRow& row : rows)
    if (row.name == name) return row.inode;
  return 0;
}

OrphanList ListNamed(const std::string& list) {
  if (list == "chain") return OrphanList::Chain;
  if (list == "file") return OrphanList::File;
  if (list == "unlisted") return OrphanList::Unlisted;
  return OrphanList::None;
}

// What e2fsck -fn says of the inodes the file system still holds for an
// orphan: the members of the chain it met ("Inode N was part of the
// orphaned inode list") and those with no link and no deletion time
// ("Deleted inode N has zero dtime": the end of the chain, the orphan
// file's entries, the unlisted).
std::set<std::uint32_t> E2fsckOrphans(const std::string& image) {
  std::set<std::uint32_t> inodes;
  std::istringstream lines(PeerOutput("e2fsck -fn '" + image + "' 2>&1"));
  std::string line;
  while (std::getline(lines, line)) {
    for (const std::string prefix : {"Deleted inode ", "Inode "}) {
      if (line.rfind(prefix, 0) != 0) continue;
      if (line.find("has zero dtime") == std::string::npos &&
          line.find("was part of the orphaned inode list") == std::string::npos) {
        continue;
      }
      inodes.insert(static_cast<std::uint32_t>(std::stoul(line.substr(prefix.size()))));
    }
  }
  return inodes;
}

// dumpe2fs -h's "First orphan inode", 0 when it names none.
std::uint32_t DumpFirstOrphan(const std::string& image) {
  const std::string header = PeerOutput("dumpe2fs -h '" + image + "' 2>/dev/null");
  const std::string key = "First orphan inode:";
  const auto at = header.find(key);
  return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(header.substr(at + key.size())));
}

std::unique_ptr<ExtVolume> OpenImage(const std::string& path) {
  auto volume = std::make_unique<ExtVolume>();
  PartitionRecord record;
  record.diskPath = path;
  if (!volume->ConfigureForPartition(record) || !volume->BuildTree()) return nullptr;
  return volume;
}

// inode -> slot of each find under InodeRoot.
std::map<std::uint32_t, std::uint32_t> Finds(const ExtVolume& volume) {
  std::map<std::uint32_t, std::uint32_t> finds;
  const std::uint32_t root = volume.tree().inodes.Find(kInodeRootKey);
  if (root == kNoSlot) return finds;
  for (const std::uint32_t slot : volume.tree().inodes.Children(root))
    finds[volume.tree().inodes.At(slot).inodeNumber] = slot;
  return finds;
}

class OrphanScan : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!HaveFixture(GetParam())) GTEST_SKIP() << GetParam() << " could not be built here (the kernel ones need root)";
    image_ = FixturePath(GetParam());
    truth_ = Truth(GetParam());
    ASSERT_FALSE(truth_.empty());
    volume_ = OpenImage(image_);
    ASSERT_NE(volume_, nullptr);
  }

  std::string image_;
  std::vector<TruthRow> truth_;
  std::unique_ptr<ExtVolume> volume_;
};

// Every file removed is a find. An orphan exports byte for byte as it was
// written, says which list held it, and counts none of its blocks as
// reused, though the bitmap marks every one of them in use (on its own
// account). A file removed with rm (blocks freed, its stale map kept)
// whose first block is in use again counts that block. A second run says
// the same.
TEST_P(OrphanScan, EveryOrphanIsFoundWholeWithItsListAndNoBlockReused) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    LostFileFindings findings;
    ASSERT_TRUE(ScanDeletedInodes(*volume_, &findings));
    const auto finds = Finds(*volume_);
    TempDir out;
    auto folder = ExportFolder::Open(out.path().string());
    ASSERT_TRUE(folder);
    Exporter exporter(*volume_);
    BlockUsage usage(*volume_);
    for (const TruthRow& row : truth_) {
      SCOPED_TRACE(row.name + " inode " + std::to_string(row.inode));
      ASSERT_TRUE(finds.count(row.inode));
      const FileNode& node = volume_->tree().inodes.At(finds.at(row.inode));
      EXPECT_EQ(node.kind, kKindDeletedFile);
      EXPECT_EQ(volume_->tree().inodes.Name(node), "$$" + std::to_string(row.inode));
      const DeletedFindFacts* facts = findings.DeletedFacts(row.inode);
      ASSERT_NE(facts, nullptr);
      EXPECT_EQ(facts->orphan, ListNamed(row.list));
      EXPECT_FALSE(facts->noData);
      const std::string name = "f" + std::to_string(row.inode);
      ASSERT_TRUE(exporter.WriteNodeFile(node, name, *folder));
      EXPECT_EQ(std::filesystem::file_size(out / name), row.size);
      EXPECT_EQ(Sha256Of((out / name).string()), row.sha256);
      const BlockReuse asFound = CountReusedBlocks(*volume_, node, usage);
      if (row.list == "none") {
        EXPECT_EQ(facts->blocksReused, 1u);
        EXPECT_EQ(CountReusedBlocks(*volume_, node, usage, OwnedBlocks()).inUse, 1u);
        continue;
      }
      EXPECT_GT(facts->dataBlocks, 0u);
      EXPECT_EQ(facts->blocksReused, 0u);
      // Counted without the find's own blocks every one would be reused.
      EXPECT_EQ(asFound.inUse, facts->dataBlocks);
      const BlockReuse owned = CountReusedBlocks(*volume_, node, usage, OwnedBlocks::MappedBy(*volume_, node));
      EXPECT_EQ(owned.inUse, 0u);
      EXPECT_EQ(owned.inUseOwned, facts->dataBlocks);
      // debugfs sees the inode as it was kept: no link left.
      EXPECT_NE(PeerOutput("debugfs -R 'stat <" + std::to_string(row.inode) + ">' '" + image_ + "' 2>/dev/null")
                    .find("Links: 0 "),
                std::string::npos);
    }
  }
}

// The finds that were orphans are the inodes e2fsck says the file system
// still holds with no link; the chain starts where dumpe2fs says and holds
// what was chained; the orphan file holds what was written into it.
TEST_P(OrphanScan, OrphansAreThoseThePeersName) {
  LostFileFindings findings;
  ScanDeletedInodes(*volume_, &findings);
  std::set<std::uint32_t> orphans;
  for (const auto& [inode, facts] : findings.deletedFinds)
    if (facts.orphan != OrphanList::None) orphans.insert(inode);
  EXPECT_EQ(orphans, E2fsckOrphans(image_));
  const OrphanLists lists = ReadOrphanLists(*volume_);
  std::set<std::uint32_t> chained, filed;
  for (const TruthRow& row : truth_) {
    if (row.list == "chain") chained.insert(row.inode);
    if (row.list == "file") filed.insert(row.inode);
  }
  EXPECT_EQ(std::set<std::uint32_t>(lists.chain.begin(), lists.chain.end()), chained);
  EXPECT_EQ(lists.chain.size(), chained.size());
  EXPECT_EQ(std::set<std::uint32_t>(lists.file.begin(), lists.file.end()), filed);
  EXPECT_EQ(DumpFirstOrphan(image_), lists.chain.empty() ? 0u : lists.chain.front());
}

// Once the deleted-inode scan has listed the orphans, the scattered scan
// that runs after it lists none of them again.
TEST_P(OrphanScan, ScatteredScanAfterItLeavesThemThere) {
  LostFileFindings findings;
  ScanDeletedInodes(*volume_, &findings);
  ScanScatteredFiles(*volume_, &findings);
  const std::uint32_t scattered = volume_->tree().inodes.Find(kScatteredRootKey);
  ASSERT_NE(scattered, kNoSlot);
  EXPECT_EQ(volume_->tree().roots.back(), scattered);
  const auto finds = Finds(*volume_);
  for (const TruthRow& row : truth_) {
    SCOPED_TRACE(row.inode);
    ASSERT_TRUE(finds.count(row.inode));
    EXPECT_EQ(volume_->tree().inodes.At(finds.at(row.inode)).origin, kOriginDeletedInode);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, OrphanScan,
                         ::testing::Values("orph-chain.img", "orph-file.img", "orph-ext2.img", "orph-kernel-ext2.img",
                                           "orph-kernel-ext3.img", "orph-kernel-ext4.img", "orph-kernel-of.img"),
                         [](const auto& info) { return CaseNameOf(info.param); });

// The chain is followed with a guard: a link back to a member met, one to
// a reserved inode or past the last, or a 0 ends it. Its members past the
// end are still finds (a member's i_dtime is its link, so it reads as
// deleted), and the one whose own link is 0 becomes an unlisted orphan.
TEST(OrphanChain, LinksThatLoopOrLeaveTheRangeEndTheChain) {
  if (!HaveFixture("orph-chain.img")) GTEST_SKIP() << "orph-chain.img could not be built here";
  const auto truth = Truth("orph-chain.img");
  // As made: s_last_orphan -> head -> middle -> end (i_dtime 0).
  const std::uint32_t head = InodeNamed(truth, "double.bin");
  const std::uint32_t middle = InodeNamed(truth, "single.bin");
  const std::uint32_t end = InodeNamed(truth, "small.txt");
  ASSERT_NE(head * middle * end, 0u);
  const auto dtime = [](std::uint32_t inode, std::uint32_t value) {
    return "sif <" + std::to_string(inode) + "> dtime " + std::to_string(value);
  };
  struct Case {
    std::string name;
    std::string command;
    std::vector<std::uint32_t> chain;
    std::map<std::uint32_t, OrphanList> kinds;
  };
  const auto C = OrphanList::Chain;
  const std::vector<Case> cases = {
      {"as made", "", {head, middle, end}, {{head, C}, {middle, C}, {end, C}}},
      {"the end links back to the head", dtime(end, head), {head, middle, end}, {{head, C}, {middle, C}, {end, C}}},
      {"the head links to itself",
       dtime(head, head),
       {head},
       {{head, C}, {middle, OrphanList::None}, {end, OrphanList::Unlisted}}},
      {"a link past the last inode",
       dtime(middle, 99999),
       {head, middle},
       {{head, C}, {middle, C}, {end, OrphanList::Unlisted}}},
      {"a link to a reserved inode",
       dtime(middle, 7),
       {head, middle},
       {{head, C}, {middle, C}, {end, OrphanList::Unlisted}}},
      {"no first orphan",
       "ssv last_orphan 0",
       {},
       {{head, OrphanList::None}, {middle, OrphanList::None}, {end, OrphanList::Unlisted}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const std::string copy = (work / "chain.img").string();
    ASSERT_EQ(RunCommand("cp '" + FixturePath("orph-chain.img") + "' '" + copy + "'"), 0);
    if (!c.command.empty()) {
      ASSERT_EQ(RunCommand("debugfs -w -R '" + c.command + "' '" + copy + "' >/dev/null 2>&1"), 0);
    }
    auto volume = OpenImage(copy);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(ReadOrphanLists(*volume).chain, c.chain);
    LostFileFindings findings;
    ScanDeletedInodes(*volume, &findings);
    for (const auto& [inode, kind] : c.kinds) {
      SCOPED_TRACE(inode);
      const DeletedFindFacts* facts = findings.DeletedFacts(inode);
      ASSERT_NE(facts, nullptr);
      EXPECT_EQ(facts->orphan, kind);
    }
  }
}

// Only blocks whose tail carries the orphan-block magic are read, entries
// past the last inode are passed over, and without COMPAT_ORPHAN_FILE the
// file is not read at all; an orphan no list names is still found, as
// unlisted.
TEST(OrphanFile, BlocksWithoutTheMagicAndEntriesOutOfRangeAreSkipped) {
  if (!HaveFixture("orph-file.img")) GTEST_SKIP() << "orph-file.img could not be built here";
  const auto truth = Truth("orph-file.img");
  const std::uint32_t first = InodeNamed(truth, "single.bin");   // entry 0 of block 0
  const std::uint32_t second = InodeNamed(truth, "sparse.bin");  // entry 5 of block 1
  ASSERT_NE(first * second, 0u);
  const std::string orphanFile = "<12>";
  ASSERT_NE(
      PeerOutput("dumpe2fs -h '" + FixturePath("orph-file.img") + "' 2>/dev/null").find("Orphan file inode:        12"),
      std::string::npos);
  struct Case {
    std::string name;
    std::string command;
    std::vector<std::uint32_t> file;
    OrphanList firstKind;
    OrphanList secondKind;
  };
  const auto F = OrphanList::File;
  const auto U = OrphanList::Unlisted;
  const std::vector<Case> cases = {
      {"as made", "", {first, second}, F, F},
      {"block 1 without its magic", "zap_block -f " + orphanFile + " -o 1016 -l 4 -p 0 1", {first}, F, U},
      {"an entry past the last inode", "zap_block -f " + orphanFile + " -o 8 -l 1 -p 200 0", {first, second}, F, F},
      {"no orphan file feature", "feature -orphan_file", {}, U, U},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const std::string copy = (work / "file.img").string();
    ASSERT_EQ(RunCommand("cp '" + FixturePath("orph-file.img") + "' '" + copy + "'"), 0);
    if (!c.command.empty()) {
      ASSERT_EQ(RunCommand("debugfs -w -R '" + c.command + "' '" + copy + "' >/dev/null 2>&1"), 0);
    }
    auto volume = OpenImage(copy);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(ReadOrphanLists(*volume).file, c.file);
    LostFileFindings findings;
    ScanDeletedInodes(*volume, &findings);
    ASSERT_NE(findings.DeletedFacts(first), nullptr);
    ASSERT_NE(findings.DeletedFacts(second), nullptr);
    EXPECT_EQ(findings.DeletedFacts(first)->orphan, c.firstKind);
    EXPECT_EQ(findings.DeletedFacts(second)->orphan, c.secondKind);
    EXPECT_EQ(findings.DeletedFacts(first)->blocksReused, 0u);
    EXPECT_EQ(findings.DeletedFacts(second)->blocksReused, 0u);
  }
}

// The owned blocks of a node are the data blocks its map names, and only
// those; an empty set owns nothing.
TEST(OwnedBlocksOfANode, AreTheDataBlocksOfItsMap) {
  if (!HaveFixture("orph-ext2.img")) GTEST_SKIP() << "orph-ext2.img could not be built here";
  auto volume = OpenFixtureVolume("orph-ext2.img");
  ASSERT_NE(volume, nullptr);
  const std::uint32_t inode = InodeNamed(Truth("orph-ext2.img"), "sparse.bin");
  const FileNode* node = volume->tree().inodes.FindNode(inode);
  ASSERT_NE(node, nullptr);
  const OwnedBlocks owned = OwnedBlocks::MappedBy(*volume, *node);
  // debugfs lists the data blocks as "(logical[-logical]):first[-last]",
  // the indirect blocks as "(IND):block".
  const std::string stat = PeerOutput("debugfs -R 'stat <" + std::to_string(inode) + ">' '" +
                                      FixturePath("orph-ext2.img") + "' 2>/dev/null");
  std::uint64_t data = 0;
  std::size_t at = 0;
  while ((at = stat.find('(', at)) != std::string::npos) {
    const std::size_t close = stat.find("):", at);
    ASSERT_NE(close, std::string::npos);
    const bool indirect = !std::isdigit(static_cast<unsigned char>(stat[at + 1]));
    std::size_t used = 0;
    const std::uint64_t firstBlock = std::stoull(stat.substr(close + 2), &used);
    std::uint64_t lastBlock = firstBlock;
    if (stat[close + 2 + used] == '-') lastBlock = std::stoull(stat.substr(close + 3 + used));
    for (std::uint64_t b = firstBlock; b <= lastBlock; ++b) EXPECT_EQ(owned.Contains(b), !indirect) << b;
    if (!indirect) data += lastBlock - firstBlock + 1;
    at = close + 2;
  }
  EXPECT_EQ(owned.count(), data);
  EXPECT_EQ(data, 21u);
  EXPECT_FALSE(OwnedBlocks().Contains(0));
  EXPECT_EQ(OwnedBlocks().count(), 0u);
}

}  // namespace
}  // namespace ferrox::testing
