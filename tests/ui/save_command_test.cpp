#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "tests/ui/workbench_support.h"
#include "present/command_ids.h"
#include "ui/frame/save_command.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;
using testing::ChildNamed;
using testing::ChildNames;
using testing::IcatSha;
using testing::ShaOf;

std::string Underscored(std::string name) {
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

class SaveCommandTest : public testing::WorkbenchTest {};

// Every row of a folder checked and saved from the list: each written file
// is what icat reads for the row's inode (the deleted one included), and
// the summary tells files, bytes and failures.
TEST_F(SaveCommandTest, CheckedRowsAreWrittenAsIcatReadsThem) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  Click(*view, TreeItem(*view, "RootDir/keep"));
  TreeListModel& list = view->list().items();
  ASSERT_EQ(list.Children(nullptr).size(), 3u);
  std::vector<std::pair<std::string, std::uint32_t>> expected;
  std::uint64_t bytes = 0;
  for (TreeListItem* row : list.Children(nullptr)) {
    list.SetCheck(row, 1);
    view->list().OnRowCheckChanged(row);
    expected.emplace_back(list.GetItemText(row, 0), std::stoul(list.GetItemText(row, 4)));
    bytes += std::stoull(list.GetItemText(row, 2));
  }
  // Every row checked checks the folder's node in the tree.
  EXPECT_EQ(view->tree().items().GetCheck(TreeItem(*view, "RootDir/keep")), 1);
  ui.dialogs.outputFolders = {out.path().string()};
  view->list().OnContextCommand(kSaveCheckedRows);
  ASSERT_TRUE(WaitIdle(*view));
  for (const auto& [name, inode] : expected) EXPECT_EQ(ShaOf(out / Underscored(name)), IcatSha(inode, out.path())) << name;
  ASSERT_FALSE(ui.dialogs.messages.empty());
  EXPECT_EQ(ui.dialogs.messages.back().text,
            "完成：写入 3 个文件，共 " + std::to_string(bytes) + " 字节；失败 0 个");
  EXPECT_FALSE(view->tree().operations().Dialog(Operation::kSaveChecked).IsOpen());
}

// Ctrl+S saves the checked nodes of the tree: a checked folder whole (with
// its UTF-8 name), beside the checked rows of the folder listed.
TEST_F(SaveCommandTest, CheckedTreeNodesAndRowsAreSavedTogether) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  TreeListModel& tree = view->tree().items();
  tree.SetCheck(TreeItem(*view, "RootDir/文档"), 1);
  Click(*view, TreeItem(*view, "RootDir/keep"));
  TreeListModel& list = view->list().items();
  TreeListItem* random = ChildNamed(list, nullptr, "random.bin");
  ASSERT_NE(random, nullptr);
  list.SetCheck(random, 1);
  ui.dialogs.outputFolders = {out.path().string()};
  frame.OnCommand(kRecoverSelected);
  ASSERT_TRUE(WaitIdle(*view));
  EXPECT_EQ(ShaOf(out / "文档" / "说明.txt"), IcatSha(testing::FlsInode("文档/说明.txt"), out.path()));
  EXPECT_EQ(ShaOf(out / "random.bin"), IcatSha(testing::FlsInode("keep/random.bin"), out.path()));
  EXPECT_FALSE(fs::exists(out / "a_b.txt"));
  EXPECT_EQ(ui.dialogs.messages.back().text.rfind("完成：写入 2 个文件", 0), 0u);
}

// The selected node of the tree is written under its own name, a folder
// with everything in it; the selected row likewise.
TEST_F(SaveCommandTest, TheSelectedNodeOrRowIsWritten) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  view->tree().Select(TreeItem(*view, "RootDir/文档"));
  ui.dialogs.outputFolders = {out.path().string()};
  view->tree().OnContextCommand(kSaveSelectedNode);
  ASSERT_TRUE(WaitIdle(*view));
  EXPECT_EQ(ShaOf(out / "文档" / "说明.txt"), IcatSha(testing::FlsInode("文档/说明.txt"), out.path()));

  Click(*view, TreeItem(*view, "RootDir/keep"));
  view->list().Select(ChildNamed(view->list().items(), nullptr, "random.bin"));
  ui.dialogs.outputFolders = {out.path().string()};
  view->list().OnContextCommand(kSaveSelectedRow);
  ASSERT_TRUE(WaitIdle(*view));
  EXPECT_EQ(ShaOf(out / "random.bin"), IcatSha(testing::FlsInode("keep/random.bin"), out.path()));
}

// Each save command refuses while its own save runs, with its own text;
// with nothing to save it says so and asks for no folder; with the root
// selected the two recover commands do nothing.
TEST_F(SaveCommandTest, RefusalsAndNothingToSave) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  Click(*view, TreeItem(*view, "RootDir/keep"));
  view->tree().Select(TreeItem(*view, "RootDir/keep"));
  BusyCounters& counters = view->tree().operations().counters();
  struct Case {
    const char* where;
    std::function<void()> run;
    std::atomic<int>* counter;
    std::string text;
    std::string caption;
  };
  const std::vector<Case> cases = {
      {"frame 32854", [&] { frame.OnCommand(kRecoverFile); }, &counters.saveSelectedBusy, "等待当前保存操作完成", "error"},
      {"tree 32784", [&] { view->tree().OnContextCommand(kSaveSelectedNode); }, &counters.saveSelectedBusy,
       "等待当前保存操作完成", "error"},
      {"list 32835", [&] { view->list().OnContextCommand(kSaveSelectedRow); }, &counters.saveSelectedBusy,
       "等待当前保存操作完成", "error"},
      {"frame 32855", [&] { frame.OnCommand(kRecoverSelected); }, &counters.saveCheckedBusy, "等待当前操作完成", "waiting"},
      {"tree 32849", [&] { view->tree().OnContextCommand(kSaveCheckedNodes); }, &counters.saveCheckedBusy,
       "等待当前操作完成", "waiting"},
      {"list 32868", [&] { view->list().OnContextCommand(kSaveCheckedRows); }, &counters.saveCheckedBusy,
       "等待当前操作完成", "waiting"},
  };
  for (const Case& c : cases) {
    ui.dialogs.messages.clear();
    c.counter->store(1);
    c.run();
    c.counter->store(0);
    ASSERT_EQ(ui.dialogs.messages.size(), 1u) << c.where;
    EXPECT_EQ(ui.dialogs.messages[0].text, c.text) << c.where;
    EXPECT_EQ(ui.dialogs.messages[0].caption, c.caption) << c.where;
  }
  EXPECT_EQ(ui.dialogs.outputFolderDialogs, 0);

  // Nothing checked, no row selected.
  for (int id : {kSaveCheckedRows, kSaveSelectedRow}) {
    ui.dialogs.messages.clear();
    view->list().OnContextCommand(id);
    EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"没有选择要保存的文件"}) << id;
  }
  EXPECT_EQ(ui.dialogs.outputFolderDialogs, 0);

  ui.dialogs.messages.clear();
  view->tree().Select(view->tree().items().GetRootItem());
  frame.OnCommand(kRecoverFile);
  frame.OnCommand(kRecoverSelected);
  EXPECT_TRUE(ui.dialogs.messages.empty());
  EXPECT_EQ(ui.dialogs.asked, 0);
}

TEST(ExportSummaryText, SaysWhatWasWrittenAndWhatFailed) {
  const struct {
    ExportTotals totals;
    bool stopped;
    std::string text;
  } cases[] = {
      {{2, 30, 0, 0, 0}, false, "完成：写入 2 个文件，共 30 字节；失败 0 个"},
      {{1, 5, 3, 2, 7}, false, "完成：写入 1 个文件，共 5 字节；失败 3 个（其中 2 个无法完整读取）"},
      {{0, 0, 0, 0, 0}, true, "已停止：写入 0 个文件，共 0 字节；失败 0 个"},
      {{4, 9, 1, 0, 0, 1}, false, "完成：写入 4 个文件，共 9 字节；失败 1 个；1个文件的数据块已被其他文件占用，未保存"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExportSummaryText(c.totals, c.stopped), c.text);
}

TEST(ExportSummaryText, NamesAFullOutputAndTheFileItCut) {
  ExportTotals totals{3, 300, 1, 0, 0, 0, 1};
  const std::string text = ExportSummaryText(totals, false, ENOSPC, {CutFile{"a/big.bin", 4096, 10000}});
  EXPECT_EQ(text, std::string("输出磁盘已满（") + std::strerror(ENOSPC) +
                      "），保存已停止：写入 3 个文件，共 300 字节；失败 1 个；a/big.bin 未写完（已写 4096 / 10000 字节）");
}

}  // namespace
}  // namespace ferrox
