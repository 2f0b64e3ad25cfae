#include <gtest/gtest.h>

#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <set>

#include "present/command_ids.h"
#include "tests/scans/lost_file_test_support.h"
#include "tests/ui/workbench_support.h"
#include "ui/dialogs/search_no_file_dialog.h"
#include "ui/frame/scan_commands.h"

namespace ferrox::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kMergedChoice = CSearchNoFileDlg::kRecommendedChoice;

// The dialog's first choice is the merged scan, and it is the one chosen
// when the dialog opens; the three single scans follow as before.
TEST(SearchNoFileDialog, OffersTheMergedScanFirstAndChosen) {
  EnsureApplication();
  CSearchNoFileDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("扫描丢失文件"));
  const QList<QRadioButton*> buttons = dialog.findChildren<QRadioButton*>();
  ASSERT_EQ(buttons.size(), 4);
  EXPECT_TRUE(buttons[0]->text().contains(QStringLiteral("推荐"))) << buttons[0]->text().toStdString();
  EXPECT_TRUE(buttons[0]->isChecked());
  EXPECT_EQ(dialog.Choice(), kMergedChoice);
  const int following[] = {0, 1, 2};
  for (int i = 0; i < 3; ++i) {
    buttons[i + 1]->setChecked(true);
    EXPECT_EQ(dialog.Choice(), following[i]) << buttons[i + 1]->text().toStdString();
  }
  EXPECT_EQ(LostFileScanRootName(kMergedChoice), "LostFilesRoot");
}

// A volume view of scans-ext2.img (or a copy of it); 32874 answered by the
// scripted dialog.
class LostFileBranchViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFixture("scans-ext2.img")) GTEST_SKIP() << "fixture scans-ext2.img not built";
    InstallExtVolumeSessions();
    ui.dialogs.encodingChoice = 1;
  }
  void TearDown() override { SetVolumeSessionFactory({}); }

  CChildFrame* OpenView(CMainFrame& frame, const std::string& path) { return OpenImageView(frame, ui, path); }
  bool Scan(CMainFrame& frame, CChildFrame& view, int choice) { return RunLostFileScan(frame, ui, view, choice); }

  static TreeListItem* Click(CChildFrame& view, TreeListItem* item) {
    if (item) {
      view.tree().Select(item);
      view.tree().OnClick(item);
    }
    return item;
  }

  static std::set<std::string> RowNames(CChildFrame& view) {
    std::set<std::string> names;
    TreeListModel& list = view.list().items();
    for (TreeListItem* row : list.Children(nullptr)) names.insert(list.GetItemText(row, 0));
    return names;
  }

  static TreeListItem* RowNamed(CChildFrame& view, const std::string& name) {
    TreeListModel& list = view.list().items();
    for (TreeListItem* row : list.Children(nullptr))
      if (list.GetItemText(row, 0) == name) return row;
    return nullptr;
  }

  // The statistics the row `name` of the list shows.
  std::string RowStatistics(CChildFrame& view, const std::string& name) {
    TreeListItem* row = RowNamed(view, name);
    if (!row) return {};
    view.list().items().SelectItem(row);
    ui.dialogs.messages.clear();
    view.list().ShowRowStatistics();
    return ui.dialogs.messages.size() == 1 ? ui.dialogs.messages[0].text : std::string();
  }

  SourceLists lists;
  ScriptedInterface ui;
  TempDir out;
};

// The merged choice adds one branch, "LostFilesRoot", holding the deleted
// folder "gone", the cut-off folders where their names put them ("dir1",
// "keep/cut") and the deleted files at the root; the single scans' roots
// are not shown. Rows are red, a find's statistics give its traces and
// path, and the branch saved is the tree the image was made from. A second
// run replaces the branch.
TEST_F(LostFileBranchViewTest, MergedScanAddsOneBranchWithTheOriginalFolders) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame, FixturePath("scans-ext2.img"));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Scan(frame, *view, kMergedChoice));
  ASSERT_TRUE(Scan(frame, *view, kMergedChoice));
  EXPECT_TRUE(ui.dialogs.messages.empty()) << ui.dialogs.messages.front().text;
  CMyProgressDlg& dialog = view->tree().operations().Dialog(Operation::kUndeleteScan);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("扫描丢失文件"));
  EXPECT_FALSE(dialog.IsOpen());
  TreeListModel& tree = view->tree().items();
  EXPECT_EQ(ChildNames(tree, tree.GetRootItem()),
            (std::vector<std::string>{"RootDir", "MetaDataDir", "LostFilesRoot"}));
  TreeListItem* lost = ChildNamed(tree, tree.GetRootItem(), "LostFilesRoot");
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(tree.GetItemText(lost, 2), "5");
  EXPECT_EQ(ChildNames(tree, lost), (std::vector<std::string>{"dir1", "keep", "gone"}));
  TreeListItem* keep = ChildNamed(tree, lost, "keep");
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(ChildNames(tree, keep), (std::vector<std::string>{"cut"}));
  EXPECT_EQ(ChildNames(tree, ChildNamed(tree, keep, "cut")), (std::vector<std::string>{"inner"}));
  EXPECT_EQ(ChildNames(tree, ChildNamed(tree, lost, "dir1")), (std::vector<std::string>{"sub"}));

  Click(*view, lost);
  EXPECT_EQ(RowNames(*view), (std::set<std::string>{"gone", "keep", "dir1", "double.bin", "loose1.txt", "loose2.txt",
                                                    "single.bin", "small.txt"}));
  const std::string single = RowStatistics(*view, "single.bin");
  EXPECT_NE(single.find("来源：删除的inode"), std::string::npos) << single;
  EXPECT_NE(single.find("（保存此版本）"), std::string::npos) << single;
  EXPECT_NE(single.find("原路径：/single.bin（名称取自目录块的空闲区）"), std::string::npos) << single;

  Click(*view, ChildNamed(tree, lost, "gone"));
  EXPECT_EQ(RowNames(*view), (std::set<std::string>{"g1.txt", "g2.bin"}));
  TreeListModel& list = view->list().items();
  for (TreeListItem* row : list.Children(nullptr)) EXPECT_EQ(list.GetItemTextColor(row), TreeListModel::kRed);
  const auto fls = FlsDeletedPaths(FixturePath("scans-ext2.img"));
  for (const std::string name : {"g1.txt", "g2.bin"}) {
    TreeListItem* row = RowNamed(*view, name);
    ASSERT_NE(row, nullptr);
    const std::uint32_t inode = std::stoul(list.GetItemText(row, 4));
    ASSERT_TRUE(fls.count(inode)) << name;
    EXPECT_EQ(fls.at(inode), "/gone/" + name);
    const std::string text = RowStatistics(*view, name);
    EXPECT_NE(text.find("原路径：" + fls.at(inode)), std::string::npos) << text;
  }

  Click(*view, lost);
  ui.dialogs.outputFolders = {out.path().string()};
  ui.dialogs.messages.clear();
  view->tree().OnContextCommand(kSaveSelectedNode);
  ASSERT_TRUE(WaitViewIdle(*view));
  const auto manifest = ScanManifest();
  for (const std::string path : {"gone/g1.txt", "gone/g2.bin", "small.txt", "single.bin", "double.bin", "dir1/a.txt",
                                 "dir1/sub/c.txt", "keep/cut/f.txt", "keep/cut/inner/i.txt", "loose1.txt"}) {
    EXPECT_EQ(Sha256Of((out / "LostFilesRoot" / path).string()), manifest.at(path)) << path;
  }
}

// Files the kernel deleted, whose maps only the journal still holds: the
// branch has them in "docs" as they were, each saved from its journal
// state byte for byte.
TEST_F(LostFileBranchViewTest, KernelDeletedFilesComeBackInTheirFolder) {
  if (!HaveFixture("jnl-kernel.img")) GTEST_SKIP() << "jnl-kernel.img could not be built here (root, loop, mount)";
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame, FixturePath("jnl-kernel.img"));
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Scan(frame, *view, kMergedChoice));
  EXPECT_TRUE(ui.dialogs.messages.empty()) << ui.dialogs.messages.front().text;
  TreeListModel& tree = view->tree().items();
  TreeListItem* lost = ChildNamed(tree, tree.GetRootItem(), "LostFilesRoot");
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(ChildNames(tree, lost), (std::vector<std::string>{"docs"}));
  Click(*view, ChildNamed(tree, lost, "docs"));
  std::set<std::string> deleted;
  std::ifstream truth(FixturePath("jnl-kernel-truth.txt"));
  std::string image, name, inode, size;
  while (truth >> image >> name >> inode >> size) deleted.insert(name);
  EXPECT_EQ(RowNames(*view), deleted);
  const std::string text = RowStatistics(*view, "note.txt");
  EXPECT_NE(text.find("日志事务"), std::string::npos) << text;
  EXPECT_NE(text.find("（保存此版本）"), std::string::npos) << text;
  EXPECT_NE(text.find("原路径：/docs/note.txt"), std::string::npos) << text;
  ui.dialogs.outputFolders = {out.path().string()};
  view->tree().OnContextCommand(kSaveSelectedNode);
  ASSERT_TRUE(WaitViewIdle(*view));
  for (const std::string& file : deleted) {
    if (file == "link") continue;
    EXPECT_EQ(ShaOf(out / "docs" / file), ShaOf(FixturePath("jnl-kernel-tree/docs/" + file))) << file;
  }
}

// A find whose only state has a block in use again is listed, red, says
// why it is not saved, and a save of the whole branch leaves it out and
// says so in its summary.
TEST_F(LostFileBranchViewTest, FindWithReusedBlocksIsListedButNotSaved) {
  const std::string copy = (out / "reused.img").string();
  ASSERT_EQ(RunCommand("cp '" + FixturePath("scans-ext2.img") + "' '" + copy + "'"), 0);
  std::uint32_t small = 0;
  for (const auto& [inode, path] : FlsDeletedPaths(copy))
    if (path == "/small.txt") small = inode;
  ASSERT_NE(small, 0u);
  const std::string block =
      PeerOutput("debugfs -R 'blocks <" + std::to_string(small) + ">' '" + copy + "' 2>/dev/null");
  ASSERT_EQ(
      RunCommand("debugfs -w -R 'setb " + std::to_string(std::stoull(block)) + "' '" + copy + "' >/dev/null 2>&1"), 0);
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame, copy);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Scan(frame, *view, kMergedChoice));
  TreeListModel& tree = view->tree().items();
  TreeListItem* lost = Click(*view, ChildNamed(tree, tree.GetRootItem(), "LostFilesRoot"));
  ASSERT_NE(lost, nullptr);
  TreeListItem* row = RowNamed(*view, "small.txt");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(view->list().items().GetItemTextColor(row), TreeListModel::kRed);
  const std::string text = RowStatistics(*view, "small.txt");
  EXPECT_NE(text.find("1/1个数据块已被重新使用"), std::string::npos) << text;
  EXPECT_NE(text.find("不保存"), std::string::npos) << text;

  const fs::path saved = out / "saved";
  fs::create_directory(saved);
  ui.dialogs.outputFolders = {saved.string()};
  ui.dialogs.messages.clear();
  view->tree().OnContextCommand(kSaveSelectedNode);
  ASSERT_TRUE(WaitViewIdle(*view));
  ASSERT_FALSE(ui.dialogs.messages.empty());
  EXPECT_NE(ui.dialogs.messages.back().text.find("；1个文件的数据块已被其他文件占用，未保存"), std::string::npos)
      << ui.dialogs.messages.back().text;
  EXPECT_FALSE(fs::exists(saved / "LostFilesRoot" / "small.txt"));
  EXPECT_TRUE(fs::exists(saved / "LostFilesRoot" / "gone" / "g1.txt"));
}

// While any other scan of the volume runs, the merged one is refused; it
// runs after, and a single scan after it adds its own root beside it.
TEST_F(LostFileBranchViewTest, RefusedWhileAnotherScanRuns) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame, FixturePath("scans-ext2.img"));
  ASSERT_NE(view, nullptr);
  BusyCounters& counters = view->tree().operations().counters();
  counters.scatteredScanBusy = 1;
  ui.dialogs.lostFileScans = {kMergedChoice};
  frame.OnCommand(kScanLostFiles);
  counters.scatteredScanBusy = 0;
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "等待当前操作完成！");
  EXPECT_EQ(ui.dialogs.messages[0].caption, "waiting");
  EXPECT_FALSE(view->tree().operations().Dialog(Operation::kUndeleteScan).IsOpen());
  TreeListModel& tree = view->tree().items();
  EXPECT_EQ(ChildNames(tree, tree.GetRootItem()), (std::vector<std::string>{"RootDir", "MetaDataDir"}));

  ASSERT_TRUE(Scan(frame, *view, kMergedChoice));
  ASSERT_TRUE(Scan(frame, *view, 0));
  EXPECT_EQ(ChildNames(tree, tree.GetRootItem()),
            (std::vector<std::string>{"RootDir", "MetaDataDir", "LostFilesRoot", "InodeRoot"}));
  // The branch still lists its finds after the other scan ran again.
  Click(*view, ChildNamed(tree, ChildNamed(tree, tree.GetRootItem(), "LostFilesRoot"), "gone"));
  EXPECT_EQ(RowNames(*view), (std::set<std::string>{"g1.txt", "g2.bin"}));
}

}  // namespace
}  // namespace ferrox::testing
