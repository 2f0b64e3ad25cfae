#include "scans/deleted_inode_scan.h"

#include <gtest/gtest.h>

#include "extfs/export_writer.h"
#include "scans/scan_roots.h"
#include <cctype>
#include <filesystem>

#include "tests/scans/lost_file_test_support.h"

namespace ferrox::testing {
namespace {

class DeletedScanOnImage : public ScanFixtureTest {
 protected:
  std::uint32_t Scan() {
    EXPECT_TRUE(ScanDeletedInodes(*volume_, &findings_));
    const std::uint32_t root = volume_->tree().inodes.Find(kInodeRootKey);
    EXPECT_NE(root, kNoSlot);
    return root;
  }
};

// Every file debugfs lsdel lists comes back as "$$N" and exports byte-exact
// under the name fls gives its deleted entry; the original path the scan
// recovered from the slack is that very path.
TEST_P(DeletedScanOnImage, FindsWhatLsdelListsAndExportsItByteExact) {
  const std::uint32_t root = Scan();
  std::map<std::uint32_t, std::uint32_t> found;  // inode -> slot
  for (const std::uint32_t slot : volume_->tree().inodes.Children(root)) {
    const FileNode& node = volume_->tree().inodes.At(slot);
    EXPECT_EQ(volume_->tree().inodes.Name(node), "$$" + std::to_string(node.inodeNumber));
    EXPECT_EQ(node.origin, kOriginDeletedInode);
    EXPECT_EQ(node.kind, kKindDeletedFile);
    found[node.inodeNumber] = slot;
  }
  const auto lsdel = LsdelFiles(image_);
  ASSERT_GE(lsdel.size(), 5u);
  const auto flsPaths = FlsDeletedPaths(image_);
  const auto manifest = ScanManifest();
  TempDir out;
  auto folder = ExportFolder::Open(out.path().string());
  ASSERT_TRUE(folder);
  Exporter exporter(*volume_);
  for (const std::uint32_t inode : lsdel) {
    SCOPED_TRACE("inode " + std::to_string(inode));
    ASSERT_TRUE(found.count(inode));
    const DeletedFindFacts* facts = findings_.DeletedFacts(inode);
    ASSERT_NE(facts, nullptr);
    ASSERT_TRUE(flsPaths.count(inode));
    EXPECT_TRUE(facts->HasOriginalPath());
    EXPECT_EQ(facts->OriginalPath(), flsPaths.at(inode));
    EXPECT_FALSE(facts->noData);
    EXPECT_EQ(facts->blocksReused, 0u);
    const std::string name = "f" + std::to_string(inode);
    ASSERT_TRUE(exporter.WriteNodeFile(volume_->tree().inodes.At(found[inode]), name, *folder));
    EXPECT_EQ(Sha256Of((out / name).string()), manifest.at(flsPaths.at(inode).substr(1)));
  }
}

// Running the scan again without a new tree gives the same root.
TEST_P(DeletedScanOnImage, RerunRepeatsTheResult) {
  const std::uint32_t root = Scan();
  const auto first = ChildNames(*volume_, root);
  const std::size_t roots = volume_->tree().roots.size();
  EXPECT_EQ(Scan(), root);
  EXPECT_EQ(ChildNames(*volume_, root), first);
  EXPECT_EQ(volume_->tree().roots.size(), roots);
  // The file-system tree stays offered in front of the scan's root.
  EXPECT_EQ(volume_->tree().inodes.Name(volume_->tree().inodes.At(volume_->tree().roots.front())), "RootDir");
  EXPECT_EQ(volume_->tree().roots.back(), root);
}

// A stop ends the walk: the root holds the finds up to there, in
// ascending order, and is still offered.
TEST_P(DeletedScanOnImage, StopKeepsTheFindsSoFar) {
  const auto all = ChildNames(*volume_, Scan());
  ASSERT_GE(all.size(), 3u);
  ProgressSink sink;
  // The walk steps once per node; stop right after the second find.
  std::uint64_t stopAt = 0;
  for (const std::uint32_t slot : volume_->tree().inodes.keyedSlots()) {
    ++stopAt;
    if (volume_->tree().inodes.At(slot).inodeNumber == all[1].second) break;
  }
  RecordingProgress window(sink, stopAt);
  sink.set_window(&window);
  volume_->SetProgress(&sink);
  const std::uint32_t root = Scan();
  volume_->SetProgress(nullptr);
  const auto some = ChildNames(*volume_, root);
  EXPECT_EQ(some, std::vector(all.begin(), all.begin() + 2));
  ASSERT_FALSE(window.begins.empty());
  EXPECT_EQ(window.begins.front().first, volume_->tree().inodes.size());
  EXPECT_EQ(volume_->tree().roots.back(), root);
}

// The data blocks debugfs stat shows for an inode (its BLOCKS or EXTENTS
// list, without the map's own IND/DIND/TIND and extent tree blocks).
std::vector<std::uint64_t> PeerDataBlocks(const std::string& image, std::uint32_t inode) {
  const std::string stat = PeerOutput("debugfs -R 'stat <" + std::to_string(inode) + ">' '" + image + "' 2>/dev/null");
  std::vector<std::uint64_t> blocks;
  std::size_t at = 0;
  while ((at = stat.find('(', at)) != std::string::npos) {
    const std::size_t close = stat.find("):", at);
    if (close == std::string::npos) break;
    const std::string logical = stat.substr(at + 1, close - at - 1);
    at = close + 2;
    if (logical.empty() || !std::isdigit(static_cast<unsigned char>(logical[0]))) continue;
    std::size_t used = 0;
    const std::uint64_t first = std::stoull(stat.substr(at), &used);
    std::uint64_t last = first;
    if (stat[at + used] == '-') last = std::stoull(stat.substr(at + used + 1));
    for (std::uint64_t b = first; b <= last; ++b) blocks.push_back(b);
  }
  return blocks;
}

// The data blocks of each find are those debugfs shows for the inode, and
// the reused count is how many of them debugfs testb finds in use, after
// some of them were marked in use again.
TEST_P(DeletedScanOnImage, ReusedBlocksAgreeWithTheBitmap) {
  TempDir work;
  const std::string copy = (work / "reused.img").string();
  ASSERT_EQ(RunCommand("cp '" + image_ + "' '" + copy + "'"), 0);
  const auto lsdel = LsdelFiles(image_);
  ASSERT_FALSE(lsdel.empty());
  const auto taken = PeerDataBlocks(copy, *lsdel.rbegin());
  ASSERT_GE(taken.size(), 1u);
  ASSERT_EQ(RunCommand("debugfs -w -R 'setb " + std::to_string(taken.front()) + "' '" + copy + "' >/dev/null 2>&1"), 0);
  ExtVolume volume;
  PartitionRecord record;
  record.diskPath = copy;
  ASSERT_TRUE(volume.ConfigureForPartition(record) && volume.BuildTree());
  LostFileFindings findings;
  ScanDeletedInodes(volume, &findings);
  std::uint64_t reusedTotal = 0;
  for (const std::uint32_t inode : lsdel) {
    SCOPED_TRACE("inode " + std::to_string(inode));
    const DeletedFindFacts* facts = findings.DeletedFacts(inode);
    ASSERT_NE(facts, nullptr);
    const auto blocks = PeerDataBlocks(copy, inode);
    const std::string commands = (work / "testb").string();
    {
      std::ofstream list(commands);
      for (const std::uint64_t block : blocks) list << "testb " << block << "\n";
    }
    const std::string said = PeerOutput("debugfs -f '" + commands + "' '" + copy + "' 2>/dev/null");
    std::uint64_t inUse = 0;
    for (std::size_t at = 0; (at = said.find("marked in use", at)) != std::string::npos; ++at) ++inUse;
    EXPECT_EQ(facts->dataBlocks, blocks.size());
    EXPECT_EQ(facts->blocksReused, inUse);
    reusedTotal += facts->blocksReused;
  }
  EXPECT_EQ(reusedTotal, 1u);
}

INSTANTIATE_TEST_SUITE_P(Images, DeletedScanOnImage, ::testing::Values("scans-ext2.img", "scans-ext4.img"),
                         [](const auto& info) { return CaseNameOf(info.param); });

// A file deleted the way the kernel does it keeps its inode but no map: it
// is listed, says that no data is left, and its export writes nothing and
// counts as failed.
TEST(DeletedScan, KernelDeletedFileHasNoDataAndIsNotWritten) {
  if (!HaveFixture("scans-ext4.img")) GTEST_SKIP() << "scans-ext4.img could not be built here";
  auto volume = OpenFixtureVolume("scans-ext4.img", 0, "EXT4");
  ASSERT_NE(volume, nullptr);
  LostFileFindings findings;
  ScanDeletedInodes(*volume, &findings);
  const auto paths = FlsDeletedPaths(FixturePath("scans-ext4.img"));
  std::uint32_t kdel = 0;
  for (const auto& [inode, path] : paths)
    if (path == "/kdel.txt") kdel = inode;
  ASSERT_NE(kdel, 0u);
  const DeletedFindFacts* facts = findings.DeletedFacts(kdel);
  ASSERT_NE(facts, nullptr);
  EXPECT_TRUE(facts->noData);
  EXPECT_EQ(facts->OriginalPath(), "/kdel.txt");
  TempDir out;
  auto folder = ExportFolder::Open(out.path().string());
  ASSERT_TRUE(folder);
  Exporter exporter(*volume);
  EXPECT_FALSE(exporter.WriteNodeFile(*volume->tree().inodes.FindNode(kdel), "kdel", *folder));
  EXPECT_FALSE(std::filesystem::exists(out / "kdel"));
  EXPECT_EQ(exporter.totals().files, 0u);
  EXPECT_EQ(exporter.totals().failed, 1u);
}

// Deleted folders are not listed; the folder a removed file lay in is
// named from the slack of its own parent.
TEST(DeletedScan, DeletedFolderIsNamedNotListed) {
  if (!HaveFixture("scans-ext2.img")) GTEST_SKIP() << "scans-ext2.img could not be built here";
  auto volume = OpenFixtureVolume("scans-ext2.img");
  ASSERT_NE(volume, nullptr);
  LostFileFindings findings;
  ScanDeletedInodes(*volume, &findings);
  const auto paths = FlsDeletedPaths(FixturePath("scans-ext2.img"));
  std::uint32_t gone = 0;
  for (const auto& [inode, path] : paths)
    if (path == "/gone") gone = inode;
  ASSERT_NE(gone, 0u);
  ASSERT_TRUE(findings.deletedFolders.count(gone));
  EXPECT_EQ(findings.deletedFolders.at(gone).name, "gone");
  EXPECT_EQ(findings.deletedFolders.at(gone).parentInode, 2u);
  for (const std::uint32_t slot : volume->tree().inodes.Children(volume->tree().inodes.Find(kInodeRootKey)))
    EXPECT_NE(volume->tree().inodes.At(slot).inodeNumber, gone);
}

}  // namespace
}  // namespace ferrox::testing

namespace ferrox::testing {
namespace {

// Over nodes made in memory: only deleted files are listed, as "$$N" in
// ascending order; deleted folders and live files are not; a node that
// inode 4 has already becomes the root.
TEST(DeletedScanOverNodes, ListsDeletedFilesOnlyAndTakesInode4AsRoot) {
  auto volume = MemoryVolume(std::vector<std::uint8_t>(1024 * 16, 0), 1024);
  AddNode(*volume, 4, kKindFile, 10);
  AddNode(*volume, 1234, kKindDeletedFile, 5);
  AddNode(*volume, 20, kKindDeletedFile, 7);
  AddNode(*volume, 21, kKindDeletedDirectory, 1024);
  AddNode(*volume, 22, kKindFile, 3);
  ASSERT_TRUE(ScanDeletedInodes(*volume));
  const std::uint32_t root = volume->tree().inodes.Find(kInodeRootKey);
  const FileNode& node = volume->tree().inodes.At(root);
  EXPECT_EQ(volume->tree().inodes.Name(node), "InodeRoot");
  EXPECT_EQ(node.kind, kKindDirectory);
  EXPECT_EQ(node.origin, kOriginDeletedInode);
  EXPECT_EQ(ChildNames(*volume, root),
            (std::vector<std::pair<std::string, std::uint32_t>>{{"$$20", 20}, {"$$1234", 1234}}));
  EXPECT_EQ(volume->tree().roots, std::vector<std::uint32_t>{root});
}

}  // namespace
}  // namespace ferrox::testing
