#include "scans/undelete/lost_file_branch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "extfs/export_writer.h"
#include "scans/journal_scan.h"
#include "scans/scan_roots.h"
#include "scans/undelete/lost_files.h"
#include "tests/scans/lost_file_test_support.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;
namespace fs = std::filesystem;

// "/a/b" -> slot of every node below `root` of the branch.
std::map<std::string, std::uint32_t> BranchPaths(const ExtVolume& volume, std::uint32_t root) {
  std::map<std::string, std::uint32_t> paths;
  const InodeMap& map = volume.nodes();
  std::vector<std::pair<std::uint32_t, std::string>> pending{{root, ""}};
  while (!pending.empty()) {
    const auto [slot, path] = pending.back();
    pending.pop_back();
    for (const std::uint32_t child : map.Children(slot)) {
      const std::string below = path + "/" + std::string(map.Name(map.At(child)));
      paths[below] = child;
      pending.emplace_back(child, below);
    }
  }
  return paths;
}

ExportFolder OpenFolder(const fs::path& path) {
  auto folder = ExportFolder::Open(path.string());
  if (!folder) std::abort();
  return std::move(*folder);
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Listener final : public ExportListener {
 public:
  void FileWritten(std::string_view path, std::uint64_t) override { written.insert(std::string(path)); }
  void WriteFailed(std::string_view path, std::string_view reason) override {
    failed[std::string(path)] = std::string(reason);
  }
  std::set<std::string> written;
  std::map<std::string, std::string> failed;
};

// Where every state of every find was, so that a branch can be shown to
// leave the scans' own nodes as they were.
std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> StatesOf(const ExtVolume& volume,
                                                                        const LostFileSet& set) {
  std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> states;
  for (const LostFile& file : set.files)
    for (const LostFileVersion& version : file.versions) {
      const FileNode& node = volume.nodes().At(version.slot);
      states[version.slot] = {node.parent, std::string(volume.nodes().Name(node))};
    }
  return states;
}

struct DeletedFile {
  std::string name;
  std::uint32_t inode = 0;
  std::uint64_t size = 0;
};

std::vector<DeletedFile> KernelDeleted() {
  std::vector<DeletedFile> files;
  std::ifstream in(FixturePath("jnl-kernel-truth.txt"));
  std::string image;
  DeletedFile file;
  while (in >> image >> file.name >> file.inode >> file.size) files.push_back(file);
  return files;
}

// Files the kernel deleted from a folder that stays: the branch holds each
// at the path the journal scan recovers for it, in a folder that is the
// live "docs" (a directory, its inode number), and saved from the branch
// each is the file that was written. The scans' own nodes stay where they
// were.
TEST(LostFileBranch, KernelDeletedFilesSitWhereTheJournalPlacesThem) {
  if (!HaveFixture("jnl-kernel.img")) GTEST_SKIP() << "jnl-kernel.img could not be built here (root, loop, mount)";
  const auto deleted = KernelDeleted();
  ASSERT_FALSE(deleted.empty());

  auto plain = testing::OpenFixtureVolume("jnl-kernel.img", 0, "EXT4");
  ASSERT_NE(plain, nullptr);
  JournalScanSummary journal;
  ASSERT_TRUE(ScanJournal(*plain, &journal));

  auto volume = testing::OpenFixtureVolume("jnl-kernel.img", 0, "EXT4");
  ASSERT_NE(volume, nullptr);
  LostFileSet set;
  GatherLostFiles(*volume, &set);
  const auto before = StatesOf(*volume, set);
  LostFileBranch branch;
  const std::uint32_t root = BuildLostFileBranch(*volume, set, &branch);
  ASSERT_NE(root, kNoSlot);
  EXPECT_EQ(root, volume->nodes().Find(kLostFilesRootKey));
  EXPECT_EQ(volume->nodes().Name(volume->nodes().At(root)), "LostFilesRoot");
  EXPECT_EQ(volume->roots().back(), root);
  EXPECT_EQ(StatesOf(*volume, set), before);

  const auto paths = BranchPaths(*volume, root);
  ASSERT_TRUE(paths.count("/docs"));
  const FileNode& docs = volume->nodes().At(paths.at("/docs"));
  EXPECT_EQ(docs.kind, kKindDirectory);
  const FileNode* liveDocs = volume->nodes().FindNode(docs.inodeNumber);
  ASSERT_NE(liveDocs, nullptr);
  EXPECT_EQ(volume->nodes().Name(*liveDocs), "docs");

  for (const DeletedFile& file : deleted) {
    SCOPED_TRACE(file.name);
    const std::uint32_t journalSlot = plain->FindNodeSlot(kOriginJournal, file.inode, file.name);
    ASSERT_NE(journalSlot, kNoSlot);
    const std::string original = journal.originalPaths[journalSlot];
    ASSERT_TRUE(paths.count(original)) << original;
    const std::uint32_t slot = paths.at(original);
    const FileNode& node = volume->nodes().At(slot);
    EXPECT_EQ(node.inodeNumber, file.inode);
    EXPECT_EQ(node.size, file.size);
    EXPECT_EQ(node.origin, kOriginLostFiles);
    const LostFile* find = branch.FindOf(set, slot);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->inode, file.inode);
    EXPECT_TRUE(find->chosen.has_value());
    EXPECT_EQ(volume->FindNodeSlot(kOriginLostFiles, file.inode, file.name, slot), slot);
  }
  EXPECT_TRUE(branch.reused->empty());

  testing::TempDir out;
  Listener listener;
  Exporter exporter(*volume, &listener);
  ASSERT_TRUE(exporter.ExportChildren(root, OpenFolder(out.path())));
  for (const DeletedFile& file : deleted) {
    const std::string expected =
        file.name == "link" ? std::string("note.txt") : ReadAll(FixturePath("jnl-kernel-tree/docs/" + file.name));
    EXPECT_EQ(ReadAll(out / "docs" / file.name), expected) << file.name;
  }
}

// On a tool-made ext2: a deleted folder comes back as a deleted folder
// holding its files, every deleted entry fls lists is at its path with
// its inode, the cut-off folders come with their subtrees where their
// names put them, and saved whole the branch is the tree the image was
// made from. A second run replaces the branch.
TEST(LostFileBranch, DeletedFoldersAndCutOffSubtreesAtTheirPaths) {
  if (!HaveFixture("scans-ext2.img")) GTEST_SKIP() << "scans-ext2.img not built";
  auto volume = testing::OpenFixtureVolume("scans-ext2.img");
  ASSERT_NE(volume, nullptr);
  LostFileSet set;
  GatherLostFiles(*volume, &set);
  const auto before = StatesOf(*volume, set);
  LostFileBranch first;
  const std::uint32_t root = BuildLostFileBranch(*volume, set, &first);
  EXPECT_EQ(StatesOf(*volume, set), before);
  const auto paths = BranchPaths(*volume, root);

  const auto fls = testing::FlsDeletedPaths(FixturePath("scans-ext2.img"));
  ASSERT_FALSE(fls.empty());
  for (const auto& [inode, path] : fls) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(paths.count(path));
    EXPECT_EQ(volume->nodes().At(paths.at(path)).inodeNumber, inode);
  }
  ASSERT_TRUE(paths.count("/gone"));
  EXPECT_EQ(volume->nodes().At(paths.at("/gone")).kind, kKindDeletedDirectory);
  EXPECT_EQ(testing::ChildNames(*volume, paths.at("/gone")).size(), 2u);

  // The cut-off folders hold what the scattered scan loaded below them.
  const std::uint32_t scattered = volume->nodes().Find(kScatteredRootKey);
  std::set<std::string> cutOff;
  for (const std::uint32_t top : volume->nodes().Children(scattered)) {
    if (volume->nodes().At(top).kind != kKindDirectory) continue;
    const std::uint32_t inode = volume->nodes().At(top).inodeNumber;
    for (const auto& [path, slot] : paths) {
      if (volume->nodes().At(slot).inodeNumber != inode || first.findOf.count(slot) == 0) continue;
      cutOff.insert(path);
      EXPECT_EQ(testing::ChildNames(*volume, slot), testing::ChildNames(*volume, top)) << path;
    }
  }
  EXPECT_EQ(cutOff, (std::set<std::string>{"/dir1", "/keep/cut"}));
  EXPECT_EQ(volume->nodes().At(paths.at("/keep")).kind, kKindDirectory);

  testing::TempDir out;
  Listener listener;
  Exporter exporter(*volume, &listener);
  exporter.ExportChildren(root, OpenFolder(out.path()));
  const auto manifest = testing::ScanManifest();
  std::size_t compared = 0;
  for (const auto& [path, sum] : manifest) {
    if (!fs::exists(out / path)) continue;
    EXPECT_EQ(testing::Sha256Of((out / path).string()), sum) << path;
    ++compared;
  }
  // The deleted, cut-off and unlinked files: all but the live ones.
  EXPECT_EQ(compared, listener.written.size());
  for (const std::string path : {"gone/g1.txt", "gone/g2.bin", "small.txt", "single.bin", "double.bin", "dir1/a.txt",
                                 "dir1/sub/c.txt", "keep/cut/inner/i.txt", "loose1.txt"})
    EXPECT_TRUE(listener.written.count(path)) << path;

  LostFileBranch second;
  GatherLostFiles(*volume, &set);
  const std::uint32_t again = BuildLostFileBranch(*volume, set, &second);
  EXPECT_EQ(again, root);
  EXPECT_EQ(std::count(volume->roots().begin(), volume->roots().end(), root), 1);
  for (const auto& [slot, index] : first.findOf) {
    const FileNode& old = volume->nodes().At(slot);
    EXPECT_EQ(volume->FindNodeSlot(kOriginLostFiles, old.inodeNumber, volume->nodes().Name(old), slot), kNoSlot);
  }
  EXPECT_EQ(BranchPaths(*volume, again).size(), paths.size());
}

// A find whose one state has a block in use again is in the branch and in
// `reused`, and an export told to leave those out writes every other find
// and not it, saying why.
TEST(LostFileBranch, FindWithReusedBlocksIsListedNotWritten) {
  if (!HaveFixture("scans-ext2.img")) GTEST_SKIP() << "scans-ext2.img not built";
  testing::TempDir work;
  const std::string copy = (work / "reused.img").string();
  ASSERT_EQ(testing::RunCommand("cp '" + FixturePath("scans-ext2.img") + "' '" + copy + "'"), 0);
  std::uint32_t small = 0;
  for (const auto& [inode, path] : testing::FlsDeletedPaths(copy))
    if (path == "/small.txt") small = inode;
  ASSERT_NE(small, 0u);
  const std::string stat =
      testing::PeerOutput("debugfs -R 'blocks <" + std::to_string(small) + ">' '" + copy + "' 2>/dev/null");
  const std::uint64_t block = std::stoull(stat);
  ASSERT_EQ(testing::RunCommand("debugfs -w -R 'setb " + std::to_string(block) + "' '" + copy + "' >/dev/null 2>&1"),
            0);
  ExtVolume volume;
  PartitionRecord record;
  record.diskPath = copy;
  ASSERT_TRUE(volume.ConfigureForPartition(record) && volume.BuildTree());
  LostFileSet set;
  GatherLostFiles(volume, &set);
  LostFileBranch branch;
  const std::uint32_t root = BuildLostFileBranch(volume, set, &branch);
  const auto paths = BranchPaths(volume, root);
  ASSERT_TRUE(paths.count("/small.txt"));
  EXPECT_EQ(*branch.reused, (std::set<std::uint32_t>{paths.at("/small.txt")}));
  const LostFile* find = branch.FindOf(set, paths.at("/small.txt"));
  ASSERT_NE(find, nullptr);
  EXPECT_FALSE(find->chosen.has_value());

  testing::TempDir out;
  Listener listener;
  Exporter exporter(volume, &listener);
  ExportOptions options;
  options.leaveOut = branch.reused;
  exporter.set_options(options);
  EXPECT_FALSE(exporter.ExportChildren(root, OpenFolder(out.path())));
  EXPECT_EQ(exporter.totals().leftOut, 1u);
  EXPECT_FALSE(fs::exists(out.path() / "small.txt"));
  EXPECT_EQ(listener.failed, (std::map<std::string, std::string>{{"small.txt", std::string(kBlocksReusedReason)}}));
  EXPECT_TRUE(listener.written.count("gone/g1.txt"));
  EXPECT_TRUE(listener.written.count("single.bin"));
}

// Where a find goes when its traces say little or say the same twice: no
// name at all puts it below "lost+found" as "#INODE", a name without its
// folder below "lost+found" under that name, a second find at a taken
// path gets the numbered form of its name, and a path through a cut-off
// folder leads into its copy, beside the names loaded there.
TEST(LostFileBranch, NamelessUnplacedAndClashingFinds) {
  if (!HaveFixture("scans-ext2.img")) GTEST_SKIP() << "scans-ext2.img not built";
  auto volume = testing::OpenFixtureVolume("scans-ext2.img");
  ASSERT_NE(volume, nullptr);
  LostFileSet set;
  GatherLostFiles(*volume, &set);
  auto fileAt = [&](const std::vector<std::string>& names) -> LostFile* {
    for (LostFile& file : set.files)
      if (file.path.names == names) return &file;
    return nullptr;
  };
  LostFile* small = fileAt({"small.txt"});
  LostFile* single = fileAt({"single.bin"});
  LostFile* g1 = fileAt({"gone", "g1.txt"});
  LostFile* g2 = fileAt({"gone", "g2.bin"});
  LostFile* big = fileAt({"double.bin"});
  ASSERT_TRUE(small && single && g1 && g2 && big);
  const std::uint32_t smallInode = small->inode;
  small->path = TracedPath{};
  single->path.placed = false;
  g2->path = g1->path;
  big->path.names = big->path.rawNames = {"dir1", "a.txt"};
  big->path.inodes = {0, big->inode};
  const std::uint32_t root = BuildLostFileBranch(*volume, set);
  const auto paths = BranchPaths(*volume, root);
  struct Case {
    std::string path;
    std::uint32_t inode;
  } cases[] = {
      {"/lost+found/#" + std::to_string(smallInode), smallInode},
      {"/lost+found/single.bin", single->inode},
      {"/gone/g1.txt", g1->inode},
      {"/gone/g1 (2).txt", g2->inode},
      {"/dir1/a (2).txt", big->inode},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(paths.count(c.path));
    EXPECT_EQ(volume->nodes().At(paths.at(c.path)).inodeNumber, c.inode);
  }
  EXPECT_EQ(paths.count("/small.txt") + paths.count("/single.bin") + paths.count("/dir1 (2)"), 0u);
  EXPECT_TRUE(paths.count("/dir1/a.txt"));
  EXPECT_TRUE(paths.count("/dir1/sub/c.txt"));
}

}  // namespace
}  // namespace ferrox
