// The partition-table command of the disk view: its refusals, the backup
// and the restore through CPartTableOperator and the warning, the rebuild
// through its dialog; on copies of tool-made images.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <string>

#include "present/command_ids.h"
#include "scans/lost_partition_source.h"
#include "storage/source_lists.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_support.h"
#include "ui/dialogs/part_table_dialog.h"
#include "ui/dialogs/rebuild_table_dialog.h"
#include "ui/frame/child_frame.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/ptable_commands.h"

namespace ferrox {
namespace {

using testing::RunCommand;

// Wraps a path in single quotes so the shell takes it as one argument even with spaces in it; the
// text must hold no single quote itself.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Each test works on its own copy of the image in a temporary directory, so it may wipe and
// rewrite tables without touching the fixture. The frame is a local of each test body and
// therefore goes before lists_, which it is built on.
class PartTableCommandTest : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, so the bodies may rely on
  // disk_ naming a complete copy.
  void SetUp() override {
    if (!testing::HaveFixture("ptable-rebuild.img")) GTEST_SKIP() << "no partition-table fixtures";
    disk_ = (dir_ / "disk.img").string();
    ASSERT_EQ(RunCommand("cp --sparse=always " + Quoted(testing::FixturePath("ptable-rebuild.img")) + " " +
                         Quoted(disk_)),
              0);
  }

  // Dumps the table with sfdisk, a reader independent of the code under test. The exit status is
  // ignored and stderr dropped, so a disk without a table yields whatever reached stdout, not a
  // failure.
  std::string Table() const {
    std::string out;
    RunCommand("sfdisk -d " + Quoted(disk_) + " 2>/dev/null", &out);
    return out;
  }
  // Clears one 512-byte sector at each listed position; seek counts in blocks of bs, hence in
  // sectors. Without conv=notrunc dd would cut the image off after the written block.
  void ZeroTables() const {
    for (const int sector : {0, 26624, 36864, 49152}) {
      ASSERT_EQ(RunCommand("dd if=/dev/zero of=" + Quoted(disk_) + " bs=512 count=1 conv=notrunc status=none seek=" +
                           std::to_string(sector)),
                0);
    }
  }
  // Loads the copy and selects its node; the node.
  TreeListItem* SelectDisk(CMainFrame& frame) {
    // EXPECT, not ASSERT: a fatal assertion returns void, which a function returning a node can't
    // do. Callers check the result for null instead.
    EXPECT_TRUE(frame.OpenImagePath(disk_));
    CLeftTree& disks = frame.DiskView()->tree();
    for (TreeListItem* node : disks.items().Children(nullptr)) {
      if (disks.items().GetItemText(node) == disk_) {
        disks.Select(node);
        // Drops what loading and selecting recorded, so a test counts just the messages and
        // questions of its own commands.
        ui_.dialogs.messages.clear();
        ui_.dialogs.asked = 0;
        return node;
      }
    }
    return nullptr;
  }
  std::size_t ShownPartitions(CMainFrame& frame, TreeListItem* node) {
    return frame.DiskView()->tree().items().Children(node).size();
  }

  SourceLists lists_;
  testing::ScriptedInterface ui_;
  testing::TempDir dir_;
  std::string disk_;
};

TEST_F(PartTableCommandTest, RefusesWithoutADiskAndWithoutAChoice) {
  CMainFrame frame(lists_);
  TreeListItem* disk = SelectDisk(frame);
  ASSERT_TRUE(disk);
  CLeftTree& disks = frame.DiskView()->tree();
  struct Case {
    TreeListItem* selected;
    // The value -1 is what a fresh CPartTableOperator reports and earns a message, while nullopt
    // has to end the command silently.
    std::optional<int> choice;
    std::string text;  // empty: no message
  };
  // The first two rows carry the valid choice 0, so their refusals can come from the selection
  // alone.
  const Case cases[] = {
      {nullptr, 0, "没有选择磁盘"},
      {disks.items().Children(disk).front(), 0, "请正确选择磁盘"},
      {disk, -1, "请选择分区操作类型！"},
      {disk, std::nullopt, ""},
  };
  const std::string table = Table();
  for (const auto& c : cases) {
    disks.Select(c.selected);
    ui_.dialogs.messages.clear();
    // Assigned anew for each case, so an answer that a refusal left unused can't reach the next
    // one.
    ui_.dialogs.partTableChoices = {c.choice};
    frame.OnCommand(kPartitionTable);
    if (c.text.empty()) {
      EXPECT_TRUE(ui_.dialogs.messages.empty());
      continue;
    }
    ASSERT_EQ(ui_.dialogs.messages.size(), 1u) << c.text;
    EXPECT_EQ(ui_.dialogs.messages[0].text, c.text);
    EXPECT_EQ(ui_.dialogs.messages[0].caption, "error");
  }
  EXPECT_EQ(Table(), table);
}

// Runs backup, wipe, a declined restore and a confirmed restore in that order on one frame; each
// step needs the state left by the one before.
TEST_F(PartTableCommandTest, BackupThenRestoreAfterTheWarningShowsTheDiskAgain) {
  CMainFrame frame(lists_);
  TreeListItem* disk = SelectDisk(frame);
  ASSERT_TRUE(disk);
  const std::string table = Table();
  const std::string file = (dir_ / "disk.bak").string();
  // The choices are numbered 0 for backup, 1 for restore and 2 for rebuild.
  ui_.dialogs.partTableChoices = {0};
  ui_.dialogs.saveFiles = {file};
  frame.OnCommand(kPartitionTable);
  ASSERT_EQ(ui_.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui_.dialogs.messages[0].text, "备份成功");
  EXPECT_EQ(ui_.dialogs.messages[0].caption, "sucess");
  EXPECT_EQ(ui_.dialogs.fileFilters.back(), kBackupFileFilter);

  ZeroTables();
  const std::string zeroed = Table();
  // The warning answered "取消": nothing written, nothing said.
  ui_.dialogs.messages.clear();
  ui_.dialogs.partTableChoices = {1};
  ui_.dialogs.openFiles = {file};
  frame.OnCommand(kPartitionTable);
  // The counter has run since the start of the test, so 1 also shows that the backup raised no
  // disk-write warning.
  EXPECT_EQ(ui_.dialogs.diskWriteWarnings, 1);
  EXPECT_TRUE(ui_.dialogs.messages.empty());
  EXPECT_EQ(Table(), zeroed);

  ui_.dialogs.partTableChoices = {1};
  ui_.dialogs.openFiles = {file};
  ui_.dialogs.diskWriteAnswer = [] { return true; };
  frame.OnCommand(kPartitionTable);
  ASSERT_EQ(ui_.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui_.dialogs.messages[0].text, "恢复成功");
  EXPECT_EQ(ui_.dialogs.messages[0].caption, "sucess");
  EXPECT_EQ(Table(), table);
  // Reads the children of the node found at the start, so the restore has to keep the disk's node
  // and renew only what hangs under it.
  EXPECT_EQ(ShownPartitions(frame, disk), 6u);
}

TEST_F(PartTableCommandTest, RebuildFromTheScansFindsThroughItsDialog) {
  ZeroTables();
  // Clears 2048 sectors (1 MiB) from each position. The last range covers 49152 to 51199 and stops
  // right before the partition at 51200 that the rebuilt table must list again.
  for (const int gap : {0, 26624, 36864, 49152}) {
    ASSERT_EQ(RunCommand("dd if=/dev/zero of=" + Quoted(disk_) + " bs=512 count=2048 conv=notrunc status=none seek=" +
                         std::to_string(gap)),
              0);
  }
  CMainFrame frame(lists_);
  TreeListItem* disk = SelectDisk(frame);
  ASSERT_TRUE(disk);
  // Nothing is shown before the command, so the six partitions at the end can come only from the
  // rebuild.
  ASSERT_EQ(ShownPartitions(frame, disk), 0u);
  // Scans directly, without a dialog, into the same lists_ the frame was built on; this has to
  // precede the command.
  ASSERT_EQ(ScanLostPartitions(lists_, {ScanSourceKind::kDisk, disk_}, PartitionScanMode::kCylinder, 0, 0, nullptr), 6u);
  const std::string backup = (dir_ / "before.bak").string();
  ui_.dialogs.saveFiles = {backup};
  ui_.dialogs.diskWriteAnswer = [] { return true; };
  bool saved = false;
  // Plays the user at the dialog. It captures locals by reference and sets saved, which stays
  // false if the command never opens the dialog.
  ui_.dialogs.rebuildDialog = [&](RebuildSession& session) {
    EXPECT_EQ(session.entries().size(), 6u);
    EXPECT_EQ(session.refusal(), "");
    EXPECT_EQ(session.plan().entries.size(), 7u);  // with the extended partition
    session.Backup();
    saved = session.Save();
  };
  ui_.dialogs.partTableChoices = {2};
  frame.OnCommand(kPartitionTable);
  EXPECT_TRUE(saved);
  EXPECT_TRUE(std::filesystem::exists(backup));
  ASSERT_EQ(ui_.dialogs.MessageTexts(), (std::vector<std::string>{"备份成功", "重建成功"}));
  EXPECT_EQ(ui_.dialogs.diskWriteWarnings, 1);
  // The search text repeats sfdisk's column padding, so its spaces matter.
  EXPECT_NE(Table().find("start=       51200, size=       30720, type=83"), std::string::npos) << Table();
  EXPECT_EQ(ShownPartitions(frame, disk), 6u);
}

TEST_F(PartTableCommandTest, TheDialogsOfferWhatTheCommandAsks) {
  // Qt needs an application object before the first widget is constructed.
  testing::EnsureApplication();
  CPartTableOperator chooser;
  EXPECT_EQ(chooser.windowTitle(), QStringLiteral("分区表操作"));
  EXPECT_EQ(chooser.Choice(), -1);

  CMainFrame frame(lists_);
  ASSERT_TRUE(SelectDisk(frame));
  RebuildSession session(frame.DiskView()->tree(), disk_);
  CRebuildPartTableDlg dialog(session);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("重建分区表"));
  QTreeWidget* list = dialog.list();
  ASSERT_EQ(list->topLevelItemCount(), 6);
  // Six partitions exceed the four slots of an MBR: three stay primary, the extended one takes
  // number 4, and the logical ones get 5, 6 and 7, so the last row shows 7.
  EXPECT_EQ(list->topLevelItem(5)->text(5), QStringLiteral("7 逻辑分区"));
  // Unchecking two leaves four: all primaries now.
  list->topLevelItem(3)->setCheckState(0, Qt::Unchecked);
  list->topLevelItem(4)->setCheckState(0, Qt::Unchecked);
  // A check box writes through to the session at once, and the numbers of all rows are worked out
  // again.
  EXPECT_FALSE(session.entries()[3].checked);
  EXPECT_EQ(list->topLevelItem(3)->text(5), QString());
  // Rows 0, 1, 2 and 5 remain and fill slots 1 to 4, so no extended partition is needed.
  EXPECT_EQ(list->topLevelItem(5)->text(5), QStringLiteral("4 主分区"));
  for (int i = 0; i < 6; ++i) list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
  // The label and the button are looked up by object name; after a rename findChild would return
  // null and the test would crash.
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("refusal"))->text(), QStringLiteral("没有选择分区"));
  // "取消" writes nothing.
  const std::string table = Table();
  dialog.findChild<QPushButton*>(QStringLiteral("cancel"))->click();
  EXPECT_EQ(Table(), table);
}

}  // namespace
}  // namespace ferrox
