/*
 * Drives TreeListModel through inserting items, walking them by parent, child and sibling, and
 * deleting them. Items are handled as pointers the model hands out, and a null pointer stands for
 * no item, both at the end of a walk and for an empty selection.
 */
#include "present/tree_list_model.h"

#include <gtest/gtest.h>

namespace ferrox {
namespace {

TEST(TreeListModel, InsertNavigateAndTexts) {
  TreeListModel model;
  EXPECT_EQ(model.InsertColumn("磁盘"), 0);
  EXPECT_EQ(model.InsertColumn("标签"), 1);
  EXPECT_EQ(model.GetColumnCount(), 2);
  EXPECT_EQ(model.GetRootItem(), nullptr);

  auto* disk = model.InsertItem("disk.img");
  auto* second = model.InsertItem("other.img");
  auto* p0 = model.InsertItem("Partition0", disk);
  auto* p1 = model.InsertItem("Partition1", disk);
  model.SetItemText(p1, "Linux swap", 1);

  EXPECT_EQ(model.GetRootItem(), disk);
  EXPECT_EQ(model.GetNextSiblingItem(disk), second);
  EXPECT_EQ(model.GetNextItem(second, 1), nullptr);
  EXPECT_EQ(model.GetChildItem(disk), p0);
  EXPECT_EQ(model.GetNextSiblingItem(p0), p1);
  EXPECT_EQ(model.GetParentItem(p1), disk);
  EXPECT_EQ(model.GetParentItem(disk), nullptr);
  EXPECT_EQ(model.GetItemText(p1, 1), "Linux swap");
  // Only columns 0 and 1 exist; asking for column 4, or for a null item, gives an empty string
  // instead of failing.
  EXPECT_EQ(model.GetItemText(p1, 4), "");
  EXPECT_EQ(model.GetItemText(nullptr, 0), "");
  EXPECT_EQ(model.Depth(p1), 1);
  EXPECT_EQ(model.GetItemCount(), 4u);
}

TEST(TreeListModel, FolderMarkerKeepsFoldersFirst) {
  TreeListModel model;
  auto* dir = model.InsertItem("RootDir");
  model.InsertItem("a.txt", dir);
  // A folder goes behind the folders already there and ahead of the files: docs lands in front of
  // a.txt, then photos between docs and a.txt, while b.txt is appended.
  model.InsertItem("docs", dir, TreeListModel::Position::kFolder);
  model.InsertItem("b.txt", dir);
  model.InsertItem("photos", dir, TreeListModel::Position::kFolder);
  std::vector<std::string> order;
  for (auto* item = model.GetChildItem(dir); item; item = model.GetNextSiblingItem(item)) {
    order.push_back(model.GetItemText(item));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"docs", "photos", "a.txt", "b.txt"}));
}

TEST(TreeListModel, StateAndDeletion) {
  TreeListModel model;
  auto* a = model.InsertItem("a");
  auto* b = model.InsertItem("b");
  auto* c = model.InsertItem("c");
  auto* child = model.InsertItem("child", b);
  model.SetCheck(child, 2);
  model.SetCheck(child, 3);  // not a state: ignored
  EXPECT_EQ(model.GetCheck(child), 2);
  model.SetItemTextColor(a, TreeListModel::kRed);
  EXPECT_EQ(model.GetItemTextColor(a), 255u);
  model.SetItemImage(a, 7);
  EXPECT_EQ(model.GetItemImage(a), 7);
  // The selection sits below b, not on it, so deleting b must also clear a selection held by a
  // descendant.
  model.SelectItem(child);

  model.DeleteItem(b);
  EXPECT_EQ(model.GetSelectedItem(), nullptr);
  EXPECT_EQ(model.GetNextSiblingItem(a), c);
  EXPECT_EQ(model.GetPrevSiblingItem(c), a);
  // Four items less b and its child leave a and c.
  EXPECT_EQ(model.GetItemCount(), 2u);
  model.DeleteAllItems();
  EXPECT_EQ(model.GetRootItem(), nullptr);
  EXPECT_EQ(model.GetItemCount(), 0u);
}

}  // namespace
}  // namespace ferrox
