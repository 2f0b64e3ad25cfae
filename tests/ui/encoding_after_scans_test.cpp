// The name-encoding switch after the lost-file scans: the rebuild shows
// every branch the tree showed before, once, scan results included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "present/command_ids.h"
#include "tests/ui/workbench_support.h"

namespace ferrox {
namespace {

// Every item of the tree as "depth name", depth first.
void Flatten(const TreeListModel& tree, const TreeListItem* parent, int depth, std::vector<std::string>& out) {
  for (const TreeListItem* child : tree.Children(parent)) {
    out.push_back(std::to_string(depth) + " " + tree.GetItemText(child, 0));
    Flatten(tree, child, depth + 1, out);
  }
}

TEST(EncodingAfterScans, TheRebuildShowsEveryBranchOnce) {
  if (!testing::HaveFixture("scans-ext2.img")) GTEST_SKIP() << "fixture scans-ext2.img not built";
  InstallExtVolumeSessions();
  SourceLists lists;
  testing::ScriptedInterface ui;
  ui.dialogs.encodingChoice = 1;
  CMainFrame frame(lists);
  const std::string path = testing::FixturePath("scans-ext2.img");
  ASSERT_TRUE(frame.OpenImagePath(path));
  TreeListModel& devices = frame.DiskView()->tree().items();
  TreeListItem* partition = testing::ChildNamed(devices, devices.GetRootItem(), "Partition0");
  ASSERT_NE(partition, nullptr);
  frame.DiskView()->tree().Select(partition);
  frame.DiskView()->tree().OnDoubleClick(partition);
  ASSERT_EQ(frame.DocumentCount(), 2);
  CChildFrame& view = *frame.Document(1);
  const auto idle = [&] { return testing::PumpUntil([&] { return !view.tree().operations().counters().AnyBusy(); }); };
  ASSERT_TRUE(idle());
  for (int choice : {0, 1}) {
    ui.dialogs.lostFileScans = {choice};
    frame.OnCommand(kScanLostFiles);
    ASSERT_TRUE(idle());
  }
  TreeListModel& tree = view.tree().items();
  std::vector<std::string> before;
  Flatten(tree, nullptr, 0, before);
  ASSERT_NE(std::find(before.begin(), before.end(), "1 InodeRoot"), before.end());
  ASSERT_NE(std::find(before.begin(), before.end(), "1 ScatteredRoot"), before.end());

  // The names are plain ASCII: either reading shows the same tree.
  ui.dialogs.messages.clear();
  ui.dialogs.encodingChoice = 0;
  frame.OnCommand(kConvertEncoding);
  EXPECT_TRUE(ui.dialogs.messages.empty());
  std::vector<std::string> after;
  Flatten(tree, nullptr, 0, after);
  EXPECT_EQ(after, before);
  SetVolumeSessionFactory({});
}

}  // namespace
}  // namespace ferrox
