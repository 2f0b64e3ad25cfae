#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "extfs/export_writer.h"
#include "scans/journal_scan.h"
#include "storage/progress_sink.h"
#include "tests/extfs/export_test_support.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;

struct DeletedFile {
  std::string name;
  std::uint32_t inode = 0;
  std::uint64_t size = 0;
};

// The kernel-made image has its own truth and tree (its builder runs
// beside the debugfs one).
bool KernelMade(const std::string& image) { return image == "jnl-kernel.img"; }
std::string TreeOf(const std::string& image) { return KernelMade(image) ? "jnl-kernel-tree" : "jnl-tree"; }

std::vector<DeletedFile> DeletedOn(const std::string& image) {
  std::vector<DeletedFile> files;
  std::ifstream in(FixturePath(KernelMade(image) ? "jnl-kernel-truth.txt" : "jnl-truth.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string img;
    DeletedFile file;
    fields >> img >> file.name >> file.inode >> file.size;
    if (img == image) files.push_back(file);
  }
  return files;
}

// "FS block B logged at journal block J" of `debugfs logdump -a -O`.
std::set<std::pair<std::uint64_t, std::uint32_t>> LoggedByDebugfs(const std::string& image) {
  std::set<std::pair<std::uint64_t, std::uint32_t>> logged;
  std::string output;
  testing::RunCommand("debugfs -R 'logdump -a -O' '" + FixturePath(image) + "' 2>/dev/null", &output);
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    unsigned long long block = 0;
    unsigned journal = 0;
    if (std::sscanf(line.c_str(), "  FS block %llu logged at journal block %u", &block, &journal) == 2) {
      logged.emplace(block, journal);
    }
  }
  return logged;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each file of `files` is a child of JournalRoot under its name and inode
// number, and exports byte-exact; its folder path is recovered.
void ExpectFilesBack(ExtVolume& volume, JournalScanSummary& summary, const std::vector<DeletedFile>& files,
                     const std::string& image) {
  testing::TempDir out;
  for (const DeletedFile& file : files) {
    const FileNode* node = volume.FindNode(kOriginJournal, file.inode, file.name);
    ASSERT_NE(node, nullptr) << image << " " << file.name;
    EXPECT_EQ(node->inodeNumber, file.inode);
    EXPECT_EQ(node->size, file.size) << file.name;
    EXPECT_EQ(node->origin, kOriginJournal);
    Exporter exporter(volume);
    ASSERT_TRUE(exporter.WriteNodeFile(*node, file.name, testing::OpenFolder(out.path())));
    const std::string expected = file.name == "link" ? std::string("note.txt")
                                                     : ReadAll(FixturePath(TreeOf(image) + "/docs/" + file.name));
    EXPECT_EQ(ReadAll((out / file.name).string()), expected) << image << " " << file.name;
    EXPECT_EQ(summary.originalPaths[volume.FindNodeSlot(kOriginJournal, file.inode, file.name)],
              "/docs/" + file.name);
  }
}

class JournalLayouts : public ::testing::TestWithParam<std::string> {};

// On every tag layout the copies are the ones debugfs lists, and each file
// whose inode copy is in the journal comes back byte-exact under its own
// name from the journal's copy of its folder.
TEST_P(JournalLayouts, FilesComeBackFromTheJournal) {
  const std::string image = GetParam();
  if (!HaveFixture(image)) {
    GTEST_SKIP() << image << " could not be built here" << (KernelMade(image) ? " (needs root, a loop device and mount)" : "");
  }
  auto volume = testing::OpenFixtureVolume(image);
  ASSERT_TRUE(volume);

  std::set<std::pair<std::uint64_t, std::uint32_t>> ours;
  for (const JournalCopy& copy : ReadJournalCopies(*volume)) ours.emplace(copy.fsBlock, copy.position);
  const auto theirs = LoggedByDebugfs(image);
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours, theirs);

  JournalScanSummary summary;
  ASSERT_TRUE(ScanJournal(*volume, &summary));
  EXPECT_TRUE(summary.journalValid);
  // Every transaction ends in its commit block, whose checksum (CRC32C,
  // or the CRC32 of the logged blocks under COMPAT_CHECKSUM) holds.
  EXPECT_EQ(summary.log.committed, summary.log.transactions);
  EXPECT_EQ(summary.log.droppedCopies, 0u);
  const std::uint32_t root = volume->tree().inodes.Find(3);
  ASSERT_NE(root, kNoSlot);
  EXPECT_EQ(volume->tree().inodes.Name(volume->tree().inodes.At(root)), "JournalRoot");
  EXPECT_NE(std::find(volume->tree().roots.begin(), volume->tree().roots.end(), root), volume->tree().roots.end());

  const auto files = DeletedOn(image);
  ASSERT_FALSE(files.empty());
  ExpectFilesBack(*volume, summary, files, image);
  // Nothing but the deleted files: the kept one and the folder still exist.
  EXPECT_EQ(volume->tree().inodes.ChildCount(root), files.size());
}

INSTANTIATE_TEST_SUITE_P(Images, JournalLayouts,
                         ::testing::Values("jnl-ext4-16.img", "jnl-ext4-14.img", "jnl-ext4-12.img", "jnl-ext4-10.img",
                                           "jnl-ext4-8.img", "jnl-ext3-4k.img", "jnl-ext3-1k.img", "jnl-inline.img",
                                           "jnl-kernel.img"),
                         [](const auto& info) { return testing::CaseNameOf(info.param); });

// A transaction that begins two blocks before the end of the log goes on
// at s_first: its copies are where debugfs wrote them before the move, and
// the files come back.
TEST(JournalScan, TransactionAcrossTheEndOfTheLog) {
  const std::string image = "jnl-wrap.img";
  if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here";
  auto volume = testing::OpenFixtureVolume(image);
  ASSERT_TRUE(volume);
  std::set<std::uint64_t> theirs;
  {
    std::ifstream in(FixturePath("jnl-wrap.img.logdump"));
    std::string line;
    while (std::getline(in, line)) {
      unsigned long long block = 0;
      unsigned journal = 0;
      if (std::sscanf(line.c_str(), "  FS block %llu logged at journal block %u", &block, &journal) == 2) {
        theirs.insert(block);
      }
    }
  }
  ASSERT_EQ(theirs.size(), 2u);
  std::set<std::uint64_t> ours;
  std::set<std::uint32_t> positions;
  for (const JournalCopy& copy : ReadJournalCopies(*volume)) {
    ours.insert(copy.fsBlock);
    positions.insert(copy.position);
  }
  EXPECT_EQ(ours, theirs);
  EXPECT_EQ(positions, (std::set<std::uint32_t>{1, 1023}));
  JournalScanSummary summary;
  ASSERT_TRUE(ScanJournal(*volume, &summary));
  EXPECT_EQ(summary.log.committed, 1u);
  ExpectFilesBack(*volume, summary, DeletedOn(image), image);
}

// A file rewritten at its size into new blocks comes back with its newer
// data, not with what now fills its old blocks; an inode reused by another
// file gives one find per size, each named by the entry of its own time.
TEST(JournalScan, RewrittenAndReusedInodes) {
  const std::string image = "jnl-cases.img";
  if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here";
  auto volume = testing::OpenFixtureVolume(image);
  ASSERT_TRUE(volume);
  JournalScanSummary summary;
  ASSERT_TRUE(ScanJournal(*volume, &summary));
  EXPECT_EQ(summary.log.transactions, 3u);
  std::ifstream in(FixturePath("jnl-cases-truth.txt"));
  std::string name, content;
  std::uint32_t inode = 0;
  std::uint64_t size = 0;
  testing::TempDir out;
  std::size_t expected = 0;
  while (in >> name >> inode >> size >> content) {
    ++expected;
    const FileNode* node = volume->FindNode(kOriginJournal, inode, name);
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(node->size, size) << name;
    Exporter exporter(*volume);
    ASSERT_TRUE(exporter.WriteNodeFile(*node, name, testing::OpenFolder(out.path())));
    EXPECT_EQ(ReadAll((out / name).string()), ReadAll(FixturePath(content))) << name;
    EXPECT_EQ(summary.originalPaths[volume->FindNodeSlot(kOriginJournal, inode, name)], "/work/" + name);
  }
  EXPECT_EQ(expected, 3u);
  EXPECT_EQ(volume->tree().inodes.ChildCount(volume->tree().inodes.Find(3)), expected);
  // Of inode R's two finds the newer (new2.txt) is the one a deleted-inode
  // list would take its map from.
  std::ifstream again(FixturePath("jnl-cases-truth.txt"));
  std::uint32_t reused = 0;
  while (again >> name >> inode >> size >> content) {
    if (name == "new2.txt") reused = inode;
  }
  ASSERT_EQ(summary.newestFindOf.count(reused), 1u);
  EXPECT_EQ(volume->tree().inodes.Name(volume->tree().inodes.At(summary.newestFindOf[reused])), "new2.txt");
}

class RecordingWindow final : public ProgressWindow {
 public:
  void Begin(std::uint64_t range, std::uint64_t) override { ranges.push_back(range); }
  void Step() override {}
  void SetPosition(std::uint64_t position) override {
    positions.push_back(position);
    if (sink != nullptr && stopAt != 0 && position >= stopAt) sink->RequestStop();
  }
  std::vector<std::uint64_t> ranges;
  std::vector<std::uint64_t> positions;
  ProgressSink* sink = nullptr;
  std::uint64_t stopAt = 0;
};

// The range is the journal's blocks and the position moves during the walk
// up to its end; a stop during the walk ends the scan with what it had.
TEST(JournalScan, ProgressMovesAndStopEndsTheWalk) {
  const std::string image = "jnl-ext4-16.img";
  if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here";
  auto volume = testing::OpenFixtureVolume(image);
  ASSERT_TRUE(volume);
  RecordingWindow window;
  ProgressSink sink(&window);
  volume->SetProgress(&sink);
  JournalScanSummary summary;
  ASSERT_TRUE(ScanJournal(*volume, &summary));
  ASSERT_FALSE(window.ranges.empty());
  EXPECT_EQ(window.ranges.back(), 1024u);
  ASSERT_GE(window.positions.size(), 3u);
  EXPECT_TRUE(std::is_sorted(window.positions.begin(), window.positions.end()));
  EXPECT_EQ(window.positions.back(), 1024u);
  EXPECT_FALSE(summary.stopped);

  window.positions.clear();
  window.sink = &sink;
  window.stopAt = 1;
  ASSERT_TRUE(ScanJournal(*volume, &summary));
  EXPECT_TRUE(summary.stopped);
  EXPECT_LT(window.positions.front(), 1024u);
  volume->SetProgress(nullptr);
}

TEST(JournalScan, ZeroedJournalSuperblockGivesAnEmptyRoot) {
  if (!HaveFixture("jnl-zeroed.img")) GTEST_SKIP() << "jnl-zeroed.img could not be built here";
  auto volume = testing::OpenFixtureVolume("jnl-zeroed.img");
  ASSERT_TRUE(volume);
  JournalScanSummary summary;
  EXPECT_TRUE(ScanJournal(*volume, &summary));
  EXPECT_FALSE(summary.journalValid);
  const std::uint32_t root = volume->tree().inodes.Find(3);
  ASSERT_NE(root, kNoSlot);
  EXPECT_EQ(volume->tree().inodes.ChildCount(root), 0u);
}

}  // namespace
}  // namespace ferrox
