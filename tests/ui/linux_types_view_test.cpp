// A double click opens what the tree shows as EXT on Linux-typed tables,
// the same partitions the command line opens by name.
#include <gtest/gtest.h>

#include <algorithm>

#include "storage/source_lists.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_support.h"
#include "ui/frame/child_frame.h"
#include "ui/frame/ext_volume_session.h"
#include "ui/frame/main_frame.h"

namespace ferrox {
namespace {

// Compares column 0 exactly and returns the first match among direct children, or null if there is
// none. A null parent searches the top level.
TreeListItem* ChildNamed(const TreeListModel& tree, const TreeListItem* parent, const std::string& name) {
  for (TreeListItem* child : tree.Children(parent))
    if (tree.GetItemText(child, 0) == name) return child;
  return nullptr;
}

class LinuxTypesViewTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallExtVolumeSessions(); }
  // The factory outlives the fixture, so it is reset here to keep later tests in the same process
  // from inheriting it.
  void TearDown() override { SetVolumeSessionFactory({}); }

  SourceLists lists;
  testing::ScriptedInterface ui;
};

TEST_F(LinuxTypesViewTest, DoubleClickOpensEveryExtPartitionAndNoPhysicalVolume) {
  struct Case {
    const char* image;
    const char* partition;
    bool opens;
  };
  const Case cases[] = {
      {"mbr-linux-types.img", "Partition0", true},   // ext4 in 0x8E
      {"mbr-linux-types.img", "Partition1", true},   // ext2 in 0x88
      {"gpt-linux.img", "rootPartition0", true},     // ext4 in an 8300 entry
      {"gpt-linux.img", "Partition1", false},        // the physical volume ("EXT")
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.image) + "," + c.partition);
    // GTEST_SKIP returns from the whole test, so a missing image also leaves out the rows after
    // it.
    if (!testing::HaveFixture(c.image)) GTEST_SKIP() << "no " << c.image;
    // The lists and the scripted dialogs are shared by all rows, while the frame is new for each.
    // Without clearing them, sources and messages of the previous image would show up in this
    // row's checks.
    lists.diskSources.clear();
    lists.physicalVolumes.clear();
    ui.dialogs.messages.clear();
    CMainFrame frame(lists);
    ASSERT_TRUE(frame.OpenImagePath(testing::FixturePath(c.image)));
    TreeListModel& devices = frame.DiskView()->tree().items();
    TreeListItem* source = ChildNamed(devices, nullptr, testing::FixturePath(c.image));
    ASSERT_NE(source, nullptr);
    TreeListItem* partition = ChildNamed(devices, source, c.partition);
    if (!partition) {
      // Without a loop device the GPT's physical volume is not made.
      ASSERT_FALSE(c.opens);
      continue;
    }
    CLeftTree& tree = frame.DiskView()->tree();
    tree.Select(partition);
    tree.OnDoubleClick(partition);
    if (!c.opens) {
      // The disk view is itself a document, so a count of 1 means that the double click opened
      // nothing.
      EXPECT_EQ(frame.DocumentCount(), 1);
      continue;
    }
    ASSERT_EQ(frame.DocumentCount(), 2);
    CChildFrame* view = frame.Document(1);
    // The volume is still being read after the double click returns. Events are pumped until no
    // operation is busy; checking earlier could find the tree unfilled and the message not yet
    // shown.
    ASSERT_TRUE(testing::PumpUntil([&] { return !view->tree().operations().counters().AnyBusy(); }));
    EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"success"});
    TreeListModel& files = view->tree().items();
    TreeListItem* rootDir = ChildNamed(files, files.GetRootItem(), "RootDir");
    ASSERT_NE(rootDir, nullptr);
    std::vector<std::string> dirs;
    for (const TreeListItem* child : files.Children(rootDir)) dirs.push_back(files.GetItemText(child, 0));
    // Sorted so that the comparison depends on which folders exist, not on their order in the
    // tree.
    std::sort(dirs.begin(), dirs.end());
    EXPECT_EQ(dirs, (std::vector<std::string>{"docs", "empty", "lost+found", "photos"}));
  }
}

}  // namespace
}  // namespace ferrox
