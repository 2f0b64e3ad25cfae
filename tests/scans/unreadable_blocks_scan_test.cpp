// The scans on a device whose chosen blocks cannot be read: what the other
// blocks hold is still found, and each scan counts what it could not read.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "extfs/ext_volume.h"
#include "scans/deleted_inode_scan.h"
#include "scans/journal_scan.h"
#include "scans/scan_roots.h"
#include "storage/device.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/fault_device.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;

// A fixture on a device that fails a sector inside each block of `badBlocks`.
std::unique_ptr<ExtVolume> OpenWithBadBlocks(const std::string& image, const std::set<std::uint64_t>& badBlocks,
                                             std::uint32_t blockSize) {
  std::set<std::uint64_t> sectors;
  for (const std::uint64_t block : badBlocks) sectors.insert(block * (blockSize / 512) + 1);
  auto device = OpenPosixDevice(FixturePath(image), DeviceAccess::kReadOnly);
  if (!device) return nullptr;
  auto volume = std::make_unique<ExtVolume>();
  volume->ConfigureForDevice(
      std::make_unique<testing::FaultInjectingDevice>(std::move(device), testing::FaultPlan{std::move(sectors)}), 0);
  if (!volume->BuildTree()) return nullptr;
  return volume;
}

// The journal scan's finds as (inode, size) with the transaction each was
// taken from.
std::map<std::pair<std::uint32_t, std::uint64_t>, std::uint32_t> FindsOf(const JournalScanSummary& summary,
                                                                         const ExtVolume& volume) {
  std::map<std::pair<std::uint32_t, std::uint64_t>, std::uint32_t> finds;
  for (const auto& [slot, facts] : summary.findFacts) {
    const FileNode& node = volume.tree().inodes.At(slot);
    finds[{node.inodeNumber, node.size}] = facts.sequence;
  }
  return finds;
}

struct LogFault {
  const char* image;
  std::set<std::uint32_t> badLogBlocks;  // journal block indices
  std::set<std::uint32_t> hitSequences;  // the transactions they belong to
  std::uint64_t unreadableBlocks;
  std::uint64_t transactionsSeen;  // those whose first descriptor could be read
};

class JournalLogFaults : public ::testing::TestWithParam<LogFault> {};

// Both fixtures log two transactions (debugfs logdump -O): descriptor 1 and
// commit 42 for the first; descriptor 43 and commit 49 (ext3, 1 KiB blocks,
// CRC32 commit checksum) or 46 (ext4, CSUM_V3 tags) for the second.
TEST_P(JournalLogFaults, OtherTransactionsStillGiveTheirFinds) {
  const LogFault& c = GetParam();
  if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " could not be built here";
  auto sound = testing::OpenFixtureVolume(c.image);
  ASSERT_TRUE(sound);
  JournalScanSummary clean;
  ASSERT_TRUE(ScanJournal(*sound, &clean));
  ASSERT_TRUE(clean.journalValid);
  EXPECT_EQ(clean.unreadableBlocks, 0u);
  EXPECT_EQ(JournalScanEndText(clean).find("could not be read"), std::string::npos);
  const auto cleanFinds = FindsOf(clean, *sound);
  ASSERT_FALSE(cleanFinds.empty());

  std::set<std::uint64_t> badBlocks;
  const auto& journalMap = sound->fileSystem().journalMap;
  for (const std::uint32_t position : c.badLogBlocks) {
    ASSERT_TRUE(journalMap.count(position)) << position;
    badBlocks.insert(journalMap.at(position));
  }
  auto faulty = OpenWithBadBlocks(c.image, badBlocks, sound->fileSystem().blockSize());
  ASSERT_TRUE(faulty);
  JournalScanSummary summary;
  ASSERT_TRUE(ScanJournal(*faulty, &summary));
  EXPECT_TRUE(summary.journalValid);
  EXPECT_EQ(summary.log.unreadableBlocks, c.unreadableBlocks);
  EXPECT_EQ(summary.unreadableBlocks, c.unreadableBlocks);
  EXPECT_EQ(summary.log.transactions, c.transactionsSeen);
  EXPECT_NE(JournalScanEndText(summary).find(std::to_string(c.unreadableBlocks) + " blocks could not be read"),
            std::string::npos)
      << JournalScanEndText(summary);
  // Every find of an untouched transaction is found as before, and
  // nothing that the sound image does not give.
  const auto finds = FindsOf(summary, *faulty);
  for (const auto& [find, sequence] : cleanFinds) {
    if (c.hitSequences.count(sequence)) continue;
    EXPECT_TRUE(finds.count(find)) << "inode " << find.first << " of transaction " << sequence;
  }
  for (const auto& [find, sequence] : finds) {
    EXPECT_TRUE(cleanFinds.count(find)) << "inode " << find.first << " of transaction " << sequence;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, JournalLogFaults,
                         ::testing::Values(
                             // A copy and the commit of the first transaction: with no commit to
                             // vouch, its copies are not trusted; the walk goes on to the second.
                             // (The files' inodes are logged in the second.)
                             LogFault{"jnl-ext3-1k.img", {2, 42}, {1}, 2, 2},
                             // The first descriptor (its copies are stepped over) and its commit.
                             LogFault{"jnl-ext4-16.img", {1, 42}, {1}, 2, 1},
                             LogFault{"jnl-ext3-1k.img", {1, 42}, {1}, 2, 1},
                             // The second transaction's descriptor and commit: its copies are
                             // unknown, and nothing else is taken for them.
                             LogFault{"jnl-ext3-1k.img", {43, 49}, {2}, 2, 1},
                             LogFault{"jnl-ext4-16.img", {43, 46}, {2}, 2, 1}),
                         [](const auto& info) {
                           std::string name = testing::CaseNameOf(info.param.image);
                           for (const std::uint32_t b : info.param.badLogBlocks) name += "_" + std::to_string(b);
                           return name;
                         });

// Under CSUM_V3 each copy carries its own checksum: an unreadable commit
// leaves the copies of its transaction trusted.
TEST(JournalLogFaults, TagChecksumsVouchWithoutTheCommit) {
  const char* image = "jnl-ext4-16.img";
  if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here";
  auto sound = testing::OpenFixtureVolume(image);
  ASSERT_TRUE(sound);
  JournalScanSummary clean;
  ASSERT_TRUE(ScanJournal(*sound, &clean));
  auto faulty = OpenWithBadBlocks(image, {sound->fileSystem().journalMap.at(46)}, sound->fileSystem().blockSize());
  ASSERT_TRUE(faulty);
  JournalScanSummary summary;
  ASSERT_TRUE(ScanJournal(*faulty, &summary));
  EXPECT_EQ(summary.unreadableBlocks, 1u);
  EXPECT_EQ(FindsOf(summary, *faulty), FindsOf(clean, *sound));
}

TEST(JournalLogFaults, UnreadableSuperblockIsSaidAsSuch) {
  const char* image = "jnl-ext4-16.img";
  if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here";
  auto sound = testing::OpenFixtureVolume(image);
  ASSERT_TRUE(sound);
  ASSERT_TRUE(ScanJournal(*sound));
  auto faulty = OpenWithBadBlocks(image, {sound->fileSystem().journalMap.at(0)}, sound->fileSystem().blockSize());
  ASSERT_TRUE(faulty);
  JournalScanSummary summary;
  ASSERT_TRUE(ScanJournal(*faulty, &summary));
  EXPECT_FALSE(summary.journalValid);
  EXPECT_TRUE(summary.superblockUnreadable);
  EXPECT_EQ(summary.unreadableBlocks, 1u);
  EXPECT_EQ(summary.finds, 0u);
}

// A folder block of scans-ext2.img that the slack names come from: the
// scan counts it, and the finds it named lose their original path only.
TEST(DeletedScanFaults, UnreadableFolderBlockIsCounted) {
  const char* image = "scans-ext2.img";
  if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here";
  auto sound = testing::OpenFixtureVolume(image);
  ASSERT_TRUE(sound);
  LostFileFindings clean;
  ASSERT_TRUE(ScanDeletedInodes(*sound, &clean));
  EXPECT_EQ(clean.deletedUnreadable, 0u);
  // The folder holding the slack entry of the first find with a path.
  std::uint32_t folder = 0;
  std::uint32_t named = 0;
  for (const auto& [inode, facts] : clean.deletedFinds) {
    if (!facts.HasOriginalPath()) continue;
    for (auto [at, end] = clean.slackEntries.equal_range(inode); at != end; ++at) folder = at->second.parent;
    named = inode;
    break;
  }
  ASSERT_NE(folder, 0u);
  const FileNode* node = sound->tree().inodes.FindNode(folder);
  ASSERT_NE(node, nullptr);
  std::uint64_t block = 0;
  if (node->usesExtents) {
    block = sound->tree().inodes.Extents(*node).front().start;
  } else {
    block = sound->tree().inodes.BlockPointers(*node)[0];
  }
  ASSERT_NE(block, 0u);
  auto faulty = OpenWithBadBlocks(image, {block}, sound->fileSystem().blockSize());
  ASSERT_TRUE(faulty);
  LostFileFindings findings;
  ASSERT_TRUE(ScanDeletedInodes(*faulty, &findings));
  EXPECT_EQ(findings.deletedUnreadable, 1u);
  ASSERT_TRUE(findings.deletedFinds.count(named));
  EXPECT_FALSE(findings.deletedFinds.at(named).HasOriginalPath());
  // The finds themselves stay; only what the lost block said is gone.
  EXPECT_EQ(findings.deletedFinds.size(), clean.deletedFinds.size());
}

}  // namespace
}  // namespace ferrox
