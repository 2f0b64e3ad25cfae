#include <gtest/gtest.h>

#include <string>

#include "present/file_list_rows.h"
#include "present/volume_tree.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

// Every item of the volume tree and every row of the file list carries the
// node it shows; its hidden texts still read as before, and the node is
// found again from the reference alone (plus the shown name).
TEST(VolumeRows, ItemsCarryTheNodeTheyShow) {
  if (!testing::HaveFixture("ext2-1k.img")) GTEST_SKIP() << "fixture ext2-1k.img was not built";
  auto volume = testing::OpenFixtureVolume("ext2-1k.img");
  ASSERT_NE(volume, nullptr);
  TreeListModel tree;
  CreateVolumeTreeColumns(tree);
  TreeListItem* root = tree.InsertItem("ext2-1k.img");
  for (std::uint32_t slot : volume->tree().roots) InsertDirectoryBranch(*volume, slot, tree, root);

  std::size_t folders = 0;
  std::vector<const TreeListItem*> pending(tree.Children(root).begin(), tree.Children(root).end());
  while (!pending.empty()) {
    const TreeListItem* item = pending.back();
    pending.pop_back();
    for (const TreeListItem* child : tree.Children(item)) pending.push_back(child);
    const VolumeNodeRef* ref = tree.GetNodeRef(item);
    ASSERT_NE(ref, nullptr) << tree.GetItemText(item);
    const FileNode& node = volume->tree().inodes.At(ref->slot);
    EXPECT_EQ(node.inodeNumber, ref->inodeNumber);
    EXPECT_EQ(node.origin, ref->origin);
    EXPECT_TRUE(IsDirectoryKind(ref->kind));
    EXPECT_EQ(tree.GetItemText(item, 1), std::to_string(node.inodeNumber));
    EXPECT_EQ(tree.GetItemText(item, 2), std::to_string(node.origin));
    EXPECT_EQ(volume->FindNodeSlot(ref->origin, ref->inodeNumber, tree.GetItemText(item)), ref->slot);
    ++folders;
  }
  EXPECT_GE(folders, 5u);  // RootDir, docs, docs/letters, photos, empty and more

  TreeListModel list;
  CreateFileListColumns(list);
  AddRootRows(list, tree, root);
  ASSERT_EQ(list.Children(nullptr).size(), tree.Children(root).size());
  EXPECT_EQ(list.GetNodeRef(list.Children(nullptr)[0])->slot, tree.GetNodeRef(tree.Children(root)[0])->slot);

  list.DeleteAllItems();
  const std::uint32_t rootDir = volume->tree().roots.front();
  for (std::uint32_t slot : volume->tree().inodes.Children(rootDir))
    AddFileListRow(list, volume->tree().inodes, slot, TreeListModel::Position::kFolder);
  ASSERT_FALSE(list.Children(nullptr).empty());
  for (const TreeListItem* row : list.Children(nullptr)) {
    const VolumeNodeRef* ref = list.GetNodeRef(row);
    ASSERT_NE(ref, nullptr);
    const FileNode& node = volume->tree().inodes.At(ref->slot);
    EXPECT_EQ(list.GetItemText(row), volume->tree().inodes.Name(node));
    EXPECT_EQ(ref->kind, node.kind);
    EXPECT_EQ(list.GetItemText(row, 4), std::to_string(node.inodeNumber));
    // The attribute text ends in the origin digit, as it always did.
    EXPECT_EQ(list.GetItemText(row, 1).back(), static_cast<char>('0' + node.origin));
    EXPECT_EQ(volume->FindNodeSlot(ref->origin, ref->inodeNumber, list.GetItemText(row)), ref->slot);
  }
}

}  // namespace
}  // namespace ferrox
