#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>
#include <set>

#include "present/command_ids.h"
#include "tests/scans/lost_file_test_support.h"
#include "tests/ui/workbench_support.h"
#include "ui/frame/scan_commands.h"

namespace ferrox::testing {
namespace {

namespace fs = std::filesystem;

// A frame with scans-ext2.img opened in a volume view; the lost-file scan
// command answered by the scripted dialog.
class LostFileScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFixture("scans-ext2.img")) GTEST_SKIP() << "fixture scans-ext2.img not built";
    InstallExtVolumeSessions();
    ui.dialogs.encodingChoice = 1;
  }
  void TearDown() override { SetVolumeSessionFactory({}); }

  CChildFrame* OpenView(CMainFrame& frame) {
    if (!frame.OpenImagePath(FixturePath("scans-ext2.img"))) return nullptr;
    CChildFrame* view = OpenPartitionView(frame, "scans-ext2.img");
    if (view) ui.dialogs.messages.clear();
    return view;
  }

  // Runs 32874 with `choice` in the active volume view and waits for it.
  bool Scan(CMainFrame& frame, CChildFrame& view, int choice) {
    ui.dialogs.lostFileScans = {choice};
    frame.OnCommand(kScanLostFiles);
    return WaitViewIdle(view);
  }

  static std::vector<std::string> RowNames(CChildFrame& view) {
    std::vector<std::string> names;
    TreeListModel& list = view.list().items();
    for (TreeListItem* row : list.Children(nullptr)) names.push_back(list.GetItemText(row, 0));
    return names;
  }

  SourceLists lists;
  ScriptedInterface ui;
  TempDir out;
};

// Choice 0: "InodeRoot" joins the tree; its rows are the finds "$$N", red,
// "删除文件4"; checked and saved, each is what the file was.
TEST_F(LostFileScanTest, DeletedFindsAreListedRedAndSaveByteExact) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Scan(frame, *view, 0));
  TreeListModel& tree = view->tree().items();
  EXPECT_EQ(::ferrox::testing::ChildNames(tree, tree.GetRootItem()),
            (std::vector<std::string>{"RootDir", "MetaDataDir", "InodeRoot"}));
  EXPECT_EQ(view->tree().operations().Dialog(Operation::kDeletedScan).windowTitle(), QStringLiteral("扫描删除文件 "));
  EXPECT_FALSE(view->tree().operations().Dialog(Operation::kDeletedScan).IsOpen());
  TreeListItem* inodeRoot = ::ferrox::testing::ChildNamed(tree, tree.GetRootItem(), "InodeRoot");
  view->tree().Select(inodeRoot);
  view->tree().OnClick(inodeRoot);
  const auto lsdel = LsdelFiles(FixturePath("scans-ext2.img"));
  std::set<std::string> expected;
  for (const std::uint32_t inode : lsdel) expected.insert("$$" + std::to_string(inode));
  const auto names = RowNames(*view);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
  TreeListModel& list = view->list().items();
  for (TreeListItem* row : list.Children(nullptr)) {
    EXPECT_EQ(list.GetItemTextColor(row), TreeListModel::kRed);
    EXPECT_EQ(list.GetItemText(row, 1), "删除文件4");
    list.SetCheck(row, 1);
    view->list().OnRowCheckChanged(row);
  }
  ui.dialogs.outputFolders = {out.path().string()};
  view->list().OnContextCommand(kSaveCheckedRows);
  ASSERT_TRUE(WaitViewIdle(*view));
  const auto manifest = ScanManifest();
  const auto paths = FlsDeletedPaths(FixturePath("scans-ext2.img"));
  for (const std::uint32_t inode : lsdel) {
    const std::string name = "$$" + std::to_string(inode);
    EXPECT_EQ(Sha256Of((out / name).string()), manifest.at(paths.at(inode).substr(1))) << name;
  }
}

// Choice 1: "ScatteredRoot" with the cut-off folders and their
// subfolders; a folder's rows keep their own names, red.
TEST_F(LostFileScanTest, ScatteredFoldersComeBackAsBranches) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Scan(frame, *view, 1));
  TreeListModel& tree = view->tree().items();
  TreeListItem* scattered = ::ferrox::testing::ChildNamed(tree, tree.GetRootItem(), "ScatteredRoot");
  ASSERT_NE(scattered, nullptr);
  EXPECT_EQ(view->tree().operations().Dialog(Operation::kScatteredScan).windowTitle(), QStringLiteral("扫描零散文件"));
  TreeListItem* top = ::ferrox::testing::ChildNamed(tree, scattered, "#0");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(::ferrox::testing::ChildNames(tree, top), (std::vector<std::string>{"sub"}));
  view->tree().Select(top);
  view->tree().OnClick(top);
  const auto names = RowNames(*view);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{"a.txt", "hardlink.txt", "sub"}));
  TreeListModel& list = view->list().items();
  for (TreeListItem* row : list.Children(nullptr)) EXPECT_EQ(list.GetItemTextColor(row), TreeListModel::kRed);
}

// A second run of a scan replaces its branch; the other scan's branch stays.
TEST_F(LostFileScanTest, RerunReplacesOnlyItsOwnBranch) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Scan(frame, *view, 0));
  ASSERT_TRUE(Scan(frame, *view, 1));
  ASSERT_TRUE(Scan(frame, *view, 0));
  ASSERT_TRUE(Scan(frame, *view, 1));
  TreeListModel& tree = view->tree().items();
  EXPECT_EQ(::ferrox::testing::ChildNames(tree, tree.GetRootItem()),
            (std::vector<std::string>{"RootDir", "MetaDataDir", "InodeRoot", "ScatteredRoot"}));
  TreeListItem* scattered = ::ferrox::testing::ChildNamed(tree, tree.GetRootItem(), "ScatteredRoot");
  EXPECT_EQ(::ferrox::testing::ChildNames(tree, scattered), (std::vector<std::string>{"#0", "#1", "#2"}));
}

// Stop, pressed as each scan starts, ends it: the window closes, the view
// is idle again with its file tree whole (a stopped merged scan adds no
// branch), and the next run finds every deleted file.
TEST_F(LostFileScanTest, StoppedScanLeavesTheViewReadyForARerun) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  TreeListModel& tree = view->tree().items();
  TreeListItem* rootDir = ::ferrox::testing::ChildNamed(tree, tree.GetRootItem(), "RootDir");
  const auto rootNames = ::ferrox::testing::ChildNames(tree, rootDir);
  for (const auto& [choice, operation] :
       {std::pair{0, Operation::kDeletedScan}, std::pair{1, Operation::kScatteredScan},
        std::pair{3, Operation::kUndeleteScan}}) {
    SCOPED_TRACE(choice);
    ui.dialogs.lostFileScans = {choice};
    frame.OnCommand(kScanLostFiles);
    // The worker waits for its first progress message to be handled, so
    // the stop is seen before the scan has gone far.
    view->tree().operations().Dialog(operation).stopButton()->click();
    ASSERT_TRUE(WaitViewIdle(*view));
    EXPECT_FALSE(view->tree().operations().Dialog(operation).IsOpen());
  }
  EXPECT_EQ(::ferrox::testing::ChildNames(tree, rootDir), rootNames);
  EXPECT_EQ(::ferrox::testing::ChildNamed(tree, tree.GetRootItem(), "LostFilesRoot"), nullptr);
  ASSERT_TRUE(Scan(frame, *view, 0));
  TreeListItem* inodeRoot = ::ferrox::testing::ChildNamed(tree, tree.GetRootItem(), "InodeRoot");
  ASSERT_NE(inodeRoot, nullptr);
  view->tree().Select(inodeRoot);
  view->tree().OnClick(inodeRoot);
  EXPECT_EQ(RowNames(*view).size(), LsdelFiles(FixturePath("scans-ext2.img")).size());
}

// While a scan of the kind runs, its launcher refuses; a row's statistics
// tell where a deleted find lay.
TEST_F(LostFileScanTest, RefusalAndStatisticsOfAFind) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  view->tree().operations().counters().deletedScanBusy = 1;
  ui.dialogs.lostFileScans = {0};
  frame.OnCommand(kScanLostFiles);
  view->tree().operations().counters().deletedScanBusy = 0;
  ASSERT_FALSE(ui.dialogs.messages.empty());
  EXPECT_EQ(ui.dialogs.messages.back().text, "等待当前操作完成！");
  EXPECT_EQ(ui.dialogs.messages.back().caption, "waiting");

  ASSERT_TRUE(Scan(frame, *view, 0));
  TreeListModel& tree = view->tree().items();
  TreeListItem* inodeRoot = ::ferrox::testing::ChildNamed(tree, tree.GetRootItem(), "InodeRoot");
  view->tree().Select(inodeRoot);
  view->tree().OnClick(inodeRoot);
  const auto paths = FlsDeletedPaths(FixturePath("scans-ext2.img"));
  TreeListModel& list = view->list().items();
  TreeListItem* row = list.Children(nullptr).front();
  const std::uint32_t inode = std::stoul(list.GetItemText(row, 4));
  list.SelectItem(row);
  ui.dialogs.messages.clear();
  view->list().ShowRowStatistics();
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_NE(ui.dialogs.messages[0].text.find("原路径：" + paths.at(inode)), std::string::npos)
      << ui.dialogs.messages[0].text;
  EXPECT_EQ(ui.dialogs.messages[0].caption, "文件统计");
}

// OK without a choice, and Cancel, do nothing but empty the list.
TEST_F(LostFileScanTest, NoChoiceDoesNothing) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  for (const std::optional<int> answer : {std::optional<int>(-1), std::optional<int>()}) {
    ui.dialogs.lostFileScans = {answer};
    frame.OnCommand(kScanLostFiles);
    EXPECT_TRUE(WaitViewIdle(*view));
    TreeListModel& tree = view->tree().items();
    EXPECT_EQ(tree.Children(tree.GetRootItem()).size(), 2u);
  }
  EXPECT_EQ(LostFileScanRootName(0), "InodeRoot");
  EXPECT_EQ(LostFileScanRootName(1), "ScatteredRoot");
}

}  // namespace
}  // namespace ferrox::testing
