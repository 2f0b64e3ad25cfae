#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extfs/export_writer.h"
#include "scans/deleted_inode_scan.h"
#include "scans/journal_scan.h"
#include "scans/scan_roots.h"
#include "tests/scans/lost_file_test_support.h"

namespace ferrox::testing {
namespace {

// name -> inode of the files the journal fixtures deleted kernel-style.
std::map<std::string, std::uint32_t> DeletedFiles(const std::string& image) {
  std::map<std::string, std::uint32_t> files;
  std::ifstream in(FixturePath("jnl-truth.txt"));
  std::string name, file;
  std::uint32_t inode = 0;
  std::uint64_t size = 0;
  while (in >> name >> file >> inode >> size)
    if (name == image) files[file] = inode;
  return files;
}

// Files whose map a kernel-style delete cleared: alone the deleted-inode
// scan can only say no data is left (or, where the delete left nothing the
// tree build decodes, does not list them); after a journal scan each takes
// the map and size of its newest copy there and exports as it was written.
// Running the scan again gives the same tree.
class DeletedScanWithJournal : public ::testing::TestWithParam<const char*> {};

TEST_P(DeletedScanWithJournal, ClearedMapsComeFromTheJournalsNewestCopies) {
  const std::string image = GetParam();
  if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here";
  auto volume = OpenFixtureVolume(image);
  ASSERT_NE(volume, nullptr);
  const auto files = DeletedFiles(image);
  ASSERT_FALSE(files.empty());
  // On ext3 the delete zeroed size and map: no node of the tree build.
  const bool blockMapped = image.rfind("jnl-ext3", 0) == 0;
  LostFileFindings alone;
  ScanDeletedInodes(*volume, &alone);
  const std::uint32_t aloneRoot = volume->tree().inodes.Find(kInodeRootKey);
  const std::size_t aloneCount = volume->tree().inodes.ChildCount(aloneRoot);
  JournalScanSummary summary;
  ASSERT_TRUE(ScanJournal(*volume, &summary));
  LostFileFindings findings;
  findings.journalFinds = summary.newestFindOf;
  ScanDeletedInodes(*volume, &findings);
  const std::uint32_t root = volume->tree().inodes.Find(kInodeRootKey);
  const auto listed = volume->tree().inodes.Children(root);
  TempDir out;
  auto folder = ExportFolder::Open(out.path().string());
  ASSERT_TRUE(folder);
  Exporter exporter(*volume);
  for (const std::string name : {"note.txt", "numbers.txt", "random.bin"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(files.count(name));
    const std::uint32_t inode = files.at(name);
    if (blockMapped) {
      EXPECT_EQ(alone.DeletedFacts(inode), nullptr);
    } else {
      ASSERT_NE(alone.DeletedFacts(inode), nullptr);
      EXPECT_TRUE(alone.DeletedFacts(inode)->noData);
    }
    const DeletedFindFacts* facts = findings.DeletedFacts(inode);
    ASSERT_NE(facts, nullptr);
    EXPECT_TRUE(facts->fromJournal);
    EXPECT_FALSE(facts->noData);
    const FileNode* node = volume->tree().inodes.FindNode(inode);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->origin, kOriginDeletedInode);
    EXPECT_EQ(node->parent, root);
    EXPECT_EQ(volume->tree().inodes.Name(*node), "$$" + std::to_string(inode));
    ASSERT_TRUE(exporter.WriteNodeFile(*node, name, *folder));
    EXPECT_EQ(Sha256Of((out / name).string()), Sha256Of(FixturePath("jnl-tree/docs/" + name)));
  }
  EXPECT_EQ(listed.size(), aloneCount + (blockMapped ? 3 : 0));
  // Again: the same finds, in the same order.
  LostFileFindings again;
  again.journalFinds = summary.newestFindOf;
  ScanDeletedInodes(*volume, &again);
  EXPECT_EQ(volume->tree().inodes.Children(volume->tree().inodes.Find(kInodeRootKey)), listed);
}

INSTANTIATE_TEST_SUITE_P(Images, DeletedScanWithJournal,
                         ::testing::Values("jnl-ext4-16.img", "jnl-ext3-4k.img", "jnl-ext3-1k.img"),
                         [](const auto& info) { return CaseNameOf(info.param); });

}  // namespace
}  // namespace ferrox::testing
