#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extfs/export_writer.h"
#include "scans/deleted_inode_scan.h"
#include "scans/journal_scan.h"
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
// scan can only say no data is left; after a journal scan each takes the
// map and size of its newest copy there and exports as it was written.
TEST(DeletedScanWithJournal, ClearedMapsComeFromTheJournalsNewestCopies) {
  const std::string image = "jnl-ext4-16.img";
  if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here";
  auto volume = OpenFixtureVolume(image, 0, "EXT4");
  ASSERT_NE(volume, nullptr);
  const auto files = DeletedFiles(image);
  ASSERT_FALSE(files.empty());
  LostFileFindings alone;
  ScanDeletedInodes(*volume, &alone);
  JournalScanSummary summary;
  ASSERT_TRUE(ScanJournal(*volume, &summary));
  LostFileFindings findings;
  findings.journalFinds = summary.newestFindOf;
  ScanDeletedInodes(*volume, &findings);
  TempDir out;
  auto folder = ExportFolder::Open(out.path().string());
  ASSERT_TRUE(folder);
  Exporter exporter(*volume);
  for (const std::string name : {"note.txt", "numbers.txt", "random.bin"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(files.count(name));
    const std::uint32_t inode = files.at(name);
    ASSERT_NE(alone.DeletedFacts(inode), nullptr);
    EXPECT_TRUE(alone.DeletedFacts(inode)->noData);
    const DeletedFindFacts* facts = findings.DeletedFacts(inode);
    ASSERT_NE(facts, nullptr);
    EXPECT_TRUE(facts->fromJournal);
    EXPECT_FALSE(facts->noData);
    ASSERT_TRUE(exporter.WriteNodeFile(*volume->tree().inodes.FindNode(inode), name, *folder));
    EXPECT_EQ(Sha256Of((out / name).string()), Sha256Of(FixturePath("jnl-tree/docs/" + name)));
  }
}

}  // namespace
}  // namespace ferrox::testing
