// The region dialog's conversions and checks, the region command on the
// disk view's tree, and the warning shown before a disk is written.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>

#include "present/command_ids.h"
#include "storage/notifier.h"
#include "storage/source_lists.h"
#include "tests/ui/workbench_support.h"
#include "tools/region.h"
#include "ui/dialogs/create_region_dialog.h"
#include "ui/dialogs/warning_dialog.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;
using testing::ChildNamed;
using testing::ChildNames;

// Start and size as typed with their units: the region taken, or the
// message that keeps the dialog open.
TEST(CreateRegionDialog, ConvertsAndChecksTheValues) {
  testing::ScriptedInterface ui;
  DiskSource disk;
  // The disk has 2^23 sectors, 4 GB in all. The ull suffix makes the product 64-bit, as 2^32 bytes
  // don't fit an int.
  disk.sizeBytes = 8388608ull * 512;
  // With 512-byte sectors, 1 GB is 2097152 sectors, 1 MB is 2048 and 1 KB is 2, so "0.5" MB gives
  // 1024 and "1.5" KB gives 3. A region may end exactly at the disk's end (6291456 + 2097152 =
  // 8388608), and a size of 0 is taken if the start lies on the disk. Exponents, signs and numbers
  // beyond 64 bits count as wrong values, not as too large ones.
  const struct {
    const char* start;
    int startUnit;  // 0 Sec, 1 GB, 2 MB, 3 KB
    const char* size;
    int sizeUnit;
    std::uint64_t startSector;
    std::uint64_t sectorCount;
    // Empty means the region is accepted; otherwise the two sector fields of the row are not
    // compared.
    std::string_view message;
  } cases[] = {
      {"1", 1, "2", 1, 2097152, 4194304, ""},
      {"1", 1, "4", 1, 0, 0, kRegionValueTooLargeText},
      {"3", 1, "1", 1, 6291456, 2097152, ""},  // ends at the disk's end
      {"16777217", 0, "0", 0, 16777217, 0, kRegionValueTooLargeText},
      {"8388607", 0, "1", 0, 8388607, 1, ""},
      {"0.5", 2, "1.5", 3, 1024, 3, ""},
      {"100", 0, "0", 0, 100, 0, ""},
      {"-1", 0, "10", 0, 0, 0, kRegionValueWrongText},
      {"10", 0, "-1", 0, 0, 0, kRegionValueWrongText},
      {"1e3", 0, "10", 0, 0, 0, kRegionValueWrongText},
      {"abc", 0, "10", 0, 0, 0, kRegionValueWrongText},
      {"99999999999999999999", 0, "1", 0, 0, 0, kRegionValueWrongText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " / " + c.size);
    // A new dialog for each case, so no text or result carries over from the last one.
    CCreateRegion dialog(disk);
    EXPECT_EQ(dialog.startUnit()->count(), 4);
    EXPECT_EQ(dialog.startUnit()->currentText(), QStringLiteral("Sec"));
    EXPECT_EQ(dialog.sizeUnit()->itemText(1), QStringLiteral("GB"));
    dialog.startEdit()->setText(QString::fromLatin1(c.start));
    dialog.sizeEdit()->setText(QString::fromLatin1(c.size));
    dialog.startUnit()->setCurrentIndex(c.startUnit);
    dialog.sizeUnit()->setCurrentIndex(c.sizeUnit);
    ui.dialogs.messages.clear();
    // Shown first because accept() hides a dialog that closes; isVisible() below could not tell a
    // refusal from a dialog never shown.
    dialog.show();
    dialog.accept();
    if (c.message.empty()) {
      EXPECT_TRUE(ui.dialogs.messages.empty());
      EXPECT_EQ(dialog.result(), QDialog::Accepted);
      EXPECT_EQ(dialog.startSector(), c.startSector);
      EXPECT_EQ(dialog.sectorCount(), c.sectorCount);
    } else {
      ASSERT_EQ(ui.dialogs.messages.size(), 1u);
      EXPECT_EQ(ui.dialogs.messages[0].text, c.message);
      EXPECT_EQ(ui.dialogs.messages[0].caption, kApplicationTitle);
      EXPECT_TRUE(dialog.isVisible());  // stays open to be corrected
    }
  }
  CCreateRegion dialog(disk);
  bool sizeShown = false;
  // The label is searched by its text: 2^32 bytes / 512 = 8388608 sectors.
  for (const QLabel* label : dialog.findChildren<QLabel*>())
    sizeShown = sizeShown || label->text() == QStringLiteral("8388608 Sectors");
  EXPECT_TRUE(sizeShown);
}

TEST(WarningDialog, OnlyOkConfirms) {
  testing::EnsureApplication();
  for (const char* button : {"确定", "取消"}) {
    CWarningDlg dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("警告"));
    // Fatal, since front() on the next line needs a label to be there.
    ASSERT_EQ(dialog.findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(dialog.findChildren<QLabel*>().front()->text(), QStringLiteral("该操作可能破坏目标磁盘"));
    dialog.show();
    for (QPushButton* push : dialog.findChildren<QPushButton*>())
      if (push->text() == QString::fromUtf8(button)) push->click();
    // The std::string makes == compare the characters; two char pointers would compare addresses.
    EXPECT_EQ(dialog.result(), std::string(button) == "确定" ? QDialog::Accepted : QDialog::Rejected);
  }
}

// Members are destroyed in reverse order, so frame_, declared last, goes before the lists, the
// scripted dialogs and the directory holding its image.
class RegionCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveFixture("imaging-small.img")) GTEST_SKIP() << "no imaging fixtures";
    image_ = (dir_ / "small.img").string();
    fs::copy_file(testing::FixturePath("imaging-small.img"), image_);
    // Built here and not as a plain member, so a skipped test creates no frame.
    frame_ = std::make_unique<CMainFrame>(lists_);
    ASSERT_TRUE(frame_->OpenImagePath(image_));
  }
  SourceLists lists_;
  testing::ScriptedInterface ui_;
  testing::TempDir dir_;
  std::string image_;
  std::unique_ptr<CMainFrame> frame_;
};

// Regions go under their disk, numbered after the largest number its
// region names hold, with the row's texts; "取消" creates nothing.
TEST_F(RegionCommandTest, RegionsAreAddedUnderTheirDisk) {
  CLeftTree& tree = frame_->DiskView()->tree();
  TreeListModel& items = tree.items();
  TreeListItem* disk = ChildNamed(items, nullptr, image_);
  ASSERT_NE(disk, nullptr);
  tree.Select(disk);
  // One answer for each of the three commands below, in order; nullopt is the cancelled dialog.
  ui_.dialogs.regions = {RegionChoice{0, 2048}, std::nullopt, RegionChoice{3072, 100}};
  // The disk is selected just once, so creating a region must leave the selection on it, or the
  // next command would refuse with a message.
  for (int command = 0; command < 3; ++command) frame_->OnCommand(kCreateRegion);
  EXPECT_TRUE(ui_.dialogs.messages.empty());
  // The cancelled dialog uses up no number: the third command still gets Region 1.
  EXPECT_EQ(ChildNames(items, disk),
            (std::vector<std::string>{"Partition0", "Region 0 on " + image_, "Region 1 on " + image_}));
  TreeListItem* second = ChildNamed(items, disk, "Region 1 on " + image_);
  EXPECT_EQ(items.GetItemText(second, 1), "");
  EXPECT_EQ(items.GetItemText(second, 2), "未知");
  // Start and size are shown in bytes scaled up: 3072 * 512 = 1572864 is 1.5 MB, and 100 * 512 =
  // 51200 is 50.0 KB.
  EXPECT_EQ(items.GetItemText(second, 3), "1.5 MB");
  EXPECT_EQ(items.GetItemText(second, 4), "50.0 KB");
  ASSERT_EQ(lists_.diskSources.size(), 1u);
  // The region is also appended to the shared source list, in sectors, as its disk's last
  // partition.
  const PartitionRecord& record = lists_.diskSources[0].partitions.back();
  EXPECT_EQ(record.startSector, 3072u);
  EXPECT_EQ(record.sectorCount, 100u);
}

// Tries the command with no selection and with a partition selected; both must be refused before
// the region dialog is asked for, which the zero count of questions checks.
TEST_F(RegionCommandTest, RefusalsNeedADisk) {
  CLeftTree& tree = frame_->DiskView()->tree();
  TreeListModel& items = tree.items();
  TreeListItem* disk = ChildNamed(items, nullptr, image_);
  const struct {
    TreeListItem* selected;
    std::string text;
  } cases[] = {{nullptr, "没有选择磁盘"}, {ChildNamed(items, disk, "Partition0"), "请正确选择磁盘"}};
  for (const auto& c : cases) {
    ui_.dialogs.messages.clear();
    ui_.dialogs.asked = 0;
    tree.Select(c.selected);
    frame_->OnCommand(kCreateRegion);
    ASSERT_EQ(ui_.dialogs.messages.size(), 1u);
    EXPECT_EQ(ui_.dialogs.messages[0].text, c.text);
    EXPECT_EQ(ui_.dialogs.messages[0].caption, "error");
    EXPECT_EQ(ui_.dialogs.asked, 0);
  }
  // The single record is Partition0, so neither refusal left a region behind.
  EXPECT_EQ(lists_.diskSources[0].partitions.size(), 1u);
}

}  // namespace
}  // namespace ferrox
