#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "present/command_ids.h"
#include "tests/scans/lost_file_test_support.h"
#include "tests/ui/workbench_support.h"

namespace ferrox::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One row of the file list, column by column.
using Row = std::vector<std::string>;

// The rows `ferrox scan journal` prints for `image` ("/JournalRoot/NAME",
// attribute, size, time, inode; tab-separated), the leading
// "/JournalRoot/" taken off the name.
std::vector<Row> CliJournalRows(const std::string& image) {
  std::vector<Row> rows;
#ifdef FERROX_CLI_BINARY
  std::string out;
  RunCommand(std::string(FERROX_CLI_BINARY) + " --no-drives --quiet --image '" + image + "' scan journal '" + image +
                 "' 2>/dev/null",
             &out);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    Row row;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) row.push_back(field);
    const std::string prefix = "/JournalRoot/";
    // The list's five columns; the command line adds how many of a find's
    // blocks are reused.
    if (row.size() >= 5 && row[0].rfind(prefix, 0) == 0) {
      row.resize(5);
      row[0] = row[0].substr(prefix.size());
      rows.push_back(row);
    }
  }
#else
  (void)image;
#endif
  return rows;
}

// A frame with a journal fixture opened in a volume view; 32874 answered by
// the scripted dialog.
class JournalScanViewTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!HaveFixture(GetParam())) GTEST_SKIP() << GetParam() << " could not be built here";
    InstallExtVolumeSessions();
    ui.dialogs.encodingChoice = 1;
  }
  void TearDown() override { SetVolumeSessionFactory({}); }

  std::string Image() const { return FixturePath(GetParam()); }

  CChildFrame* OpenView(CMainFrame& frame) { return OpenImageView(frame, ui, Image()); }
  bool Scan(CMainFrame& frame, CChildFrame& view, int choice) { return RunLostFileScan(frame, ui, view, choice); }

  // Clicks the top-level branch `name` and returns it.
  static TreeListItem* ClickBranch(CChildFrame& view, const std::string& name) {
    TreeListModel& tree = view.tree().items();
    TreeListItem* item = ChildNamed(tree, tree.GetRootItem(), name);
    if (item) {
      view.tree().Select(item);
      view.tree().OnClick(item);
    }
    return item;
  }

  static std::vector<Row> ListRows(CChildFrame& view) {
    std::vector<Row> rows;
    TreeListModel& list = view.list().items();
    for (TreeListItem* row : list.Children(nullptr)) {
      Row columns;
      for (int column = 0; column < 5; ++column) columns.push_back(list.GetItemText(row, column));
      rows.push_back(columns);
    }
    return rows;
  }

  static TreeListItem* RowNamed(CChildFrame& view, const std::string& name) {
    TreeListModel& list = view.list().items();
    for (TreeListItem* row : list.Children(nullptr))
      if (list.GetItemText(row, 0) == name) return row;
    return nullptr;
  }

  SourceLists lists;
  ScriptedInterface ui;
  TempDir out;
};

// Choice 2: "JournalRoot" joins the tree under the journal scan's title;
// its rows are what `ferrox scan journal` lists, column for column, red;
// checked and saved, each is the file that was deleted (the link its
// target's name), and a second run replaces the branch.
TEST_P(JournalScanViewTest, FindsAreListedAsTheCliListsThemAndSaveByteExact) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Scan(frame, *view, 2));
  ASSERT_TRUE(Scan(frame, *view, 2));
  EXPECT_TRUE(ui.dialogs.messages.empty()) << ui.dialogs.messages.front().text;
  CMyProgressDlg& dialog = view->tree().operations().Dialog(Operation::kJournalScan);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("扫描丢失文件-日志"));
  EXPECT_FALSE(dialog.IsOpen());
  TreeListModel& tree = view->tree().items();
  EXPECT_EQ(ChildNames(tree, tree.GetRootItem()), (std::vector<std::string>{"RootDir", "MetaDataDir", "JournalRoot"}));
  TreeListItem* journalRoot = ClickBranch(*view, "JournalRoot");
  ASSERT_NE(journalRoot, nullptr);
  EXPECT_EQ(tree.GetItemText(journalRoot, 1), "3");
  EXPECT_EQ(tree.GetItemText(journalRoot, 2), "3");

  const std::vector<Row> rows = ListRows(*view);
#ifdef FERROX_CLI_BINARY
  EXPECT_EQ(rows, CliJournalRows(Image()));
#endif
  std::set<std::string> names;
  for (const Row& row : rows) names.insert(row[0]);
  EXPECT_EQ(names, (std::set<std::string>{"note.txt", "numbers.txt", "random.bin", "link"}));

  TreeListModel& list = view->list().items();
  for (TreeListItem* row : list.Children(nullptr)) {
    EXPECT_EQ(list.GetItemTextColor(row), TreeListModel::kRed) << list.GetItemText(row, 0);
    list.SetCheck(row, 1);
    view->list().OnRowCheckChanged(row);
  }
  ui.dialogs.outputFolders = {out.path().string()};
  view->list().OnContextCommand(kSaveCheckedRows);
  ASSERT_TRUE(WaitViewIdle(*view));
  for (const std::string name : {"note.txt", "numbers.txt", "random.bin"})
    EXPECT_EQ(ReadAll(out / name), ReadAll(FixturePath("jnl-tree/docs/" + name))) << name;
  EXPECT_EQ(ReadAll(out / "link"), "note.txt");
}

// One find saved alone from the list, and its statistics: the folder the
// journal's copies of /docs place it in.
TEST_P(JournalScanViewTest, SelectedFindSavesAndTellsItsFolder) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Scan(frame, *view, 2));
  ASSERT_NE(ClickBranch(*view, "JournalRoot"), nullptr);
  TreeListItem* row = RowNamed(*view, "random.bin");
  ASSERT_NE(row, nullptr);
  view->list().items().SelectItem(row);
  ui.dialogs.messages.clear();
  view->list().ShowRowStatistics();
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].caption, "文件统计");
  EXPECT_NE(ui.dialogs.messages[0].text.find("原路径：/docs/random.bin"), std::string::npos)
      << ui.dialogs.messages[0].text;
  ui.dialogs.outputFolders = {out.path().string()};
  view->list().OnContextCommand(kSaveSelectedRow);
  ASSERT_TRUE(WaitViewIdle(*view));
  EXPECT_EQ(ReadAll(out / "random.bin"), ReadAll(FixturePath("jnl-tree/docs/random.bin")));
  EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, JournalScanViewTest, ::testing::Values("jnl-ext4-16.img", "jnl-ext3-1k.img"),
                         [](const auto& info) { return CaseNameOf(info.param); });

// The deleted files' maps were cleared by the delete: alone the deleted-
// inode scan has nothing to save of them; after the journal scan its finds
// take map and size from the journal's newest copies and save whole. (On
// ext3 the tree build keeps no node of an inode whose delete cleared size,
// map and links, so there the deleted-inode scan has no such finds.)
class JournalFillsDeletedScanTest : public JournalScanViewTest {};

TEST_P(JournalFillsDeletedScanTest, DeletedScanAfterItFillsClearedMaps) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(Scan(frame, *view, 0));
  std::set<std::string> emptyBefore;  // finds that said no data was left
  ASSERT_NE(ClickBranch(*view, "InodeRoot"), nullptr);
  for (TreeListItem* row : view->list().items().Children(nullptr)) {
    view->list().items().SelectItem(row);
    ui.dialogs.messages.clear();
    view->list().ShowRowStatistics();
    if (!ui.dialogs.messages.empty() && ui.dialogs.messages[0].text.find("无数据") != std::string::npos)
      emptyBefore.insert(view->list().items().GetItemText(row, 0));
  }
  ASSERT_TRUE(Scan(frame, *view, 2));
  ASSERT_TRUE(Scan(frame, *view, 0));
  TreeListModel& tree = view->tree().items();
  EXPECT_EQ(ChildNames(tree, tree.GetRootItem()),
            (std::vector<std::string>{"RootDir", "MetaDataDir", "JournalRoot", "InodeRoot"}));
  ASSERT_NE(ClickBranch(*view, "InodeRoot"), nullptr);
  std::map<std::string, std::uint32_t> deleted;  // name -> inode, from the fixture's record
  std::ifstream truth(FixturePath("jnl-truth.txt"));
  std::string image, name;
  std::uint32_t inode = 0;
  std::uint64_t size = 0;
  while (truth >> image >> name >> inode >> size)
    if (image == GetParam()) deleted[name] = inode;
  ui.dialogs.outputFolders = {out.path().string()};
  for (const std::string file : {"note.txt", "random.bin"}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(deleted.count(file));
    TreeListItem* row = RowNamed(*view, "$$" + std::to_string(deleted.at(file)));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(emptyBefore.count("$$" + std::to_string(deleted.at(file))));
    view->list().items().SelectItem(row);
    ui.dialogs.messages.clear();
    view->list().ShowRowStatistics();
    ASSERT_EQ(ui.dialogs.messages.size(), 1u);
    EXPECT_NE(ui.dialogs.messages[0].text.find("块映射取自日志"), std::string::npos) << ui.dialogs.messages[0].text;
    ui.dialogs.outputFolders = {out.path().string()};
    view->list().OnContextCommand(kSaveSelectedRow);
    ASSERT_TRUE(WaitViewIdle(*view));
    EXPECT_EQ(ReadAll(out / ("$$" + std::to_string(deleted.at(file)))),
              ReadAll(FixturePath("jnl-tree/docs/" + file)));
  }
}

INSTANTIATE_TEST_SUITE_P(Ext4Layouts, JournalFillsDeletedScanTest,
                         ::testing::Values("jnl-ext4-16.img", "jnl-ext4-8.img"),
                         [](const auto& info) { return CaseNameOf(info.param); });

// The refusals: while a journal scan runs its launcher waits; a file system
// without a journal has none to read; a journal whose superblock was zeroed
// gives an empty root and says why.
class JournalScanRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallExtVolumeSessions();
    ui.dialogs.encodingChoice = 1;
  }
  void TearDown() override { SetVolumeSessionFactory({}); }

  CChildFrame* OpenView(CMainFrame& frame, const std::string& fixture) {
    if (!frame.OpenImagePath(FixturePath(fixture))) return nullptr;
    CChildFrame* view = OpenPartitionView(frame, fixture);
    if (view) ui.dialogs.messages.clear();
    return view;
  }

  // 32874 with choice 2; the one message it showed ("" when none).
  std::pair<std::string, std::string> ScanJournalChoice(CMainFrame& frame, CChildFrame& view) {
    ui.dialogs.messages.clear();
    ui.dialogs.lostFileScans = {2};
    frame.OnCommand(kScanLostFiles);
    EXPECT_TRUE(WaitViewIdle(view));
    EXPECT_LE(ui.dialogs.messages.size(), 1u);
    if (ui.dialogs.messages.empty()) return {};
    return {ui.dialogs.messages.back().text, ui.dialogs.messages.back().caption};
  }

  static std::vector<std::string> TopNames(CChildFrame& view) {
    TreeListModel& tree = view.tree().items();
    return ChildNames(tree, tree.GetRootItem());
  }

  SourceLists lists;
  ScriptedInterface ui;
};

TEST_F(JournalScanRefusalTest, WhileRunningAndWithoutAJournal) {
  if (!HaveFixture("jnl-ext4-16.img") || !HaveFixture("scans-ext2.img")) GTEST_SKIP() << "journal fixtures not built";
  CMainFrame frame(lists);
  CChildFrame* journalled = OpenView(frame, "jnl-ext4-16.img");
  ASSERT_NE(journalled, nullptr);
  journalled->tree().operations().counters().journalScanBusy = 1;
  ui.dialogs.lostFileScans = {2};
  frame.OnCommand(kScanLostFiles);
  journalled->tree().operations().counters().journalScanBusy = 0;
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "等待当前操作完成！");
  EXPECT_EQ(ui.dialogs.messages[0].caption, "waiting");
  EXPECT_FALSE(journalled->tree().operations().Dialog(Operation::kJournalScan).IsOpen());
  EXPECT_EQ(TopNames(*journalled), (std::vector<std::string>{"RootDir", "MetaDataDir"}));

  CChildFrame* plain = OpenView(frame, "scans-ext2.img");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(ScanJournalChoice(frame, *plain), (std::pair<std::string, std::string>{"此文件系统没有日志", "error"}));
  EXPECT_EQ(TopNames(*plain), (std::vector<std::string>{"RootDir", "MetaDataDir"}));
  EXPECT_FALSE(plain->tree().operations().Dialog(Operation::kJournalScan).IsOpen());
}

TEST_F(JournalScanRefusalTest, ZeroedJournalSuperblockGivesAnEmptyRootAndSaysSo) {
  if (!HaveFixture("jnl-zeroed.img")) GTEST_SKIP() << "jnl-zeroed.img could not be built here";
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame, "jnl-zeroed.img");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(ScanJournalChoice(frame, *view).first, "日志超级块无效，未读取日志");
  EXPECT_EQ(TopNames(*view), (std::vector<std::string>{"RootDir", "MetaDataDir", "JournalRoot"}));
  TreeListModel& tree = view->tree().items();
  EXPECT_TRUE(tree.Children(ChildNamed(tree, tree.GetRootItem(), "JournalRoot")).empty());
}

}  // namespace
}  // namespace ferrox::testing
