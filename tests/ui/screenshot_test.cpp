// The screenshot set: each test brings the workbench into one state on a
// fixture image, checks what it shows, and saves the picture of it to the
// folder FERROX_SCREENSHOT_DIR names (scripts/screenshots sets it to
// docs/screenshots), or to <build>/ui-screenshots. Dialogs are pictured over
// the frame with a plain caption strip, since the offscreen platform draws
// no window decorations.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSplitter>
#include <cstdlib>
#include <filesystem>

#include "present/command_ids.h"
#include "present/scanned_partition_nodes.h"
#include "storage/source_lists.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_support.h"
#include "tests/ui/workbench_support.h"
#include "ui/dialogs/inode_edit_dialog.h"
#include "ui/dialogs/save_file_dialog.h"
#include "ui/dialogs/scan_partition_dialog.h"
#include "ui/frame/child_frame.h"
#include "ui/frame/ext_volume_session.h"
#include "ui/frame/main_frame.h"
#include "ui/kit/progress_dialog.h"

namespace ferrox {
namespace {

constexpr int kShotWidth = 1100;
constexpr int kShotHeight = 680;

std::filesystem::path ShotFolder() {
  const char* chosen = std::getenv("FERROX_SCREENSHOT_DIR");
  const std::filesystem::path folder = chosen && *chosen ? std::filesystem::path(chosen)
                                                         : std::filesystem::path(FERROX_BINARY_DIR) / "ui-screenshots";
  std::filesystem::create_directories(folder);
  return folder;
}

bool Save(const QPixmap& shot, const std::string& name) {
  return !shot.isNull() && shot.save(QString::fromStdString((ShotFolder() / name).string()), "PNG", 9);
}

QPixmap Grab(QWidget& widget) {
  QApplication::processEvents();
  return widget.grab();
}

// `dialog` as the window manager would frame it: a caption strip with its
// title above its client area.
QPixmap Framed(QWidget& dialog) {
  // The size the dialog opens with, or more when its contents need it.
  dialog.resize(dialog.size().expandedTo(dialog.sizeHint()));
  dialog.show();
  const QPixmap body = Grab(dialog);
  constexpr int kCaption = 26;
  QPixmap shot(body.width() + 2, body.height() + kCaption + 2);
  QPainter painter(&shot);
  painter.fillRect(shot.rect(), QColor(60, 90, 140));
  painter.fillRect(QRect(1, 1, body.width(), kCaption), QColor(100, 150, 200));
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(10, 1, body.width() - 20, kCaption), Qt::AlignVCenter | Qt::AlignLeft, dialog.windowTitle());
  painter.drawPixmap(1, kCaption + 1, body);
  return shot;
}

// `dialog` centred over the picture of `frame`.
QPixmap Over(QWidget& frame, QWidget& dialog) {
  QPixmap shot = Grab(frame);
  const QPixmap framed = Framed(dialog);
  QPainter painter(&shot);
  const QPoint at((shot.width() - framed.width()) / 2, (shot.height() - framed.height()) / 2);
  painter.fillRect(QRect(at + QPoint(4, 4), framed.size()), QColor(0, 0, 0, 60));
  painter.drawPixmap(at, framed);
  return shot;
}

class ScreenshotTest : public testing::WorkbenchTest {
 protected:
  static void Show(CMainFrame& frame) {
    frame.resize(kShotWidth, kShotHeight);
    frame.show();
    QApplication::processEvents();
  }
  // The disk view's tree gets room for its five columns.
  static void WidenTree(CChildFrame& document) {
    if (auto* splitter = document.findChild<QSplitter*>()) splitter->setSizes({640, kShotWidth - 640});
    QApplication::processEvents();
  }
};

// The disk view with an image opened: first the picture, then the facts of
// the image once it is clicked.
TEST_F(ScreenshotTest, DiskViewWithAnImage) {
  if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img not built";
  const std::string path = testing::FixturePath("mbr-ext4.img");
  CMainFrame frame(lists);
  Show(frame);
  ASSERT_TRUE(frame.OpenImagePath(path));
  ASSERT_TRUE(frame.OpenImagePath(testing::FixturePath("gui-ext4.img")));
  WidenTree(*frame.DiskView());

  CLeftTree& tree = frame.DiskView()->tree();
  TreeListModel& items = tree.items();
  ASSERT_EQ(items.Children(nullptr).size(), 2u);
  TreeListItem* image = items.GetRootItem();
  EXPECT_EQ(items.GetItemText(image, 0), path);
  // One row per partition record, with its file-system name.
  const DiskSource& source = lists.diskSources.front();
  ASSERT_EQ(items.Children(image).size(), source.partitions.size());
  for (std::size_t i = 0; i < source.partitions.size(); ++i)
    EXPECT_EQ(items.GetItemText(items.Children(image)[i], kFsTypeColumn), source.partitions[i].fsName);
  EXPECT_TRUE(frame.DiskView()->rightView().PictureShown());
  EXPECT_TRUE(Save(Grab(frame), "disk-view-picture.png"));

  // A click on the image shows its facts instead of the picture.
  tree.Select(image);
  tree.OnClick(image);
  CRightTopView& right = frame.DiskView()->rightView();
  EXPECT_FALSE(right.PictureShown());
  TreeListModel& facts = right.list().items();
  ASSERT_GE(facts.Children(nullptr).size(), 3u);
  EXPECT_EQ(facts.GetItemText(facts.GetRootItem(), 0), "驱动类型");
  EXPECT_EQ(facts.GetItemText(facts.GetRootItem(), 1), "系统文件");
  EXPECT_EQ(facts.GetColumnHeading(0), "Name");
  EXPECT_EQ(facts.GetColumnHeading(1), "Value");
  EXPECT_TRUE(Save(Grab(frame), "disk-view.png"));
  EXPECT_TRUE(ui.dialogs.messages.empty());
  ASSERT_FALSE(source.partitions.empty());
  EXPECT_EQ(items.GetItemText(items.GetChildItem(image), kFsTypeColumn), "EXT4");
}

// A volume view with RootDir listed.
TEST_F(ScreenshotTest, VolumeViewListingRootDir) {
  if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img not built";
  CMainFrame frame(lists);
  Show(frame);
  ASSERT_TRUE(frame.OpenImagePath(testing::FixturePath("mbr-ext4.img")));
  TreeListModel& devices = frame.DiskView()->tree().items();
  TreeListItem* partition = devices.GetChildItem(devices.GetRootItem());
  ASSERT_NE(partition, nullptr);
  frame.DiskView()->tree().Select(partition);
  frame.DiskView()->tree().OnDoubleClick(partition);
  ASSERT_EQ(frame.DocumentCount(), 2);
  CChildFrame& view = *frame.Document(1);
  ASSERT_TRUE(WaitIdle(view));
  TreeListModel& tree = view.tree().items();
  TreeListItem* rootDir = tree.GetChildItem(tree.GetRootItem());
  ASSERT_NE(rootDir, nullptr);
  tree.Expand(rootDir);
  Click(view, rootDir);
  EXPECT_FALSE(view.list().items().Children(nullptr).empty());
  EXPECT_TRUE(Save(Grab(frame), "volume-view.png"));
}

// The 2,000-entry folder of the gui fixture, its first rows checked, with
// a deleted file of another folder in red in the tree's listing before it.
TEST_F(ScreenshotTest, VolumeViewWithALongFolder) {
  CMainFrame frame(lists);
  Show(frame);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  TreeListModel& tree = view->tree().items();
  tree.Expand(TreeItem(*view, "RootDir"));
  Click(*view, TreeItem(*view, "RootDir/many"));
  TreeListModel& list = view->list().items();
  const auto& rows = list.Children(nullptr);
  ASSERT_GE(rows.size(), CRightList::kPageEntries);
  EXPECT_EQ(view->list().entryCount(), 2000u);
  for (std::size_t i = 0; i < 5; ++i) list.SetCheck(rows[i], 1);
  view->list().Select(rows[2]);
  EXPECT_TRUE(Save(Grab(frame), "volume-long-folder.png"));
}

// The output-folder dialog of a save, over the view whose rows are checked.
TEST_F(ScreenshotTest, SaveDialog) {
  CMainFrame frame(lists);
  Show(frame);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  view->tree().items().Expand(TreeItem(*view, "RootDir"));
  Click(*view, TreeItem(*view, "RootDir/keep"));
  TreeListModel& list = view->list().items();
  for (TreeListItem* row : list.Children(nullptr)) list.SetCheck(row, 1);
  CMySaveFileDlg dialog(&frame);
  auto* path = dialog.findChild<QLineEdit*>();
  ASSERT_NE(path, nullptr);
  path->setText(QStringLiteral("/mnt/backup/recovered"));
  EXPECT_EQ(dialog.Path(), "/mnt/backup/recovered");
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Recover"));
  EXPECT_TRUE(Save(Over(frame, dialog), "save-dialog.png"));
  dialog.hide();
}

// A progress dialog part of the way through, over the view.
TEST_F(ScreenshotTest, ProgressDialog) {
  CMainFrame frame(lists);
  Show(frame);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  view->tree().items().Expand(TreeItem(*view, "RootDir"));
  Click(*view, TreeItem(*view, "RootDir/keep"));
  CMyProgressDlg dialog(&frame);
  dialog.OpenForOperation(QStringLiteral("保存文件"));
  dialog.Begin(100, 1);
  dialog.SetPosition(37);
  EXPECT_EQ(dialog.StatusText(), QStringLiteral("正在保存文件"));
  EXPECT_TRUE(Save(Over(frame, dialog), "progress-dialog.png"));
  dialog.CloseFromWorker();
}

// The inode editor on a file of several extents.
TEST_F(ScreenshotTest, InodeEditor) {
  CMainFrame frame(lists);
  Show(frame);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  view->tree().items().Expand(TreeItem(*view, "RootDir"));
  Click(*view, TreeItem(*view, "RootDir/keep"));
  ExtVolume* volume = view->tree().IdleVolume();
  ASSERT_NE(volume, nullptr);
  CInodeEditDlg dialog(*volume, &frame);
  const std::uint32_t random = testing::FlsInode("keep/random.bin");
  ASSERT_NE(random, 0u);
  dialog.ShowInode(random);
  EXPECT_EQ(dialog.Box(1032)->text(), QStringLiteral("700000"));
  EXPECT_TRUE(dialog.ExtentLayoutShown());
  EXPECT_TRUE(Save(Over(frame, dialog), "inode-editor.png"));
  dialog.hide();
}

// The lost-partition scan: its dialog over the disk view of a disk whose
// table was zeroed, then the three file systems it found.
TEST_F(ScreenshotTest, LostPartitionScan) {
  if (!testing::HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture lost-zeroed.img not built";
  CMainFrame frame(lists);
  Show(frame);
  const std::string path = testing::FixturePath("lost-zeroed.img");
  ASSERT_TRUE(frame.OpenImagePath(path));
  WidenTree(*frame.DiskView());
  CLeftTree& disks = frame.DiskView()->tree();
  TreeListModel& tree = disks.items();
  TreeListItem* image = FindScanSourceNode(tree, path, false);
  ASSERT_NE(image, nullptr);
  disks.Select(image);
  disks.OnClick(image);
  {
    CScanPartitionDlg dialog(255, &frame);
    EXPECT_EQ(dialog.HeadsBox()->currentText(), QStringLiteral("255"));
    EXPECT_TRUE(Save(Over(frame, dialog), "scan-partition-dialog.png"));
    dialog.hide();
  }
  ui.dialogs.partitionScans = {PartitionScanChoice{1, 255}};
  frame.OnCommand(kScanLostPartitions);
  ASSERT_TRUE(WaitIdle(*frame.DiskView()));
  ASSERT_EQ(tree.Children(image).size(), 3u);
  TreeListItem* find = tree.Children(image)[1];
  EXPECT_EQ(tree.GetItemText(find, kStartColumn), "45001 sectors");
  disks.Select(find);
  disks.OnClick(find);
  EXPECT_TRUE(Save(Grab(frame), "lost-partitions.png"));
}

// The deleted-inode scan of an ext2 volume: "InodeRoot" joins the tree and
// its finds are listed in red.
TEST_F(ScreenshotTest, DeletedInodeScanInRed) {
  if (!testing::HaveFixture("scans-ext2.img")) GTEST_SKIP() << "fixture scans-ext2.img not built";
  CMainFrame frame(lists);
  Show(frame);
  const std::string path = testing::FixturePath("scans-ext2.img");
  ASSERT_TRUE(frame.OpenImagePath(path));
  TreeListModel& devices = frame.DiskView()->tree().items();
  TreeListItem* partition = testing::ChildNamed(devices, FindScanSourceNode(devices, path, false), "Partition0");
  ASSERT_NE(partition, nullptr);
  frame.DiskView()->tree().Select(partition);
  frame.DiskView()->tree().OnDoubleClick(partition);
  ASSERT_EQ(frame.DocumentCount(), 2);
  CChildFrame& view = *frame.Document(1);
  ASSERT_TRUE(WaitIdle(view));
  ui.dialogs.lostFileScans = {0};
  frame.OnCommand(kScanLostFiles);
  ASSERT_TRUE(WaitIdle(view));
  TreeListItem* inodeRoot = TreeItem(view, "InodeRoot");
  ASSERT_NE(inodeRoot, nullptr);
  Click(view, inodeRoot);
  TreeListModel& list = view.list().items();
  ASSERT_FALSE(list.Children(nullptr).empty());
  for (const TreeListItem* row : list.Children(nullptr)) EXPECT_EQ(list.GetItemTextColor(row), TreeListModel::kRed);
  EXPECT_TRUE(Save(Grab(frame), "scan-deleted-red.png"));
}

}  // namespace
}  // namespace ferrox
