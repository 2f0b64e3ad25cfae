// A volume view of a damaged image: one message says how many blocks could
// not be read, and the folder that lost entries is marked in the tree.
#include <gtest/gtest.h>

#include "extfs/read_failures.h"
#include "storage/source_lists.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_support.h"
#include "ui/frame/child_frame.h"
#include "ui/frame/ext_volume_session.h"
#include "ui/frame/main_frame.h"

namespace ferrox {
namespace {

TreeListItem* ChildNamed(const TreeListModel& tree, const TreeListItem* parent, const std::string& name) {
  for (TreeListItem* child : tree.Children(parent))
    if (tree.GetItemText(child, 0) == name) return child;
  return nullptr;
}

TEST(DamagedVolumeView, OneMessageAndTheFolderMarked) {
  if (!testing::HaveFixture("honest-damaged.img")) GTEST_SKIP() << "fixture not built";
  SourceLists lists;
  testing::ScriptedInterface ui;
  InstallExtVolumeSessions();
  {
    CMainFrame frame(lists);
    ASSERT_TRUE(frame.OpenImagePath(testing::FixturePath("honest-damaged.img")));
    TreeListModel& devices = frame.DiskView()->tree().items();
    TreeListItem* partition = ChildNamed(devices, devices.GetRootItem(), "Partition0");
    ASSERT_NE(partition, nullptr);
    frame.DiskView()->tree().Select(partition);
    frame.DiskView()->tree().OnDoubleClick(partition);
    ASSERT_EQ(frame.DocumentCount(), 2);
    CChildFrame* view = frame.Document(1);
    ASSERT_TRUE(testing::PumpUntil([&] { return !view->tree().operations().counters().AnyBusy(); }));
    ASSERT_EQ(ui.dialogs.messages.size(), 1u);
    EXPECT_EQ(ui.dialogs.messages[0].text, TreeReadFailureText(2));
    EXPECT_EQ(ui.dialogs.messages[0].caption, "error");
    // What could be read is shown; the folder that lost its entries is orange.
    TreeListModel& tree = view->tree().items();
    TreeListItem* rootDir = ChildNamed(tree, tree.GetRootItem(), "RootDir");
    ASSERT_NE(rootDir, nullptr);
    TreeListItem* lost = ChildNamed(tree, rootDir, "lost-dir");
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(tree.GetItemTextColor(lost), TreeListModel::kOrange);
    EXPECT_EQ(tree.GetItemTextColor(ChildNamed(tree, rootDir, "whole")), 0u);
  }
  SetVolumeSessionFactory({});
}

}  // namespace
}  // namespace ferrox
