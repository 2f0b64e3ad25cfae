#include "scans/scattered_file_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <filesystem>

#include "extfs/export_writer.h"
#include "scans/deleted_inode_scan.h"
#include "scans/scan_roots.h"
#include "storage/device.h"
#include "tests/scans/lost_file_test_support.h"
#include "tests/support/fault_device.h"

namespace ferrox::testing {
namespace {

class ScatteredScanOnImage : public ScanFixtureTest {
 protected:
  std::uint32_t Scan() {
    EXPECT_TRUE(ScanScatteredFiles(*volume_, &findings_));
    return volume_->tree().inodes.Find(kScatteredRootKey);
  }

  // path below the root -> node, for every node of the subtree of `slot`.
  std::map<std::string, const FileNode*> Subtree(std::uint32_t slot) const {
    std::map<std::string, const FileNode*> out;
    std::vector<std::pair<std::uint32_t, std::string>> pending{{slot, ""}};
    while (!pending.empty()) {
      auto [at, prefix] = pending.back();
      pending.pop_back();
      for (const std::uint32_t child : volume_->tree().inodes.Children(at)) {
        const FileNode& node = volume_->tree().inodes.At(child);
        const std::string path = prefix + "/" + std::string(volume_->tree().inodes.Name(node));
        out[path] = &node;
        pending.push_back({child, path});
      }
    }
    return out;
  }
};

// The tops under ScatteredRoot are every directory and file e2fsck names
// as unreachable (folders cut off from the root, also one whose parent
// stays, and files unlinked with their link count left), besides deleted
// folders that top nothing but themselves; named #0, #1, ... in order.
TEST_P(ScatteredScanOnImage, AttachesWhatE2fsckNamesUnreachable) {
  const std::uint32_t root = Scan();
  ASSERT_NE(root, kNoSlot);
  const auto tops = ChildNames(*volume_, root);
  std::set<std::uint32_t> live;
  for (std::size_t i = 0; i < tops.size(); ++i) {
    EXPECT_EQ(tops[i].first, "#" + std::to_string(i));
    const FileNode& node = *volume_->tree().inodes.FindNode(tops[i].second);
    EXPECT_EQ(node.origin, kOriginScattered);
    if (node.kind != kKindDeletedDirectory) live.insert(tops[i].second);
  }
  const auto unreachable = E2fsckUnreachable(image_);
  EXPECT_EQ(unreachable.size(), 4u);
  EXPECT_EQ(live, unreachable);
  EXPECT_EQ(volume_->tree().roots.back(), root);
  EXPECT_EQ(volume_->tree().inodes.Name(volume_->tree().inodes.At(volume_->tree().roots.front())), "RootDir");
}

// The cut-off folders come back as trees with their inner names, and every
// file in them exports byte-exact; a live file that the folder names as a
// second name is listed there without leaving the file-system tree.
TEST_P(ScatteredScanOnImage, SubtreesComeBackWithTheirNamesAndData) {
  const std::uint32_t root = Scan();
  const auto found = Subtree(root);
  std::map<std::string, std::string> expected = {
      {"dir1/a.txt", ""}, {"dir1/sub/c.txt", ""}, {"dir1/hardlink.txt", ""},
      {"keep/cut/f.txt", ""}, {"keep/cut/inner/i.txt", ""}};
  const auto manifest = ScanManifest();
  TempDir out;
  auto folder = ExportFolder::Open(out.path().string());
  ASSERT_TRUE(folder);
  Exporter exporter(*volume_);
  for (const auto& [source, unused] : expected) {
    SCOPED_TRACE(source);
    // "dir1/a.txt" is "#k/a.txt" for the top k that holds it.
    const std::string below = source.substr(source.find('/', source.rfind("dir1") == 0 ? 0 : 5));
    const FileNode* node = nullptr;
    for (const auto& [path, candidate] : found) {
      if (path.size() > below.size() && path.compare(path.size() - below.size(), below.size(), below) == 0 &&
          path.find('/', 1) == path.size() - below.size()) {
        node = candidate;
      }
    }
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->origin, kOriginScattered);
    const std::string name = std::to_string(node->inodeNumber);
    ASSERT_TRUE(exporter.WriteNodeFile(*node, name, *folder));
    EXPECT_EQ(Sha256Of((out / name).string()), manifest.at(source));
  }
  // live.txt stays where it is, under its own name.
  const FileNode* liveNode = nullptr;
  for (const std::uint32_t slot : volume_->tree().inodes.Children(volume_->tree().inodes.Find(2))) {
    if (volume_->tree().inodes.Name(volume_->tree().inodes.At(slot)) == "live.txt")
      liveNode = &volume_->tree().inodes.At(slot);
  }
  ASSERT_NE(liveNode, nullptr);
  EXPECT_EQ(liveNode->origin, kOriginFileSystem);
}

// A second run returns the first run's attachments first and gives the
// same tree again.
TEST_P(ScatteredScanOnImage, RerunRepeatsTheResult) {
  const std::uint32_t root = Scan();
  const auto first = Subtree(root);
  std::map<std::string, std::uint32_t> firstInodes;
  for (const auto& [path, node] : first) firstInodes[path] = node->inodeNumber;
  const std::uint32_t dirs = volume_->tree().dirCount;
  const std::uint32_t files = volume_->tree().fileCount;
  EXPECT_EQ(Scan(), root);
  std::map<std::string, std::uint32_t> second;
  for (const auto& [path, node] : Subtree(root)) second[path] = node->inodeNumber;
  EXPECT_EQ(second, firstInodes);
  EXPECT_EQ(volume_->tree().dirCount, dirs);
  EXPECT_EQ(volume_->tree().fileCount, files);
  EXPECT_EQ(std::count(volume_->tree().roots.begin(), volume_->tree().roots.end(), root), 1);
}

// The journal, the orphan file and the other inodes the file system keeps
// for itself are never attached as lost files.
TEST_P(ScatteredScanOnImage, ReservedInodesAreNotLostFiles) {
  const std::uint32_t root = Scan();
  for (const auto& [name, inode] : ChildNames(*volume_, root)) {
    EXPECT_GE(inode, 11u) << name;
    EXPECT_NE(volume_->tree().inodes.Name(*volume_->tree().inodes.FindNode(inode)), "$Journal");
  }
  if (std::string(GetParam()).find("ext4") != std::string::npos) {
    const FileNode* orphanFile = volume_->tree().inodes.FindNode(12);
    ASSERT_NE(orphanFile, nullptr);
    EXPECT_NE(orphanFile->origin, kOriginScattered);
  }
}

// Stopping phase 1 ends the scan at once; the root is not offered.
TEST_P(ScatteredScanOnImage, StopInTheClimbOffersNoRoot) {
  ProgressSink sink;
  RecordingProgress window(sink, 3);
  sink.set_window(&window);
  volume_->SetProgress(&sink);
  const std::uint32_t root = Scan();
  volume_->SetProgress(nullptr);
  EXPECT_EQ(std::count(volume_->tree().roots.begin(), volume_->tree().roots.end(), root), 0);
  ASSERT_FALSE(window.begins.empty());
  EXPECT_EQ(window.begins.front().first, volume_->tree().inodes.size());
  EXPECT_EQ(window.positions, (std::vector<std::uint64_t>{0, 1, 2}));
  // A full run afterwards finds everything.
  EXPECT_EQ(ChildNames(*volume_, Scan()).size() >= 4, true);
}

// The two scans side by side: the deleted finds stay under InodeRoot and
// the orphans under ScatteredRoot, whichever runs first.
TEST_P(ScatteredScanOnImage, BothScansKeepTheirOwnFinds) {
  ScanDeletedInodes(*volume_, &findings_);
  const auto deleted = ChildNames(*volume_, volume_->tree().inodes.Find(kInodeRootKey));
  const auto scattered = ChildNames(*volume_, Scan());
  ScanDeletedInodes(*volume_, &findings_);
  EXPECT_EQ(ChildNames(*volume_, volume_->tree().inodes.Find(kInodeRootKey)), deleted);
  EXPECT_EQ(ChildNames(*volume_, Scan()), scattered);
  EXPECT_EQ(volume_->tree().roots.size(), 4u);  // RootDir, MetaDataDir, then the two scan roots
}

// The bar moves through its ranges without running past their ends, in
// both scans.
TEST_P(ScatteredScanOnImage, ProgressStaysInItsRanges) {
  ProgressSink sink;
  RecordingProgress window(sink);
  sink.set_window(&window);
  volume_->SetProgress(&sink);
  Scan();
  ScanDeletedInodes(*volume_, &findings_);
  volume_->SetProgress(nullptr);
  EXPECT_GE(window.begins.size(), 3u);
  EXPECT_TRUE(window.StayedInRange()) << ::testing::PrintToString(window.begins) << " " << ::testing::PrintToString(window.stepsPerBegin);
  for (const auto& [range, step] : window.begins) EXPECT_EQ(step, 1u);
}

// The first block of a cut-off folder that cannot be read: its ".." and
// entries are lost, which the scan counts; the other unreachable inodes
// e2fsck names are still attached. The sound image counts nothing.
TEST_P(ScatteredScanOnImage, UnreadableFolderBlockIsCounted) {
  ASSERT_NE(Scan(), kNoSlot);
  EXPECT_EQ(findings_.scatteredUnreadable, 0u);
  const auto unreachable = E2fsckUnreachable(image_);
  std::uint32_t folder = 0;
  std::uint64_t block = 0;
  for (const std::uint32_t inode : unreachable) {
    const FileNode* node = volume_->tree().inodes.FindNode(inode);
    ASSERT_NE(node, nullptr);
    if (!IsDirectoryKind(node->kind)) continue;
    folder = inode;
    block = node->usesExtents ? volume_->tree().inodes.Extents(*node).front().start
                              : volume_->tree().inodes.BlockPointers(*node)[0];
    break;
  }
  ASSERT_NE(block, 0u);
  testing::FaultPlan plan;
  plan.badSectors = {block * (volume_->fileSystem().blockSize() / 512) + 1};
  ExtVolume faulty;
  faulty.ConfigureForDevice(
      std::make_unique<testing::FaultInjectingDevice>(OpenDevice(image_, DeviceAccess::kReadOnly), plan), 0);
  ASSERT_TRUE(faulty.BuildTree());
  LostFileFindings findings;
  ASSERT_TRUE(ScanScatteredFiles(faulty, &findings));
  EXPECT_GE(findings.scatteredUnreadable, 1u);
  const std::uint32_t root = faulty.tree().inodes.Find(kScatteredRootKey);
  ASSERT_NE(root, kNoSlot);
  std::set<std::uint32_t> attached;
  for (const auto& [name, inode] : ChildNames(faulty, root)) attached.insert(inode);
  for (const std::uint32_t inode : unreachable) {
    if (inode == folder) continue;
    EXPECT_TRUE(attached.count(inode)) << inode;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, ScatteredScanOnImage, ::testing::Values("scans-ext2.img", "scans-ext4.img"),
                         [](const auto& info) { return CaseNameOf(info.param); });

// The parent of an extent-mapped folder is read from the block its first
// extent maps, not from block 0.
TEST(ScatteredScan, ExtentMappedFolderReadsItsFirstBlock) {
  if (!HaveFixture("scans-ext4.img")) GTEST_SKIP() << "scans-ext4.img could not be built here";
  auto volume = OpenFixtureVolume("scans-ext4.img", 0, "EXT4");
  ASSERT_NE(volume, nullptr);
  const auto unreachable = E2fsckUnreachable(FixturePath("scans-ext4.img"));
  for (const std::uint32_t inode : unreachable) {
    const FileNode* node = volume->tree().inodes.FindNode(inode);
    ASSERT_NE(node, nullptr);
    if (!IsDirectoryKind(node->kind)) continue;
    EXPECT_TRUE(node->usesExtents);
    const std::string peer = PeerOutput("debugfs -R 'ls -l <" + std::to_string(inode) + ">' '" +
                                        FixturePath("scans-ext4.img") + "' 2>/dev/null");
    // The second line of debugfs ls is "..", whose inode leads it.
    std::istringstream lines(peer);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(ParentOfDirectory(*volume, *node), std::stoul(line)) << inode;
  }
}

}  // namespace
}  // namespace ferrox::testing

namespace ferrox::testing {
namespace {

// A small volume in memory: the root (2) in the file-system tree, the
// scattered root, and directories whose first blocks name their parents.
class ClimbOverMemory : public ::testing::Test {
 protected:
  static constexpr std::uint32_t kBlock = 1024;

  // Makes the volume over the blocks written so far, with the folders and
  // files noted.
  void Build() {
    volume_ = MemoryVolume(bytes_, kBlock);
    FileNode scattered;
    scattered.origin = kOriginScattered;
    scattered.placed = 1;
    volume_->tree().inodes.SetName(scattered, "ScatteredRoot");
    volume_->tree().inodes.Insert(0, scattered);
    const std::uint32_t root = AddNode(*volume_, 2, kKindDirectory, kBlock);
    volume_->tree().inodes.At(root).origin = kOriginFileSystem;
    volume_->tree().inodes.At(root).placed = 1;
    volume_->tree().inodes.SetName(volume_->tree().inodes.At(root), "RootDir");
    volume_->tree().roots.push_back(root);
    for (const auto& [inode, block, kind] : nodes_) {
      const std::uint32_t slot = AddNode(*volume_, inode, kind, kBlock);
      std::array<std::uint32_t, 15> pointers{};
      pointers[0] = block;
      volume_->tree().inodes.SetBlockPointers(volume_->tree().inodes.At(slot), pointers);
    }
  }

  // Directory `inode` in block `block`: ".", ".." = `parent`, then the
  // entries given (folders marked by a trailing '/'). A block of 0 notes a
  // file.
  void Folder(std::uint32_t inode, std::uint32_t block, std::uint32_t parent,
              const std::vector<std::pair<std::string, std::uint32_t>>& entries) {
    std::vector<std::uint8_t> data(kBlock, 0);
    std::size_t at = PutDirEntry(data, 0, inode, 12, 2, ".");
    at = PutDirEntry(data, at, parent, entries.empty() ? kBlock - 12 : 12, 2, "..");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string name = entries[i].first;
      const bool folder = name.back() == '/';
      if (folder) name.pop_back();
      const std::uint16_t length = i + 1 == entries.size() ? static_cast<std::uint16_t>(kBlock - at) : 20;
      at = PutDirEntry(data, at, entries[i].second, length, folder ? 2 : 1, name);
    }
    std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(block) * kBlock);
    nodes_.emplace_back(inode, block, kKindDirectory);
  }
  void File(std::uint32_t inode) { nodes_.emplace_back(inode, 0, kKindFile); }

  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(kBlock * 64, 0);
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t>> nodes_;
  std::unique_ptr<ExtVolume> volume_;
};

// A chain of three orphan folders, each the parent of the next, whose top
// names a parent that is gone: only the top is attached, the other two
// come beneath it; a loose file follows the folders; the root never comes.
TEST_F(ClimbOverMemory, ChainAttachesItsTopThenLooseFiles) {
  Folder(22, 12, 21, {});
  Folder(21, 11, 20, {{"c/", 22}});
  Folder(20, 10, 99, {{"b/", 21}});
  File(30);
  Build();
  ASSERT_TRUE(ScanScatteredFiles(*volume_));
  const std::uint32_t root = volume_->tree().inodes.Find(0);
  EXPECT_EQ(ChildNames(*volume_, root), (std::vector<std::pair<std::string, std::uint32_t>>{{"#0", 20}, {"#1", 30}}));
  EXPECT_EQ(ChildNames(*volume_, volume_->tree().inodes.Find(20)),
            (std::vector<std::pair<std::string, std::uint32_t>>{{"b", 21}}));
  EXPECT_EQ(ChildNames(*volume_, volume_->tree().inodes.Find(21)),
            (std::vector<std::pair<std::string, std::uint32_t>>{{"c", 22}}));
}

// Folders whose ".." cannot lead anywhere still come back: a cleared ".."
// (0), a ".." naming a file, and two folders naming each other.
TEST_F(ClimbOverMemory, DeadEndsAndLoopsAttachTheirTop) {
  Folder(40, 20, 0, {});
  File(41);
  Folder(42, 21, 41, {});
  Folder(43, 22, 44, {{"d/", 44}});
  Folder(44, 23, 43, {{"e/", 43}});
  Build();
  volume_->tree().inodes.At(volume_->tree().inodes.Find(41)).placed = 1;  // a file of some tree
  ASSERT_TRUE(ScanScatteredFiles(*volume_));
  std::set<std::uint32_t> tops;
  for (const auto& [name, inode] : ChildNames(*volume_, volume_->tree().inodes.Find(0))) tops.insert(inode);
  EXPECT_TRUE(tops.count(40) && tops.count(42));
  // Of the loop, one folder tops it and the other hangs beneath.
  EXPECT_EQ(tops.count(43) + tops.count(44), 1u);
  EXPECT_EQ(volume_->tree().inodes.FindNode(43)->origin, kOriginScattered);
  EXPECT_EQ(volume_->tree().inodes.FindNode(44)->origin, kOriginScattered);
  EXPECT_FALSE(tops.count(2));
}

}  // namespace
}  // namespace ferrox::testing
