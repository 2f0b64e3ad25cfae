#include <gtest/gtest.h>

#include <QPixmap>
#include <filesystem>

#include "storage/source_lists.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_support.h"
#include "ui/frame/child_frame.h"
#include "ui/frame/ext_volume_session.h"
#include "ui/frame/main_frame.h"

namespace ferrox {
namespace {

// Renders the disk view with a fixture image opened to
// <build>/ui-screenshots/disk-view.png for people to look at, and checks the
// rows the device tree shows.
TEST(ScreenshotTest, DiskViewWithAnImage) {
  if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img not built";
  SourceLists lists;
  testing::ScriptedInterface ui;
  const std::string path = testing::FixturePath("mbr-ext4.img");
  CMainFrame frame(lists);
  frame.resize(1200, 700);
  frame.show();
  ASSERT_TRUE(frame.OpenImagePath(path));

  CLeftTree& tree = frame.DiskView()->tree();
  TreeListModel& items = tree.items();
  ASSERT_EQ(items.Children(nullptr).size(), 1u);
  TreeListItem* image = items.GetRootItem();
  EXPECT_EQ(items.GetItemText(image, 0), path);
  // One row per partition record, with its file-system name.
  const DiskSource& source = lists.diskSources.back();
  ASSERT_EQ(items.Children(image).size(), source.partitions.size());
  for (std::size_t i = 0; i < source.partitions.size(); ++i)
    EXPECT_EQ(items.GetItemText(items.Children(image)[i], kFsTypeColumn), source.partitions[i].fsName);
  EXPECT_TRUE(frame.DiskView()->rightView().PictureShown());

  const std::filesystem::path out = std::filesystem::path(FERROX_BINARY_DIR) / "ui-screenshots";
  std::filesystem::create_directories(out);
  QApplication::processEvents();
  EXPECT_TRUE(frame.grab().save(QString::fromStdString((out / "disk-view-picture.png").string())));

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

  QApplication::processEvents();
  const QPixmap shot = frame.grab();
  EXPECT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString((out / "disk-view.png").string())));
  EXPECT_TRUE(ui.dialogs.messages.empty());

  ASSERT_FALSE(source.partitions.empty());
  EXPECT_EQ(items.GetItemText(items.GetChildItem(image), kFsTypeColumn), "EXT4");
}

// Renders a volume view of the fixture partition with RootDir listed to
// <build>/ui-screenshots/volume-view.png.
TEST(ScreenshotTest, VolumeViewListingRootDir) {
  if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img not built";
  SourceLists lists;
  testing::ScriptedInterface ui;
  InstallExtVolumeSessions();
  CMainFrame frame(lists);
  frame.resize(1200, 700);
  frame.show();
  ASSERT_TRUE(frame.OpenImagePath(testing::FixturePath("mbr-ext4.img")));
  TreeListModel& devices = frame.DiskView()->tree().items();
  TreeListItem* partition = devices.GetChildItem(devices.GetRootItem());
  ASSERT_NE(partition, nullptr);
  frame.DiskView()->tree().Select(partition);
  frame.DiskView()->tree().OnDoubleClick(partition);
  ASSERT_EQ(frame.DocumentCount(), 2);
  CChildFrame& view = *frame.Document(1);
  ASSERT_TRUE(testing::PumpUntil([&] { return !view.tree().operations().counters().AnyBusy(); }));
  TreeListModel& tree = view.tree().items();
  TreeListItem* rootDir = tree.GetChildItem(tree.GetRootItem());
  ASSERT_NE(rootDir, nullptr);
  tree.Expand(rootDir);
  view.tree().Select(rootDir);
  view.tree().OnClick(rootDir);
  EXPECT_FALSE(view.list().items().Children(nullptr).empty());

  const std::filesystem::path out = std::filesystem::path(FERROX_BINARY_DIR) / "ui-screenshots";
  std::filesystem::create_directories(out);
  QApplication::processEvents();
  EXPECT_TRUE(frame.grab().save(QString::fromStdString((out / "volume-view.png").string())));
  SetVolumeSessionFactory({});
}

}  // namespace
}  // namespace ferrox
