// The imaging dialog over copies of the imaging fixtures opened as disks:
// a partition, a region and a logical volume imaged to a file equal their
// stretch of the source; every refusal writes nothing; Stop leaves a map
// whose rest is untried; bad sectors are listed and filled. Disk targets
// that are written are loop devices over temp images.
#include <sys/mount.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTreeWidget>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "present/command_ids.h"
#include "storage/source_lists.h"
#include "tests/support/fault_device.h"
#include "tests/tools/image_test_support.h"
#include "tests/ui/workbench_support.h"
#include "tools/image_target.h"
#include "tools/image_window.h"
#include "tools/rescue_map.h"
#include "ui/dialogs/bad_sector_model.h"
#include "ui/dialogs/image_dialog.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;
using testing::ChildNamed;
using testing::FixturePath;
using testing::HaveFixture;
using testing::ReadWholeFile;

std::vector<std::uint8_t> Stretch(const std::vector<std::uint8_t>& bytes, std::uint64_t sector, std::uint64_t count) {
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(sector * 512);
  return {first, first + static_cast<std::ptrdiff_t>(count * 512)};
}

class ImagingDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFixture("imaging-disk.img") || !HaveFixture("imaging-small.img")) GTEST_SKIP() << "no imaging fixtures";
    disk_ = (dir_ / "disk.img").string();
    small_ = (dir_ / "small.img").string();
    fs::copy_file(FixturePath("imaging-disk.img"), disk_);
    fs::copy_file(FixturePath("imaging-small.img"), small_);
    diskBytes_ = ReadWholeFile(disk_);
    smallBytes_ = ReadWholeFile(small_);
    frame_ = std::make_unique<CMainFrame>(lists_);
    ASSERT_TRUE(frame_->OpenImagePath(disk_));
    ASSERT_TRUE(frame_->OpenImagePath(small_));
  }
  void TearDown() override {
    if (frame_) {
      EXPECT_TRUE(testing::PumpUntil([&] { return !Tree().operations().counters().AnyBusy(); }));
    }
    frame_.reset();
    if (!loop_.empty()) testing::RunCommand("losetup -d '" + loop_ + "'");
  }

  CLeftTree& Tree() { return frame_->DiskView()->tree(); }
  TreeListModel& Items() { return Tree().items(); }
  TreeListItem* DiskNode(const std::string& path) { return ChildNamed(Items(), nullptr, path); }
  TreeListItem* Node(const std::string& path, const std::string& child) {
    return ChildNamed(Items(), DiskNode(path), child);
  }

  // Selects `node` and runs imaging command `id` on it.
  CImgDlg* Launch(int id, TreeListItem* node) {
    Tree().Select(node);
    if (id == kCreateImage) {
      frame_->OnCommand(id);
    } else {
      Tree().OnContextCommand(id);
    }
    return Tree().findChild<CImgDlg*>(QStringLiteral("imaging%1").arg(id));
  }

  // "开始", then the interface runs until the worker is done.
  static bool Run(CImgDlg& dialog) {
    dialog.startButton()->click();
    return testing::PumpUntil([&] { return !dialog.Running(); });
  }

  void ExpectSourcesUntouched() {
    EXPECT_EQ(ReadWholeFile(disk_), diskBytes_);
    EXPECT_EQ(ReadWholeFile(small_), smallBytes_);
  }

  // Losetup over the small image; empty when this machine has none.
  std::string LoopOverSmall() {
    std::string loop;
    if (testing::RunCommand("losetup -f --show '" + small_ + "' 2>/dev/null", &loop) != 0) return {};
    loop.erase(loop.find_last_not_of('\n') + 1);
    loop_ = loop;
    return loop;
  }

  SourceLists lists_;
  testing::ScriptedInterface ui_;
  testing::TempDir dir_;
  std::string disk_, small_, loop_;
  std::vector<std::uint8_t> diskBytes_, smallBytes_;
  std::unique_ptr<CMainFrame> frame_;
};

// A partition (also from a later start: the window is shortened, not
// moved) and a region, imaged to a file, equal their stretch of the disk;
// the map beside the image holds the window as copied.
TEST_F(ImagingDialogTest, PartitionAndRegionToAFileEqualTheirStretch) {
  ui_.dialogs.regions = {RegionChoice{100, 300}};
  Tree().Select(DiskNode(disk_));
  frame_->OnCommand(kCreateRegion);
  const std::string region = "Region 0 on " + disk_;
  ASSERT_NE(Node(disk_, region), nullptr);

  const struct {
    std::string node;
    std::string start;
    std::uint64_t firstSector;
    std::uint64_t sectors;
  } cases[] = {
      {"Partition0", "0", 2048, 4096},
      {"Partition0", "10", 2058, 4086},
      {region, "0", 100, 300},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node + " from " + c.start);
    ui_.dialogs.messages.clear();
    CImgDlg* dialog = Launch(kImagePartition, Node(disk_, c.node));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->sourceEdit()->text().toStdString(), disk_ + "," + c.node);
    const std::string file = (dir_ / ("copy" + std::to_string(++run) + ".img")).string();
    dialog->toFileRadio()->setChecked(true);
    dialog->filePathEdit()->setText(QString::fromStdString(file));
    dialog->sourceStartEdit()->setText(QString::fromStdString(c.start));
    ASSERT_TRUE(Run(*dialog));
    EXPECT_EQ(ui_.dialogs.MessageTexts(), std::vector<std::string>{"镜像完毕"});
    EXPECT_EQ(ReadWholeFile(file), Stretch(diskBytes_, c.firstSector, c.sectors));
    EXPECT_EQ(dialog->CounterText().toStdString(), std::to_string(c.sectors));
    EXPECT_FALSE(dialog->isVisible());  // a copy without bad sectors closes it
    RescueMap map;
    ASSERT_TRUE(map.LoadFile(file + ".map"));
    EXPECT_EQ(map.windowStart(), c.firstSector * 512);
    EXPECT_EQ(map.BytesWith(RescueMap::kCopied), c.sectors * 512);
    EXPECT_EQ(map.BytesWith(RescueMap::kUntried), 0u);
  }
  ExpectSourcesUntouched();
}

struct Refusal {
  const char* name;
  const char* sourceNode;  // empty: the whole disk
  bool toDisk;
  bool targetSmall;        // else the source disk
  const char* targetNode;  // empty: the whole target disk
  const char* sourceStart;
  const char* targetStart;
  std::string_view message;
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class ImagingRefusalTest : public ImagingDialogTest, public ::testing::WithParamInterface<Refusal> {};

// Each refusal says why with caption "error", before the warning, and
// writes nothing: no byte of source or target, no image, no map.
TEST_P(ImagingRefusalTest, WritesNothing) {
  const Refusal& c = GetParam();
  CImgDlg* dialog =
      *c.sourceNode ? Launch(kImagePartition, Node(disk_, c.sourceNode)) : Launch(kImageDisk, DiskNode(disk_));
  ASSERT_NE(dialog, nullptr);
  const std::string file = c.toDisk ? "" : (c.targetSmall ? (dir_ / "out.img").string() : disk_);
  const std::string map = (dir_ / "run.map").string();
  if (c.toDisk) {
    const std::string target = c.targetSmall ? small_ : disk_;
    dialog->targetDiskEdit()->setText(QString::fromStdString(*c.targetNode ? target + "," + c.targetNode : target));
    emit dialog->targetDiskEdit()->textEdited(dialog->targetDiskEdit()->text());
  } else {
    dialog->toFileRadio()->setChecked(true);
    dialog->filePathEdit()->setText(QString::fromStdString(file));
  }
  dialog->mapPathEdit()->setText(QString::fromStdString(map));
  dialog->sourceStartEdit()->setText(c.sourceStart);
  dialog->targetStartEdit()->setText(c.targetStart);
  ui_.dialogs.diskWriteAnswer = [] { return true; };
  ASSERT_TRUE(Run(*dialog));
  ASSERT_EQ(ui_.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui_.dialogs.messages[0].text, c.message);
  EXPECT_EQ(ui_.dialogs.messages[0].caption, "error");
  EXPECT_EQ(ui_.dialogs.diskWriteWarnings, 0);
  ExpectSourcesUntouched();
  EXPECT_FALSE(fs::exists(map));
  if (c.targetSmall && !c.toDisk) {
    EXPECT_FALSE(fs::exists(file));
  }
  // The dialog stays, ready for the field to be corrected.
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->startButton()->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Dialog, ImagingRefusalTest,
    ::testing::Values(
        Refusal{"fileIsTheSource", "", false, false, "", "0", "0", kTargetIsSourceText},
        Refusal{"diskIsTheSource", "Partition0", true, false, "", "0", "0", kTargetIsSourceText},
        Refusal{"partitionOverlapsTheWindow", "Partition0", true, false, "", "0", "3000", kTargetIsSourceText},
        Refusal{"diskTooSmall", "", true, true, "", "0", "0", kTargetTooSmallText},
        Refusal{"partitionTooSmallThoughItsDiskIsNot", "Partition1", true, true, "Partition0", "0", "0",
                kTargetTooSmallText},
        Refusal{"startEmpty", "Partition0", false, true, "", "", "0", kSourceStartText},
        Refusal{"startNegative", "Partition0", false, true, "", "-1", "0", kBadSourceStartText},
        Refusal{"startExponent", "Partition0", false, true, "", "1e3", "0", kBadSourceStartText},
        Refusal{"start2To55", "Partition0", false, true, "", "36028797018963968", "0", kBadSourceStartText},
        Refusal{"startAtTheEnd", "Partition0", false, true, "", "4096", "0", kBadSourceStartText},
        Refusal{"startWithASpace", "Partition0", false, true, "", "1 ", "0", kBadSourceStartText},
        Refusal{"targetStartNegative", "Partition1", true, true, "", "0", "-1", kBadTargetStartText},
        Refusal{"targetStart2To55", "Partition1", true, true, "", "0", "36028797018963968", kBadTargetStartText},
        Refusal{"targetStartEmpty", "Partition1", true, true, "", "0", "", kTargetStartText}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The dialog's own checks come first, in their order.
TEST_F(ImagingDialogTest, EmptyFieldsAreNamedInOrder) {
  CImgDlg* dialog = Launch(kImagePartition, Node(disk_, "Partition0"));
  ASSERT_NE(dialog, nullptr);
  const struct {
    std::function<void()> change;
    std::string message;
  } steps[] = {
      {[&] { dialog->targetDiskEdit()->clear(); }, "请选择目标磁盘信息"},
      {[&] { dialog->toFileRadio()->setChecked(true); }, "请选择目标文件路径"},
      {[&] { dialog->sourceStartEdit()->clear(); }, "请填写源磁盘镜像起始扇区"},
      {[&] { dialog->sourceEdit()->clear(); }, "请选择源磁盘信息"},
  };
  for (const auto& step : steps) {
    step.change();
    ui_.dialogs.messages.clear();
    dialog->startButton()->click();
    EXPECT_FALSE(dialog->Running());
    ASSERT_EQ(ui_.dialogs.messages.size(), 1u) << step.message;
    EXPECT_EQ(ui_.dialogs.messages[0].text, step.message);
    EXPECT_EQ(ui_.dialogs.messages[0].caption, "error");
  }
}

// A disk target asks where its map goes, then warns; "取消" writes nothing.
TEST_F(ImagingDialogTest, WarningCancelledWritesNothing) {
  CImgDlg* dialog = Launch(kImagePartition, Node(disk_, "Partition1"));
  ASSERT_NE(dialog, nullptr);
  dialog->targetDiskEdit()->setText(QString::fromStdString(small_));
  emit dialog->targetDiskEdit()->textEdited(dialog->targetDiskEdit()->text());
  const std::string map = (dir_ / "disk.map").string();
  ui_.dialogs.saveFiles = {map};
  ui_.dialogs.diskWriteAnswer = [] { return false; };
  ASSERT_TRUE(Run(*dialog));
  EXPECT_EQ(dialog->mapPathEdit()->text().toStdString(), map);
  EXPECT_EQ(ui_.dialogs.diskWriteWarnings, 1);
  EXPECT_TRUE(ui_.dialogs.messages.empty());
  EXPECT_FALSE(fs::exists(map));
  ExpectSourcesUntouched();
}

// Onto a loop device over a temp image: the partition lands at the target
// start, the rest of the target stays as it was.
TEST_F(ImagingDialogTest, PartitionOntoALoopDevice) {
  const std::string loop = LoopOverSmall();
  if (loop.empty()) GTEST_SKIP() << "no loop device here";
  ASSERT_TRUE(frame_->OpenImagePath(loop));
  CImgDlg* dialog = Launch(kImagePartition, Node(disk_, "Partition1"));
  ASSERT_NE(dialog, nullptr);
  dialog->targetDiskEdit()->setText(QString::fromStdString(loop));
  emit dialog->targetDiskEdit()->textEdited(dialog->targetDiskEdit()->text());
  dialog->targetStartEdit()->setText(QStringLiteral("1024"));
  ui_.dialogs.saveFiles = {(dir_ / "loop.map").string()};
  ui_.dialogs.diskWriteAnswer = [] { return true; };
  ASSERT_TRUE(Run(*dialog));
  EXPECT_EQ(ui_.dialogs.MessageTexts(), std::vector<std::string>{"镜像完毕"});
  testing::RunCommand("sync");
  std::vector<std::uint8_t> expected = smallBytes_;
  const auto partition = Stretch(diskBytes_, 6144, 2048);
  std::copy(partition.begin(), partition.end(), expected.begin() + 1024 * 512);
  EXPECT_EQ(ReadWholeFile(small_), expected);
  EXPECT_EQ(ReadWholeFile(disk_), diskBytes_);
  RescueMap map;
  ASSERT_TRUE(map.LoadFile((dir_ / "loop.map").string()));
  EXPECT_EQ(map.BytesWith(RescueMap::kCopied), 2048u * 512);
}

// Stop after the first chunk: no "镜像完毕", the image holds what was
// copied, and the map leaves the rest of the window untried.
TEST_F(ImagingDialogTest, StopLeavesTheRestUntried) {
  CImgDlg* dialog = Launch(kImageDisk, DiskNode(disk_));
  ASSERT_NE(dialog, nullptr);
  const std::string file = (dir_ / "stopped.img").string();
  dialog->toFileRadio()->setChecked(true);
  dialog->filePathEdit()->setText(QString::fromStdString(file));
  QObject::connect(dialog, &CImgDlg::Progressed, dialog, [dialog] { dialog->stopButton()->click(); });
  ASSERT_TRUE(Run(*dialog));
  EXPECT_TRUE(ui_.dialogs.messages.empty());
  EXPECT_EQ(dialog->lastOutcome().end, ImagingEnd::kStopped);
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->progressBar()->value(), 0);
  RescueMap map;
  ASSERT_TRUE(map.LoadFile(file + ".map"));
  EXPECT_EQ(map.BytesWith(RescueMap::kCopied), kImageChunkBytes);
  EXPECT_EQ(map.BytesWith(RescueMap::kUntried), diskBytes_.size() - kImageChunkBytes);
  EXPECT_EQ(ReadWholeFile(file), Stretch(diskBytes_, 0, kImageChunkBytes / 512));
}

// A stopped copy goes on from its map when asked: the image is then the
// whole disk and the map has nothing left untried. Without the check the
// rerun copies from the start into a truncated file.
TEST_F(ImagingDialogTest, StoppedCopyResumesFromItsMap) {
  const std::string file = (dir_ / "resumed.img").string();
  CImgDlg* dialog = Launch(kImageDisk, DiskNode(disk_));
  ASSERT_NE(dialog, nullptr);
  dialog->toFileRadio()->setChecked(true);
  dialog->filePathEdit()->setText(QString::fromStdString(file));
  const auto stopAtFirst =
      QObject::connect(dialog, &CImgDlg::Progressed, dialog, [dialog] { dialog->stopButton()->click(); });
  ASSERT_TRUE(Run(*dialog));
  ASSERT_EQ(dialog->lastOutcome().end, ImagingEnd::kStopped);
  QObject::disconnect(stopAtFirst);
  // What the first run copied is kept, not read again: mark it in the file.
  {
    std::fstream image(file, std::ios::in | std::ios::out | std::ios::binary);
    image.write("KEPT", 4);
  }
  dialog = Launch(kImageDisk, DiskNode(disk_));
  ASSERT_NE(dialog, nullptr);
  dialog->toFileRadio()->setChecked(true);
  dialog->filePathEdit()->setText(QString::fromStdString(file));
  dialog->resumeCheck()->setChecked(true);
  dialog->fastFirstCheck()->setChecked(true);
  ASSERT_TRUE(Run(*dialog));
  EXPECT_EQ(dialog->lastOutcome().end, ImagingEnd::kComplete);
  EXPECT_EQ(ui_.dialogs.MessageTexts(), std::vector<std::string>{"镜像完毕"});
  std::vector<std::uint8_t> expected = diskBytes_;
  std::copy_n("KEPT", 4, expected.begin());
  EXPECT_EQ(ReadWholeFile(file), expected);
  RescueMap map;
  ASSERT_TRUE(map.LoadFile(file + ".map"));
  EXPECT_EQ(map.BytesWith(RescueMap::kCopied), diskBytes_.size());
}

// Closing the dialog during a copy stops it; the worker then closes it.
TEST_F(ImagingDialogTest, ClosingDuringACopyStopsIt) {
  CImgDlg* dialog = Launch(kImageDisk, DiskNode(disk_));
  ASSERT_NE(dialog, nullptr);
  const std::string file = (dir_ / "closed.img").string();
  dialog->toFileRadio()->setChecked(true);
  dialog->filePathEdit()->setText(QString::fromStdString(file));
  QObject::connect(dialog, &CImgDlg::Progressed, dialog, [dialog] { dialog->close(); });
  ASSERT_TRUE(Run(*dialog));
  EXPECT_TRUE(ui_.dialogs.messages.empty());
  EXPECT_EQ(dialog->lastOutcome().end, ImagingEnd::kStopped);
  EXPECT_FALSE(dialog->isVisible());
  RescueMap map;
  ASSERT_TRUE(map.LoadFile(file + ".map"));
  EXPECT_GT(map.BytesWith(RescueMap::kUntried), 0u);
}

// Unreadable sectors: listed once each in a list that appears and widens
// the dialog, written as 0x20, and the map's bad sectors are exactly them.
TEST_F(ImagingDialogTest, BadSectorsAreListedFilledAndMapped) {
  const std::set<std::uint64_t> bad = {3000, 3001, 5000};
  auto inner = std::make_shared<DeviceOpener>();
  *inner = SetDeviceOpener([inner, bad, disk = disk_](const std::string& path, DeviceAccess access) {
    auto device = *inner ? (*inner)(path, access) : OpenPosixDevice(path, access);
    if (!device || path != disk) return device;
    testing::FaultPlan plan;
    plan.badSectors = bad;
    return std::unique_ptr<Device>(std::make_unique<testing::FaultInjectingDevice>(std::move(device), plan));
  });
  CImgDlg* dialog = Launch(kImagePartition, Node(disk_, "Partition0"));
  ASSERT_NE(dialog, nullptr);
  const int narrow = dialog->width();
  EXPECT_FALSE(dialog->badSectorList()->isVisible());
  const std::string file = (dir_ / "bad.img").string();
  dialog->toFileRadio()->setChecked(true);
  dialog->filePathEdit()->setText(QString::fromStdString(file));
  const bool ran = Run(*dialog);
  SetDeviceOpener(*inner);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ui_.dialogs.MessageTexts(), std::vector<std::string>{"镜像完毕"});
  const BadSectorModel& rows = dialog->badSectors();
  ASSERT_EQ(rows.rowCount(), 3);
  const char* sectors[] = {"3000", "3001", "5000"};
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(rows.data(rows.index(row, 0)).toString(), QStringLiteral("第%1个坏扇区").arg(row + 1));
    EXPECT_EQ(rows.data(rows.index(row, 1)).toString(), QString::fromLatin1(sectors[row]));
  }
  EXPECT_EQ(rows.headerData(0, Qt::Horizontal).toString(), QStringLiteral("坏扇区数目"));
  EXPECT_EQ(rows.headerData(1, Qt::Horizontal).toString(), QStringLiteral("坏扇区扇区号"));
  // The list stays to be read, in the widened dialog.
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->badSectorList()->isVisible());
  EXPECT_GT(dialog->width(), narrow);
  const std::set<std::uint64_t> relative = {3000 - 2048, 3001 - 2048, 5000 - 2048};
  EXPECT_EQ(ReadWholeFile(file), testing::WithFilledSectors(Stretch(diskBytes_, 2048, 4096), relative));
  if (testing::HaveDdrescuelog()) {
    EXPECT_EQ(testing::DdrescuelogBadSectors(file + ".map"), (std::vector<std::uint64_t>{3000, 3001, 5000}));
  }
  // Closing the dialog ends its list; the next copy starts narrow again.
  dialog->close();
  EXPECT_EQ(dialog->badSectors().rowCount(), 0);
}

// A target that fills up ends the copy with the full-target message and
// the system's reason, not the bad-sector text, and never "镜像完毕"; the
// dialog stays for another target.
TEST_F(ImagingDialogTest, FullTargetReportsTheWriteFailure) {
  const fs::path small = dir_ / "tiny";
  fs::create_directory(small);
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  CImgDlg* dialog = Launch(kImagePartition, Node(disk_, "Partition1"));
  ASSERT_NE(dialog, nullptr);
  dialog->toFileRadio()->setChecked(true);
  dialog->filePathEdit()->setText(QString::fromStdString((small / "full.img").string()));
  dialog->mapPathEdit()->setText(QString::fromStdString((dir_ / "full.map").string()));
  const bool ran = Run(*dialog);
  ::umount(small.c_str());
  ASSERT_TRUE(ran);
  EXPECT_EQ(ui_.dialogs.MessageTexts(), std::vector<std::string>{WriteFailedMessage(ENOSPC)});
  EXPECT_EQ(dialog->lastOutcome().end, ImagingEnd::kWriteFailed);
  EXPECT_EQ(dialog->lastOutcome().copy.writeError, ENOSPC);
  EXPECT_TRUE(dialog->isVisible());
  ExpectSourcesUntouched();
}

// The launch rules: the frame's command wants a selection, each command has its own dialog, and a dialog
// whose copy runs refuses a second launch.
TEST_F(ImagingDialogTest, LaunchRules) {
  Tree().Select(nullptr);
  frame_->OnCommand(kCreateImage);
  ASSERT_EQ(ui_.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui_.dialogs.messages[0].text, "请选择源文件");
  EXPECT_EQ(ui_.dialogs.messages[0].caption, "error");

  CImgDlg* frameDialog = Launch(kCreateImage, Node(disk_, "Partition0"));
  CImgDlg* partitionDialog = Launch(kImagePartition, Node(disk_, "Partition1"));
  ASSERT_NE(frameDialog, nullptr);
  ASSERT_NE(partitionDialog, nullptr);
  EXPECT_NE(frameDialog, partitionDialog);
  EXPECT_EQ(frameDialog->sourceEdit()->text().toStdString(), disk_ + ",Partition0");
  EXPECT_EQ(frameDialog->countEdit()->text(), QStringLiteral("4096"));
  EXPECT_EQ(partitionDialog->countEdit()->text(), QStringLiteral("2048"));
  EXPECT_TRUE(frameDialog->toDiskRadio()->isChecked());

  // While the copy waits at the warning, the same command is refused.
  partitionDialog->targetDiskEdit()->setText(QString::fromStdString(small_));
  emit partitionDialog->targetDiskEdit()->textEdited(partitionDialog->targetDiskEdit()->text());
  partitionDialog->mapPathEdit()->setText(QString::fromStdString((dir_ / "w.map").string()));
  ui_.dialogs.messages.clear();
  bool busyMeanwhile = false;
  ui_.dialogs.diskWriteAnswer = [&] {
    // The view (and the program) waits for the copy.
    busyMeanwhile = Tree().operations().counters().AnyBusy();
    Launch(kImagePartition, Node(disk_, "Partition0"));
    return false;
  };
  ASSERT_TRUE(Run(*partitionDialog));
  ASSERT_EQ(ui_.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui_.dialogs.messages[0].text, "等待当前操作完成！");
  EXPECT_EQ(ui_.dialogs.messages[0].caption, "waiting");
  EXPECT_TRUE(busyMeanwhile);
  EXPECT_TRUE(testing::PumpUntil([&] { return !Tree().operations().counters().AnyBusy(); }));
  EXPECT_EQ(partitionDialog->sourceEdit()->text().toStdString(), disk_ + ",Partition1");
  ExpectSourcesUntouched();
}

// The picker under a right-clicked edit lists the disks with their
// partitions; a double click names the node and refreshes the count.
TEST_F(ImagingDialogTest, PickerNamesDisksAndPartitions) {
  CImgDlg* dialog = Launch(kImageDisk, DiskNode(small_));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->countEdit()->text(), QStringLiteral("4096"));
  dialog->ShowPicker(dialog->sourceEdit());
  QTreeWidget* picker = dialog->picker();
  ASSERT_TRUE(picker->isVisible());
  ASSERT_EQ(picker->topLevelItemCount(), 2);
  EXPECT_EQ(picker->topLevelItem(0)->text(0).toStdString(), disk_);
  EXPECT_EQ(picker->width(), dialog->sourceEdit()->width());
  QTreeWidgetItem* partition = picker->topLevelItem(0)->child(1);
  ASSERT_NE(partition, nullptr);
  EXPECT_EQ(partition->text(0), QStringLiteral("Partition1"));
  dialog->PickItem(partition);
  EXPECT_FALSE(picker->isVisible());
  EXPECT_EQ(dialog->sourceEdit()->text().toStdString(), disk_ + ",Partition1");
  EXPECT_EQ(dialog->countEdit()->text(), QStringLiteral("2048"));

  dialog->ShowPicker(dialog->targetDiskEdit());
  dialog->PickItem(picker->topLevelItem(1));
  EXPECT_EQ(dialog->targetDiskEdit()->text().toStdString(), small_);
}

// A logical volume and a physical volume go to a file only; their images
// equal the volume's bytes (the file system written into the logical
// volume, the whole image for the physical one).
TEST(ImagingLvmVolumes, ToAFileEqualTheVolumes) {
  if (!HaveFixture("lvm-single.img") || !HaveFixture("lvm-fs-lvsingle.img")) GTEST_SKIP() << "no LVM fixtures";
  SourceLists lists;
  testing::ScriptedInterface ui;
  testing::TempDir dir;
  const std::string pvImage = (dir / "pv.img").string();
  fs::copy_file(FixturePath("lvm-single.img"), pvImage);
  {
    CMainFrame frame(lists);
    ASSERT_TRUE(frame.OpenImagePath(pvImage));
    CLeftTree& tree = frame.DiskView()->tree();
    TreeListModel& items = tree.items();
    TreeListItem* lvm = ChildNamed(items, nullptr, "LVM");
    ASSERT_NE(lvm, nullptr);
    ASSERT_FALSE(items.Children(lvm).empty());
    TreeListItem* pv = items.Children(lvm).front();
    TreeListItem* lv = ChildNamed(items, pv, "lvsingle");
    ASSERT_NE(lv, nullptr);
    // The group's node is no source.
    tree.Select(lvm);
    frame.OnCommand(kCreateImage);
    EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"请选择源文件"});
    EXPECT_EQ(tree.findChild<CImgDlg*>(QStringLiteral("imaging%1").arg(kCreateImage)), nullptr);
    ui.dialogs.messages.clear();
    tree.Select(lv);
    tree.OnContextCommand(kImagePartition);
    CImgDlg* dialog = tree.findChild<CImgDlg*>(QStringLiteral("imaging%1").arg(kImagePartition));
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->toDiskRadio()->isEnabled());
    EXPECT_TRUE(dialog->toFileRadio()->isChecked());
    const std::string file = (dir / "lv.img").string();
    dialog->filePathEdit()->setText(QString::fromStdString(file));
    dialog->startButton()->click();
    ASSERT_TRUE(testing::PumpUntil([&] { return !dialog->Running(); }));
    EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"镜像完毕"});
    const auto volume = ReadWholeFile(FixturePath("lvm-fs-lvsingle.img"));
    const auto image = ReadWholeFile(file);
    ASSERT_GE(volume.size(), image.size());
    ASSERT_GT(image.size(), 0u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), volume.begin()));
    ASSERT_TRUE(testing::PumpUntil([&] { return !tree.operations().counters().AnyBusy(); }));

    // The physical volume (the whole image here) from the disk command.
    tree.Select(pv);
    ui.dialogs.messages.clear();
    tree.OnContextCommand(kImageDisk);
    CImgDlg* pvDialog = tree.findChild<CImgDlg*>(QStringLiteral("imaging%1").arg(kImageDisk));
    ASSERT_NE(pvDialog, nullptr);
    EXPECT_FALSE(pvDialog->toDiskRadio()->isEnabled());
    const std::string pvFile = (dir / "pv-copy.img").string();
    pvDialog->filePathEdit()->setText(QString::fromStdString(pvFile));
    pvDialog->startButton()->click();
    ASSERT_TRUE(testing::PumpUntil([&] { return !pvDialog->Running(); }));
    EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"镜像完毕"});
    EXPECT_EQ(ReadWholeFile(pvFile), ReadWholeFile(pvImage));
    ASSERT_TRUE(testing::PumpUntil([&] { return !tree.operations().counters().AnyBusy(); }));

    // The same command on a partition afterwards images the partition.
    if (HaveFixture("imaging-disk.img")) {
      const std::string disk = (dir / "disk.img").string();
      fs::copy_file(FixturePath("imaging-disk.img"), disk);
      ASSERT_TRUE(frame.OpenImagePath(disk));
      tree.Select(ChildNamed(items, ChildNamed(items, nullptr, disk), "Partition1"));
      ui.dialogs.messages.clear();
      tree.OnContextCommand(kImagePartition);
      EXPECT_TRUE(dialog->toDiskRadio()->isEnabled());
      EXPECT_EQ(dialog->countEdit()->text(), QStringLiteral("2048"));
      const std::string part = (dir / "part.img").string();
      dialog->filePathEdit()->setText(QString::fromStdString(part));
      dialog->startButton()->click();
      ASSERT_TRUE(testing::PumpUntil([&] { return !dialog->Running(); }));
      EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"镜像完毕"});
      EXPECT_EQ(ReadWholeFile(part), Stretch(ReadWholeFile(disk), 6144, 2048));
      ASSERT_TRUE(testing::PumpUntil([&] { return !tree.operations().counters().AnyBusy(); }));
    }
  }
}

}  // namespace
}  // namespace ferrox
