#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

#include "extfs/ext_volume.h"
#include "present/command_ids.h"
#include "tests/ui/workbench_support.h"
#include "ui/kit/progress_dialog.h"
#include "ui/kit/text_progress_bar.h"

namespace ferrox {
namespace {

using testing::ChildNamed;
using testing::ChildNames;

class FrameFaultsTest : public testing::WorkbenchTest {
 protected:
  static void Key(QWidget& target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&target, &press);
  }
};

// The tab menu's "关闭" closes the active volume view, never the disk view.
TEST_F(FrameFaultsTest, TheTabMenuNeverClosesTheDiskView) {
  CMainFrame frame(lists);
  frame.OnCommand(kCloseTab);
  EXPECT_EQ(frame.DocumentCount(), 1);
  EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"磁盘视图不能关闭"});
  ASSERT_NE(OpenView(frame), nullptr);
  EXPECT_EQ(frame.ActiveTabIndex(), 1);
  frame.OnCommand(kCloseTab);
  EXPECT_EQ(frame.DocumentCount(), 1);
  EXPECT_EQ(frame.ActiveDocument(), frame.DiskView());
}

// Two images, each with its "Partition0": the second opens as
// "Partition0 (2)"; the same node again opens nothing.
TEST_F(FrameFaultsTest, ATakenTitleOpensAnotherNodeWithANumber) {
  if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img not built";
  CMainFrame frame(lists);
  ASSERT_TRUE(frame.OpenImagePath(testing::FixturePath("mbr-ext4.img")));
  ASSERT_NE(OpenView(frame), nullptr);
  TreeListModel& devices = frame.DiskView()->tree().items();
  TreeListItem* other = nullptr;
  for (TreeListItem* disk : devices.Children(nullptr))
    if (devices.GetItemText(disk, 0).find("mbr-ext4.img") != std::string::npos)
      other = ChildNamed(devices, disk, "Partition0");
  ASSERT_NE(other, nullptr);
  frame.SetActiveTab(0);
  frame.DiskView()->tree().Select(other);
  frame.DiskView()->tree().OnDoubleClick(other);
  ASSERT_EQ(frame.DocumentCount(), 3);
  EXPECT_EQ(frame.Document(1)->title(), "Partition0");
  EXPECT_EQ(frame.Document(2)->title(), "Partition0 (2)");
  ASSERT_TRUE(WaitIdle(*frame.Document(2)));
  EXPECT_EQ(ChildNames(frame.Document(2)->tree().items(), frame.Document(2)->tree().items().GetRootItem()),
            (std::vector<std::string>{"RootDir", "MetaDataDir"}));
  frame.SetActiveTab(0);
  frame.DiskView()->tree().OnDoubleClick(other);
  EXPECT_EQ(frame.DocumentCount(), 3);
}

// One selection drives the panes: a selection moved by the keyboard or by
// the right button lists the node it reached.
TEST_F(FrameFaultsTest, KeyboardAndRightClickSelectionDriveTheList) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  TreeListModel& tree = view->tree().items();
  TreeListItem* rootDir = TreeItem(*view, "RootDir");
  Click(*view, rootDir);
  Key(view->tree(), Qt::Key_Down);
  TreeListItem* next = tree.GetSelectedItem();
  ASSERT_NE(next, rootDir);
  EXPECT_EQ(view->tree().lastClicked(), next);
  const std::string name = tree.GetItemText(next, 0);
  // The list now shows the entries of the node the key reached.
  ExtVolume* volume = view->tree().IdleVolume();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(view->list().entryCount(), volume->tree().inodes.Children(view->tree().NodeSlot(next)).size()) << name;

  TreeListItem* root = tree.GetRootItem();
  view->tree().Select(root);
  view->tree().OnRightClick(root, QPoint());
  EXPECT_EQ(view->tree().lastClicked(), root);
  EXPECT_EQ(ChildNames(view->list().items(), nullptr), (std::vector<std::string>{"RootDir", "MetaDataDir"}));
}

// Only the Stop button stops: Return and Esc do nothing, and the dialog is
// shown without taking the focus.
TEST(ProgressDialogKeys, OnlyTheStopButtonStops) {
  testing::EnsureApplication();
  CMyProgressDlg dialog;
  dialog.OpenForOperation(QStringLiteral("保存文件"));
  EXPECT_TRUE(dialog.testAttribute(Qt::WA_ShowWithoutActivating));
  for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &press);
    EXPECT_FALSE(dialog.sink().StopRequested()) << key;
    EXPECT_TRUE(dialog.isVisible()) << key;
  }
  dialog.stopButton()->click();
  EXPECT_TRUE(dialog.sink().StopRequested());
  dialog.CloseFromWorker();
}

// The percentage stands out from both parts of the bar, in any palette.
TEST(ProgressText, StandsOutFromTheBar) {
  const auto luminance = [](const QColor& c) { return 0.299 * c.redF() + 0.587 * c.greenF() + 0.114 * c.blueF(); };
  const QColor backgrounds[] = {kRestColor, QColor(48, 140, 198), QColor(0, 0, 128), QColor(240, 240, 240)};
  const QColor preferred[] = {QColor(239, 239, 239), QColor(48, 140, 198), Qt::black, Qt::white};
  for (const QColor& background : backgrounds)
    for (const QColor& wanted : preferred)
      EXPECT_GE(std::abs(luminance(TextColorOver(background, wanted)) - luminance(background)), 0.4)
          << background.name().toStdString() << " " << wanted.name().toStdString();
}

// A window taller than a page shows more than one page: paging follows the
// window's size, not only its scrolling.
TEST_F(FrameFaultsTest, ATallWindowShowsMoreThanOnePage) {
  CMainFrame frame(lists);
  frame.show();
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  view->list().setMinimumHeight(4000);
  frame.resize(1000, 4200);
  QApplication::processEvents();
  Click(*view, TreeItem(*view, "RootDir/many"));
  CRightList& list = view->list();
  ASSERT_EQ(list.entryCount(), 2000u);
  const int rowHeight = std::max(list.sizeHintForRow(0), list.fontMetrics().height());
  ASSERT_GT(list.viewport()->height(), 100 * rowHeight) << "the window did not grow";
  EXPECT_GT(list.loadedCount(), CRightList::kPageEntries);
  EXPECT_GE(static_cast<long long>(list.items().Children(nullptr).size()) * rowHeight, list.viewport()->height());
}

// The list's columns are wide enough for their texts, and a width the
// user dragged survives resizing and the next folder.
TEST_F(FrameFaultsTest, ListColumnsFitTheirTextsAndKeepTheUsersWidth) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  Click(*view, TreeItem(*view, "RootDir/keep"));
  CRightList& list = view->list();
  TreeListModel& rows = list.items();
  for (int column = 0; column < 5; ++column)
    for (const TreeListItem* row : rows.Children(nullptr))
      EXPECT_GE(rows.GetColumnWidth(column),
                list.fontMetrics().horizontalAdvance(QString::fromStdString(rows.GetItemText(row, column))))
          << column << " " << rows.GetItemText(row, column);
  list.OnUserResizedColumn(2, 333);
  list.SetHostWidth(400);
  list.SetHostWidth(1400);
  Click(*view, TreeItem(*view, "RootDir/many"));
  EXPECT_EQ(rows.GetColumnWidth(2), 333);
}

// Panes 1 and 2 of the status bar belong to the document shown.
TEST_F(FrameFaultsTest, StatusPanesFollowTheTab) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  Click(*view, TreeItem(*view, "RootDir/keep"));
  view->tree().ShowNodeStatistics();
  const QString totals = frame.StatusPaneText(1);
  const QString statistics = frame.StatusPaneText(2);
  EXPECT_TRUE(totals.startsWith(QStringLiteral("总大小 ")));
  EXPECT_TRUE(statistics.startsWith(QStringLiteral("文件统计")));
  frame.SetActiveTab(0);
  EXPECT_EQ(frame.StatusPaneText(1), QString());
  EXPECT_EQ(frame.StatusPaneText(2), QString());
  frame.SetActiveTab(1);
  EXPECT_EQ(frame.StatusPaneText(1), totals);
  EXPECT_EQ(frame.StatusPaneText(2), statistics);
}

// Silent failures now say what happened.
TEST_F(FrameFaultsTest, FailuresThatWereSilentSaySo) {
  CMainFrame frame(lists);
  EXPECT_FALSE(frame.OpenImagePath("/nonexistent/disk.img"));
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "无法打开镜像文件：/nonexistent/disk.img");
  EXPECT_EQ(ui.dialogs.messages[0].caption, "error");

  ui.dialogs.messages.clear();
  ui.dialogs.desktopOpens = false;
  frame.OnCommand(kHelp);
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text.rfind("无法打开帮助文件：", 0), 0u);

  // The image of an open view is closed in the disk view; reopening says
  // the volume is gone.
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  CLeftTree& disks = frame.DiskView()->tree();
  TreeListItem* source = disks.items().GetParentItem(DiskPartition(frame));
  disks.Select(source);
  disks.OnContextCommand(kCloseImage);
  ASSERT_EQ(DiskPartition(frame), nullptr);
  frame.SetActiveTab(1);
  ui.dialogs.messages.clear();
  frame.OnCommand(kReopenDisk);
  ASSERT_TRUE(WaitIdle(*view));
  EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"找不到要打开的分区或逻辑卷：Partition0"});
}

TEST(GuiCommandLine, HelpPrintsUsageAndExits) {
  std::string output;
  const int status = testing::RunCommand(
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" FERROX_BINARY_DIR "/ui/ferrox-gui' --help", &output);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output.rfind("Usage: ferrox-gui", 0), 0u) << output;
}

// The start window fits the screen; without "syspos.txt" it is placed at
// the top-left corner by the program, before it is shown.
TEST_F(FrameFaultsTest, TheStartWindowFitsAndIsPlacedByTheProgram) {
  CMainFrame frame(lists);
  const QRect room = frame.screen()->availableGeometry();
  EXPECT_LE(frame.width(), room.width());
  EXPECT_LE(frame.height(), room.height());
  frame.ApplyWindowPosition(out.path().string());
  EXPECT_EQ(frame.pos(), QPoint(0, 0));
  EXPECT_TRUE(frame.testAttribute(Qt::WA_Moved));
}

}  // namespace
}  // namespace ferrox
