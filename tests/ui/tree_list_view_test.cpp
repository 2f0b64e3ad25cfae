/*
 * Checks that the tree-list model, the Qt item model over it and the view stay in step. The tests
 * change `items` and read the outcome through `model` or `view`. Check boxes and collapsing also
 * go the other way, from the control back into `items`.
 */
#include <gtest/gtest.h>

#include <QHeaderView>

#include "tests/ui/ui_test_support.h"
#include "ui/treelist/tree_list_view.h"

namespace ferrox {
namespace {

class TreeListViewTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so the application object exists before the
  // view, as Qt requires for widgets. The comma expression lets a call serve as an initializer.
  bool haveApplication = (testing::EnsureApplication(), true);
  TreeListView view;
  TreeListModel& items = view.items();
  TreeListItemModel& model = view.itemModel();
};

TEST_F(TreeListViewTest, ShowsTextsColoursIconsAndColumns) {
  items.InsertColumn("磁盘", 120);
  items.InsertColumn("大小", 0);
  view.SetImageList({QIcon(), QIcon()});
  TreeListItem* disk = items.InsertItem("disk");
  items.SetItemText(disk, "64 MB", 1);
  items.SetItemTextColor(disk, TreeListModel::kRed);
  items.SetItemImage(disk, 1);
  TreeListItem* part = items.InsertItem("Partition1", disk);

  ASSERT_EQ(model.columnCount(), 2);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("磁盘"));
  const QModelIndex diskIndex = model.index(0, 0);
  EXPECT_EQ(model.data(diskIndex, Qt::DisplayRole).toString(), QStringLiteral("disk"));
  EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("64 MB"));
  EXPECT_EQ(model.data(diskIndex, Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
  EXPECT_TRUE(model.data(diskIndex, Qt::DecorationRole).isValid());
  EXPECT_EQ(model.rowCount(diskIndex), 1);
  EXPECT_EQ(model.ItemFor(model.index(0, 0, diskIndex)), part);
  EXPECT_EQ(model.parent(model.IndexFor(part)), diskIndex);
  EXPECT_EQ(view.columnWidth(0), 120);
  EXPECT_TRUE(view.isColumnHidden(1));  // width 0 keeps a key column out of sight

  // The low byte is red: 0x6464C8 has C8 = 200 for red and 64 = 100 for both green and blue.
  items.SetItemTextColor(disk, 0x6464C8);
  EXPECT_EQ(model.data(diskIndex, Qt::ForegroundRole).value<QColor>(), QColor(200, 100, 100));
}

TEST_F(TreeListViewTest, CheckBoxesWriteThroughToTheModel) {
  items.InsertColumn("磁盘分区", 500);
  TreeListItem* root = items.InsertItem("root");
  // Until check boxes are switched on, the role yields an invalid value, which tells Qt to draw no
  // box.
  EXPECT_FALSE(model.data(model.index(0, 0), Qt::CheckStateRole).isValid());
  view.SetCheckBoxes(true);
  const QModelIndex index = model.index(0, 0);
  EXPECT_TRUE(model.flags(index) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(model.setData(index, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(items.GetCheck(root), 1);
  // The tree's 2 means partly checked, but Qt gives PartiallyChecked the value 1 and Checked the
  // value 2, so the states have to be translated and not passed on.
  items.SetCheck(root, 2);
  EXPECT_EQ(model.data(index, Qt::CheckStateRole).toInt(), static_cast<int>(Qt::PartiallyChecked));
}

TEST_F(TreeListViewTest, RemovalsAndResetsReachTheView) {
  items.InsertColumn("Name", 200);
  TreeListItem* a = items.InsertItem("a");
  items.InsertItem("a1", a);
  items.InsertItem("b");
  view.Select(a);
  EXPECT_EQ(items.GetSelectedItem(), a);
  // The deleted node is the selected one and has a child; both leave the view, and "b" moves up to
  // row 0.
  items.DeleteItem(a);
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("b"));
  items.DeleteAllItems();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(items.GetSelectedItem(), nullptr);
}

TEST_F(TreeListViewTest, ExpandingFollowsTheModel) {
  items.InsertColumn("Name", 200);
  TreeListItem* a = items.InsertItem("a");
  items.InsertItem("a1", a);
  items.Expand(a);
  EXPECT_TRUE(view.isExpanded(model.IndexFor(a)));
  // Collapsing in the view, as a user would, has to clear the expanded state kept in the model.
  view.collapse(model.IndexFor(a));
  EXPECT_FALSE(items.IsExpanded(a));
}

}  // namespace
}  // namespace ferrox
