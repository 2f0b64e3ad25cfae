/*
 * Tests the main frame's behaviour around its documents: which menu and buttons show, what a
 * double click opens, what is refused while work runs, and how the program exits. The fixture puts
 * a made-up image into the source lists before a test builds its frame, so the disk view has nodes
 * to act on without a real disk. Scripted dialogs answer at once and record what was shown, and
 * the tests read those records. Volume views get their data from a session made by a replaceable
 * factory, which one test uses to hold an open in progress for as long as it needs.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "present/command_ids.h"
#include "storage/source_lists.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_support.h"
#include "ui/frame/child_frame.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/volume_session.h"

namespace ferrox {
namespace {

using testing::PumpUntil;
using testing::ScriptedInterface;

// An image source with one EXT4 and one FAT32 partition, as discovery
// records it (no file behind it: nothing here reads sectors).
void AddFakeImage(SourceLists& lists, const std::string& path) {
  DiskSource source;
  source.path = path;
  source.vendorId = path;
  source.sizeBytes = 64ull << 20;
  PartitionRecord ext;
  ext.diskPath = path;
  ext.name = "Partition1";
  ext.fsName = "EXT4";
  ext.startSector = 2048;
  ext.sectorCount = 40960;
  ext.typeByte = 0x83;
  // The copy keeps the disk path and the sector count; only the fields set below differ.
  PartitionRecord fat = ext;
  fat.name = "Partition2";
  fat.fsName = "FAT32";
  fat.typeByte = 0x0B;
  // Directly after the first partition: 2048 + 40960 = 43008. With the copied length it ends at
  // sector 83968, within the 131072 sectors of the 64 MiB disk.
  fat.startSector = 43008;
  source.partitions = {ext, fat};
  lists.diskSources.push_back(source);
}

// Compares the text of column 0 and returns the first match, or null when there is none. A null
// parent searches the top level of the tree.
TreeListItem* ChildNamed(TreeListModel& tree, TreeListItem* parent, const std::string& name) {
  for (TreeListItem* child : tree.Children(parent))
    if (tree.GetItemText(child, 0) == name) return child;
  return nullptr;
}

// Collects the entries of each menu on the bar into one flat list, without going into submenus.
// The texts keep their shortcut part and its spaces, and Contains compares whole strings, so an
// expected text must match to the last blank.
std::vector<std::string> MenuTexts(CMainFrame& frame) {
  std::vector<std::string> texts;
  for (QAction* top : frame.menuBar()->actions())
    if (QMenu* menu = top->menu())
      for (QAction* action : menu->actions()) texts.push_back(action->text().toStdString());
  return texts;
}

bool Contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { AddFakeImage(lists, kImage); }
  // The factory outlives a single test, and the one set below captures a reference to a local
  // variable of its test. Clearing it here keeps later tests from calling it.
  void TearDown() override { SetVolumeSessionFactory({}); }

  // Double-clicks the node `name` under the image in the disk view.
  void DoubleClick(CMainFrame& frame, const std::string& name) {
    // A failed ASSERT ends only this helper and the calling test goes on, so callers check the
    // document count themselves.
    CLeftTree& tree = frame.DiskView()->tree();
    TreeListItem* image = ChildNamed(tree.items(), nullptr, kImage);
    ASSERT_NE(image, nullptr);
    // The image's own path stands for the image node; any other name is looked up among its
    // children.
    TreeListItem* node = name == kImage ? image : ChildNamed(tree.items(), image, name);
    ASSERT_NE(node, nullptr) << name;
    tree.Select(node);
    tree.OnDoubleClick(node);
  }

  const std::string kImage = "/nonexistent/fake.img";
  SourceLists lists;
  ScriptedInterface ui;
};

// Menu 129 belongs to the disk view and 145 to a volume view. Each switch is checked by menu id,
// by menu texts and by the tool bar.
TEST_F(FrameTest, MenusAndToolBarFollowTheActiveDocument) {
  CMainFrame frame(lists);
  ASSERT_EQ(frame.DocumentCount(), 1);
  EXPECT_EQ(frame.Document(0)->title(), "FerroxForLinux");
  EXPECT_EQ(frame.CurrentMenuId(), 129);
  EXPECT_TRUE(Contains(MenuTexts(frame), "打开镜像文件     Ctrl+O"));
  const int diskButtons[] = {kOpenImage, kCreateImage, kScanLostPartitions, kPartitionTable, kExtractFreeSpace,
                             kCreateRegion};
  const int volumeButtons[] = {kReopenDisk, kRecoverFile, kRecoverSelected, kSelectAll, kSelectNone,
                               kScanLostFiles, kManualExtract};
  // The two button lists share no id, so each view must show the whole of one list and nothing of
  // the other.
  for (int id : diskButtons) EXPECT_TRUE(frame.ToolbarButtonShown(id)) << id;
  for (int id : volumeButtons) EXPECT_FALSE(frame.ToolbarButtonShown(id)) << id;

  DoubleClick(frame, "Partition1");
  ASSERT_EQ(frame.DocumentCount(), 2);
  EXPECT_EQ(frame.ActiveTabIndex(), 1);
  EXPECT_EQ(frame.Document(1)->title(), "Partition1");
  EXPECT_EQ(frame.CurrentMenuId(), 145);
  EXPECT_TRUE(Contains(MenuTexts(frame), "重新打开磁盘   Ctrl+Alt+D "));
  EXPECT_FALSE(Contains(MenuTexts(frame), "打开镜像文件     Ctrl+O"));
  for (int id : diskButtons) EXPECT_FALSE(frame.ToolbarButtonShown(id)) << id;
  for (int id : volumeButtons) EXPECT_TRUE(frame.ToolbarButtonShown(id)) << id;
  EXPECT_EQ(frame.windowTitle(), QStringLiteral("Partition1 - FerroxForLinux"));

  // The volume view stays open here: changing the tab alone must bring the disk view's menu and
  // buttons back.
  frame.SetActiveTab(0);
  EXPECT_EQ(frame.CurrentMenuId(), 129);
  EXPECT_TRUE(frame.ToolbarButtonShown(kOpenImage));
  EXPECT_FALSE(frame.ToolbarButtonShown(kReopenDisk));
}

TEST_F(FrameTest, DoubleClickOpensOneVolumeViewPerExtPartition) {
  CMainFrame frame(lists);
  DoubleClick(frame, kImage);       // a disk
  DoubleClick(frame, "Partition2");  // FAT32
  EXPECT_EQ(frame.DocumentCount(), 1);
  DoubleClick(frame, "Partition1");
  // The open made the new view active, so the test returns to the disk view before it
  // double-clicks the same partition again.
  frame.SetActiveTab(0);
  DoubleClick(frame, "Partition1");
  EXPECT_EQ(frame.DocumentCount(), 2);
  EXPECT_EQ(frame.pendingVolumeName(), "Partition1");
  // The volume view starts with its root item named like the partition,
  // and the open asked for the name encoding.
  TreeListModel& tree = frame.Document(1)->tree().items();
  ASSERT_NE(tree.GetRootItem(), nullptr);
  EXPECT_EQ(tree.GetItemText(tree.GetRootItem(), 0), "Partition1");
  // Counted after all four double clicks: neither the nodes that open nothing nor the repeated one
  // asked for an encoding.
  EXPECT_EQ(ui.dialogs.encodingDialogs, 1);
  EXPECT_EQ(tree.GetColumnHeading(0), "磁盘分区");
  EXPECT_EQ(tree.GetColumnHeading(1), "File Id");
  EXPECT_EQ(tree.GetColumnHeading(2), "Create Time");
}

TEST_F(FrameTest, OpenImageWorksOnlyInTheDiskView) {
  CMainFrame frame(lists);
  DoubleClick(frame, "Partition1");
  // With a volume view active the command must end before the file dialog, which would have
  // recorded its filter.
  frame.OnCommand(kOpenImage);
  EXPECT_TRUE(ui.dialogs.fileFilters.empty());
  frame.SetActiveTab(0);
  frame.OnCommand(kOpenImage);  // cancelled: the command ends
  ASSERT_EQ(ui.dialogs.fileFilters.size(), 1u);
  EXPECT_EQ(ui.dialogs.fileFilters[0], "Img files (*.img);;All files (*.*)");
  EXPECT_TRUE(ui.dialogs.messages.empty());
}

// Relies on the refusal inside DeviceTree::OpenImageCommand.
TEST_F(FrameTest, OpeningTheSameImageTwiceIsRefused) {
  if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img not built";
  const std::string path = testing::FixturePath("mbr-ext4.img");
  CMainFrame frame(lists);
  // Each command takes one of the two answers, so the second one meets an image that is already
  // loaded.
  ui.dialogs.openFiles = {path, path};
  frame.OnCommand(kOpenImage);
  EXPECT_TRUE(ui.dialogs.messages.empty());
  frame.OnCommand(kOpenImage);
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "已经加载此文件");
  EXPECT_EQ(ui.dialogs.messages[0].caption, "error");
  TreeListModel& tree = frame.DiskView()->tree().items();
  EXPECT_EQ(tree.Children(nullptr).size(), 2u);  // the fake image and this one, once
}

// A volume whose open waits until the test lets it go.
class GatedVolume final : public VolumeSession {
 public:
  // Only a reference is kept, so the flag must outlive the session.
  explicit GatedVolume(std::atomic<bool>& gate) : gate_(gate) {}
  void SetUtf8Names(int) override {}
  // Reports the record as found, so that the open goes on to Open, where the test wants it held.
  bool FindRecord(SourceLists&, const std::string&, const std::string&, bool) override { return true; }
  void SetProgress(ProgressSink* sink) override { sink_ = sink; }
  OpenResult Open() override {
    // SetProgress must have been called before, as the sink is used without a check. The loop
    // below also ends on a stop request, so a session whose gate never opens can still be ended.
    sink_->Begin(10, 1);
    while (!gate_.load() && !sink_->StopRequested()) std::this_thread::yield();
    sink_->Step();
    return OpenResult::kOpened;
  }
  // Building no branches is what leads to the placeholder item checked at the end of the test.
  bool BuildOpenBranches(TreeListModel&, TreeListItem*) override { return false; }

 private:
  std::atomic<bool>& gate_;
  ProgressSink* sink_ = nullptr;
};

TEST_F(FrameTest, AViewAndTheProgramStayWhileAnOperationRuns) {
  // Declared before the frame and so destroyed after it, because the session's worker reads the
  // flag by reference.
  std::atomic<bool> gate{false};
  SetVolumeSessionFactory([&gate] { return std::make_unique<GatedVolume>(gate); });
  CMainFrame frame(lists);
  frame.show();
  DoubleClick(frame, "Partition1");
  ASSERT_EQ(frame.DocumentCount(), 2);
  CLeftTree& tree = frame.Document(1)->tree();
  // A visible progress dialog shows that the open is still held at the gate.
  EXPECT_TRUE(tree.operations().Dialog(Operation::kOpenVolume).isVisible());

  // Closing the view, reopening the disk and closing the program are each refused with one
  // message, in this order. The first and the last share a text; the reopen has its own, with the
  // caption "error".
  frame.OnCommand(kClosePartition);
  EXPECT_EQ(frame.DocumentCount(), 2);
  frame.OnCommand(kReopenDisk);
  EXPECT_FALSE(frame.close());
  ASSERT_EQ(ui.dialogs.messages.size(), 3u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "请等待当前操作完成!");
  EXPECT_EQ(ui.dialogs.messages[1].text, "等待当前操作完成");
  EXPECT_EQ(ui.dialogs.messages[1].caption, "error");
  EXPECT_EQ(ui.dialogs.messages[2].text, "请等待当前操作完成!");
  // Cleared so that the count below covers only what the finished open reports.
  ui.dialogs.messages.clear();

  gate = true;
  // Events must be processed while waiting, so that the frame can take in the end of the open. The
  // hidden dialog, the message and the placeholder are checked only after the counters have
  // dropped.
  ASSERT_TRUE(PumpUntil([&] { return !tree.operations().counters().AnyBusy(); }));
  EXPECT_FALSE(tree.operations().Dialog(Operation::kOpenVolume).isVisible());
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "success");
  // An open that left no roots shows the placeholder.
  TreeListModel& items = tree.items();
  TreeListItem* placeholder = items.GetChildItem(items.GetRootItem());
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(items.GetItemText(placeholder, 0), "RootDir");
  // The File Id column holds 2, the inode number of the root directory in ext file systems.
  EXPECT_EQ(items.GetItemText(placeholder, 1), "2");
  EXPECT_EQ(items.GetItemText(placeholder, 2), "0");
  EXPECT_EQ(items.GetItemImage(placeholder), 12);

  // The check of the root item tells the two commands apart: 1 after selecting all, 0 after
  // selecting none.
  frame.OnCommand(kSelectAll);
  EXPECT_EQ(items.GetCheck(items.GetRootItem()), 1);
  frame.OnCommand(kSelectNone);
  EXPECT_EQ(items.GetCheck(items.GetRootItem()), 0);

  // The same command that was refused above works now that nothing runs.
  frame.OnCommand(kClosePartition);
  EXPECT_EQ(frame.DocumentCount(), 1);
  frame.OnCommand(kClosePartition);  // the disk view is not closed by it
  EXPECT_EQ(frame.DocumentCount(), 1);
}

// Relies on DeviceTree::CloseDeviceNode removing an image's node.
TEST_F(FrameTest, ClosingAnImageFromItsMenuBringsThePictureBack) {
  CMainFrame frame(lists);
  CLeftTree& tree = frame.DiskView()->tree();
  TreeListItem* image = ChildNamed(tree.items(), nullptr, kImage);
  ASSERT_NE(image, nullptr);
  tree.Select(image);
  // The click takes the picture away first; without it the last check would hold even if closing
  // did nothing to the right-hand view.
  tree.OnClick(image);
  EXPECT_FALSE(frame.DiskView()->rightView().PictureShown());
  tree.OnContextCommand(kCloseImage);
  // The node is gone from here on, so the pointer `image` must not be used again.
  EXPECT_EQ(ChildNamed(tree.items(), nullptr, kImage), nullptr);
  EXPECT_TRUE(lists.diskSources.empty());
  EXPECT_TRUE(frame.DiskView()->rightView().PictureShown());
}

TEST_F(FrameTest, ExitAsksFirst) {
  CMainFrame frame(lists);
  // The frame has to be shown first, or its being visible or hidden after each attempt would prove
  // nothing.
  frame.show();
  ui.dialogs.messageAnswer = MessageAnswer::kCancel;
  EXPECT_FALSE(frame.close());
  EXPECT_TRUE(frame.isVisible());
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "您真的要退出程序吗?");
  EXPECT_EQ(ui.dialogs.messages[0].buttons, MessageButtons::kOkCancel);
  // With OK as the answer, the exit command hides the window that the cancelled close left open.
  ui.dialogs.messageAnswer = MessageAnswer::kOk;
  frame.OnCommand(kCloseProgram);
  EXPECT_FALSE(frame.isVisible());
}

TEST_F(FrameTest, HelpOpensTheBundledPageAndAboutShowsTheBox) {
  CMainFrame frame(lists);
  frame.OnCommand(kHelp);
  ASSERT_EQ(ui.dialogs.openedDocuments.size(), 1u);
  const std::filesystem::path page = ui.dialogs.openedDocuments[0];
  EXPECT_EQ(page.filename().string(), "ext软件帮助文档.html");
  // Looks for the page by its name in the source tree, not at the path that was opened, so the
  // test shows that the help file exists under the name the command uses.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(FERROX_SOURCE_DIR) / "ui/help" / page.filename()));
  frame.OnCommand(kAbout);
  EXPECT_EQ(ui.dialogs.aboutBoxes, 1);
}

TEST_F(FrameTest, StatisticsGoToPaneTwoAndABox) {
  CMainFrame frame(lists);
  // Called directly, with no count behind it: the same text goes to the status pane, and the box
  // carries its own caption.
  frame.ShowStatistics("文件数: 3");
  EXPECT_EQ(frame.StatusPaneText(2), QStringLiteral("文件数: 3"));
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].caption, "文件统计");
}

// Left and top are read in that order and each falls back to 0. A missing file or "abc" gives (0,
// 0), and "300" alone gives (300, 0) because the second number is absent.
TEST(WindowPositionTest, SysposGivesLeftAndTop) {
  struct Case {
    const char* content;  // null: no file
    std::pair<int, int> position;
  } cases[] = {{nullptr, {0, 0}}, {"120\n45\n", {120, 45}}, {"abc\n", {0, 0}}, {"300\n", {300, 0}}};
  for (const Case& c : cases) {
    // A new folder for each case keeps one case's file from being read by the next.
    testing::TempDir dir;
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before it is read back.
    if (c.content) std::ofstream(dir / "syspos.txt") << c.content;
    EXPECT_EQ(ReadWindowPosition(dir.path().string()), c.position) << (c.content ? c.content : "(none)");
  }
}

}  // namespace
}  // namespace ferrox
