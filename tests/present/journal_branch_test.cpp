#include <gtest/gtest.h>

#include "present/journal_branch.h"
#include "present/volume_tree.h"
#include "tests/extfs/ext_test_support.h"

namespace ferrox {
namespace {

// Only the journal scan's root is inserted, with its texts: the file-system
// root beside it in the root list is left to its own builder, and the
// finds (files) are the file list's.
TEST(JournalBranch, InsertsTheJournalRootOnly) {
  ExtVolume volume;
  FileNode rootDir;
  rootDir.inodeNumber = 2;
  rootDir.kind = kKindDirectory;
  rootDir.origin = kOriginFileSystem;
  volume.tree().inodes.SetName(rootDir, "RootDir");
  volume.tree().roots.push_back(volume.tree().inodes.Insert(2, rootDir));
  FileNode journal;
  journal.inodeNumber = 3;
  journal.kind = kKindDirectory;
  journal.origin = kOriginJournal;
  volume.tree().inodes.SetName(journal, "JournalRoot");
  const std::uint32_t root = volume.tree().inodes.Insert(3, journal);
  volume.tree().roots.push_back(root);
  FileNode find;
  find.inodeNumber = 14;
  find.kind = kKindDeletedFile;
  find.origin = kOriginJournal;
  volume.tree().inodes.SetName(find, "note.txt");
  volume.tree().inodes.PushBack(root, volume.tree().inodes.AddDetached(find));

  TreeListModel tree;
  CreateVolumeTreeColumns(tree);
  TreeListItem* top = tree.InsertItem("image");
  EXPECT_EQ(InsertJournalBranch(volume, tree, top), 1);
  ASSERT_EQ(tree.Children(top).size(), 1u);
  const TreeListItem* item = tree.Children(top).front();
  EXPECT_EQ(tree.GetItemText(item), "JournalRoot");
  EXPECT_EQ(tree.GetItemText(item, 1), "3");
  EXPECT_EQ(tree.GetItemText(item, 2), "3");
  EXPECT_TRUE(tree.Children(item).empty());
}

}  // namespace
}  // namespace ferrox
