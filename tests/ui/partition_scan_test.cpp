/*
 * Scans disk images for lost partitions through the main frame and checks what the finds can be
 * used for. A test loads an image into the disk view, selects a node and sends the scan command,
 * whose dialog is answered by the scripted interface. The worker then adds its finds both as tree
 * nodes and as partitions of the source, while the test pumps events until the busy counters drop.
 * What is found is compared with a truth file that lies beside the images. Later tests open, image
 * and back up the finds, and check stopping and refusals.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>

#include "present/command_ids.h"
#include "present/scanned_partition_nodes.h"
#include "storage/source_lists.h"
#include "tests/support/test_env.h"
#include "tests/tools/image_test_support.h"
#include "tests/ui/ui_test_support.h"
#include "ui/dialogs/image_dialog.h"
#include "ui/dialogs/scan_partition_dialog.h"
#include "ui/frame/child_frame.h"
#include "ui/frame/ext_volume_session.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/partition_scan_command.h"
#include "ui/kit/progress_dialog.h"

namespace ferrox {
namespace {

// One file system the fixture builder made, from lostpart-truth.txt.
struct Made {
  // Start and length are in 512-byte sectors counted from the beginning of the image file, also
  // for file systems inside a physical volume.
  std::uint64_t start = 0;
  std::uint64_t sectors = 0;
  std::string fsName;
  std::string label;  // "-": none
  // Name of a file in the root directory that tells this file system from the others on the image.
  std::string marker;
};

// Returns the rows for `image` in file order, which the tests match by index against the finds.
// Reading stops at the first row that does not parse, and a missing truth file gives an empty
// vector, which the callers notice by comparing sizes or contents.
std::vector<Made> MadeOn(const std::string& image) {
  std::vector<Made> made;
  std::ifstream in(testing::FixturePath("lostpart-truth.txt"));
  // `truncated` is read only to move past the seventh column; without it the next row would start
  // one field too early.
  std::string name, label, marker, truncated;
  Made one;
  while (in >> name >> one.start >> one.sectors >> one.fsName >> one.label >> one.marker >> truncated) {
    if (name == image) made.push_back(one);
  }
  return made;
}

// Drives the dialog by its control numbers: 1037 and 1038 are the two modes, 1 is OK and 2 is
// Cancel. The choice is read after OK, with mode 0 for cylinders and 1 for sectors.
TEST(ScanPartitionDialog, PresetsTheHeadsAndReadsModeAndHeads) {
  testing::EnsureApplication();
  {
    // 255 is already one of the usual values, so the list keeps six entries and the preset just
    // selects the first.
    CScanPartitionDlg dialog(255);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("扫描丢失磁盘分区"));
    QComboBox* heads = dialog.HeadsBox();
    ASSERT_EQ(heads->count(), 6);
    const QStringList usual = {"255", "240", "128", "64", "32", "16"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(heads->itemText(i), usual[i]);
    EXPECT_EQ(heads->currentIndex(), 0);
    auto* cylinder = qobject_cast<QRadioButton*>(dialog.Control(1037));
    auto* sector = qobject_cast<QRadioButton*>(dialog.Control(1038));
    ASSERT_TRUE(cylinder && sector);
    EXPECT_EQ(cylinder->text(), QStringLiteral("柱面"));
    EXPECT_EQ(sector->text(), QStringLiteral("扇区"));
    EXPECT_TRUE(cylinder->isChecked());
    EXPECT_EQ(qobject_cast<QPushButton*>(dialog.Control(1))->text(), QStringLiteral("确定"));
    EXPECT_EQ(qobject_cast<QPushButton*>(dialog.Control(2))->text(), QStringLiteral("取消"));
    sector->click();
    // Entry 3 of the list, counted from 0, is 64, the head count expected from Choice below.
    heads->setCurrentIndex(3);
    qobject_cast<QPushButton*>(dialog.Control(1))->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Choice().mode, 1);
    EXPECT_EQ(dialog.Choice().heads, 64u);
  }
  {
    // A preset that is none of the six is a seventh entry, selected.
    CScanPartitionDlg dialog(100);
    ASSERT_EQ(dialog.HeadsBox()->count(), 7);
    EXPECT_EQ(dialog.HeadsBox()->itemText(6), QStringLiteral("100"));
    EXPECT_EQ(dialog.HeadsBox()->currentIndex(), 6);
    dialog.OnOk();
    EXPECT_EQ(dialog.Choice().mode, 0);
    EXPECT_EQ(dialog.Choice().heads, 100u);
  }
  // The second argument is the preset: indexes 0 to 5 give the fixed values, so 5 is 16 whatever
  // the preset, index 6 gives the preset itself, here 7, and an index beyond that gives 0.
  EXPECT_EQ(HeadsOfEntry(5, 7), 16u);
  EXPECT_EQ(HeadsOfEntry(6, 7), 7u);
  EXPECT_EQ(HeadsOfEntry(7, 7), 0u);
}

// Holds the scripted answers and the helpers shared by the tests below. Each test makes its own
// CMainFrame as a local, so the frame is destroyed before `lists` and `ui`, which it works with.
class PartitionScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallExtVolumeSessions();
    // Opening a volume asks for an encoding; the scripted answer lets the finds be opened without
    // a user.
    ui.dialogs.encodingChoice = 1;
  }
  // The session factory is global, so it is emptied again and does not carry over into other tests
  // of the process.
  void TearDown() override { SetVolumeSessionFactory({}); }

  // Loads `image` into the frame's disk view; its top-level node.
  TreeListItem* Load(CMainFrame& frame, const std::string& image) {
    // Null means either that the image did not open or that it has no node; callers assert on the
    // result before using it.
    if (!frame.OpenImagePath(testing::FixturePath(image))) return nullptr;
    return FindScanSourceNode(frame.DiskView()->tree().items(), testing::FixturePath(image), false);
  }

  // Selects `node` and runs 32876 with the dialog answered `choice`;
  // returns once the scan has ended.
  bool Scan(CMainFrame& frame, TreeListItem* node, PartitionScanChoice choice) {
    // The command works on the selected node, so the selection and the dialog's answer must be in
    // place before it is sent. A true result says only that nothing is busy any more, not that
    // something was found or even that a scan was started; callers check the tree or the messages
    // for that.
    CLeftTree& disks = frame.DiskView()->tree();
    disks.Select(node);
    ui.dialogs.partitionScans = {choice};
    frame.OnCommand(kScanLostPartitions);
    return testing::PumpUntil([&] { return !disks.operations().counters().AnyBusy(); });
  }

  // Double-clicks `find`, waits for the open, and lists its RootDir; the
  // names of the rows.
  std::vector<std::string> OpenAndListRoot(CMainFrame& frame, TreeListItem* find) {
    // An empty result stands for failure at any stage: no new document, an open that did not end,
    // or no RootDir in the tree.
    CLeftTree& disks = frame.DiskView()->tree();
    // An earlier call may have left another document in front, so the disk view is made active
    // again before the double click.
    frame.SetActiveTab(0);
    disks.Select(find);
    // Documents are appended, so the old count is also the index of the document that the double
    // click adds.
    const int before = frame.DocumentCount();
    disks.OnDoubleClick(find);
    if (frame.DocumentCount() != before + 1) return {};
    CChildFrame& view = *frame.Document(before);
    // Reading the volume is counted by the new view's own launcher, not by that of the disk view,
    // so it is the new view that must become idle before its tree is searched.
    if (!testing::PumpUntil([&] { return !view.tree().operations().counters().AnyBusy(); })) return {};
    TreeListModel& tree = view.tree().items();
    TreeListItem* rootDir = nullptr;
    for (TreeListItem* child : tree.Children(tree.GetRootItem()))
      if (tree.GetItemText(child, 0) == "RootDir") rootDir = child;
    if (!rootDir) return {};
    view.tree().Select(rootDir);
    view.tree().OnClick(rootDir);
    std::vector<std::string> names;
    TreeListModel& list = view.list().items();
    for (const TreeListItem* row : list.Children(nullptr)) names.push_back(list.GetItemText(row, 0));
    return names;
  }

  SourceLists lists;
  testing::ScriptedInterface ui;
};

// Sector mode lists every file system each image holds, once, at its exact
// start and size, with distinct names; the nodes are scan finds with icon
// 13, and the end says how many were found.
TEST_F(PartitionScanTest, SectorModeListsEveryLostFileSystemAtItsStart) {
  struct Case {
    const char* image;
    std::vector<std::string> names;
  };
  // Expected names in tree order. A find is either numbered by its place, as in
  // Partition1-scannormal, or carries a name of its own; when two would both be "data", the second
  // becomes "data (2)".
  const std::vector<Case> cases = {
      {"lost-zeroed.img", {"Partition0-scannormal", "Partition1-scannormal", "Partition2-scannormal"}},
      {"lost-odd.img", {"Partition0-scannormal", "tail"}},
      {"lost-labels.img", {"data", "data (2)"}},
      {"lost-gpt.img", {"Partition0-scannormal", "Partition1-scannormal"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    // GTEST_SKIP leaves the whole test, so one missing image also skips the cases after it.
    if (!testing::HaveFixture(c.image)) GTEST_SKIP() << "fixture " << c.image << " not built";
    // A new list for each image keeps sources of the previous case out; `ui` is shared by the
    // cases, so its records are cleared by hand.
    SourceLists fresh;
    ui.dialogs.messages.clear();
    ui.dialogs.scanHeadsPresets.clear();
    CMainFrame frame(fresh);
    TreeListItem* image = Load(frame, c.image);
    ASSERT_NE(image, nullptr);
    CLeftTree& disks = frame.DiskView()->tree();
    TreeListModel& tree = disks.items();
    // The image starts without partitions, so after the scan its children are exactly the finds
    // and their indexes match the truth rows.
    ASSERT_TRUE(tree.Children(image).empty()) << "the table should list nothing";
    ASSERT_TRUE(Scan(frame, image, {1, 255}));

    // An image has no geometry: the dialog starts on the 255 heads assumed.
    EXPECT_EQ(ui.dialogs.scanHeadsPresets, std::vector<std::uint32_t>{255});
    EXPECT_FALSE(disks.operations().Dialog(Operation::kPartitionScan).IsOpen());
    const std::vector<Made> made = MadeOn(c.image);
    ASSERT_EQ(made.size(), c.names.size());
    const auto& finds = tree.Children(image);
    ASSERT_EQ(finds.size(), made.size());
    // The frame has loaded a single image, so the last disk source is the one scanned. Tree and
    // source list are filled side by side and must agree index by index.
    const DiskSource& source = frame.lists().diskSources.back();
    for (std::size_t i = 0; i < made.size(); ++i) {
      EXPECT_EQ(tree.GetItemText(finds[i], 0), c.names[i]);
      EXPECT_EQ(tree.GetItemText(finds[i], kFsTypeColumn), made[i].fsName);
      EXPECT_EQ(tree.GetItemText(finds[i], kStartColumn), std::to_string(made[i].start) + " sectors");
      EXPECT_EQ(tree.GetDeviceKind(finds[i]), DeviceNodeKind::kScanFind);
      EXPECT_EQ(tree.GetItemImage(finds[i]), kScanFindIcon);
      ASSERT_LT(i, source.partitions.size());
      EXPECT_EQ(source.partitions[i].startSector, made[i].start);
      EXPECT_EQ(source.partitions[i].sectorCount, made[i].sectors);
    }
    // The names and sizes are shown whole, not cut to the columns' shares.
    frame.show();
    // Lets the layout run after the window is shown; before that the cell rectangles would not
    // have their final widths.
    QApplication::processEvents();
    for (const TreeListItem* find : finds) {
      for (int column : {int{kDiskColumn}, int{kStartColumn}, int{kSizeColumn}}) {
        const QRect cell = disks.visualRect(disks.itemModel().IndexFor(find, column));
        const int text = disks.fontMetrics().horizontalAdvance(QString::fromStdString(tree.GetItemText(find, column)));
        // The first column needs 20 pixels more than its text, so a name 100 pixels wide asks for
        // a cell of at least 120; in the other columns the text width is enough.
        EXPECT_GE(cell.width(), text + (column == 0 ? 20 : 0)) << tree.GetItemText(find, column);
      }
    }
    ASSERT_EQ(ui.dialogs.messages.size(), 1u);
    EXPECT_EQ(ui.dialogs.messages[0].text, PartitionScanSummary(made.size(), false));
    // The wording is checked as a literal too, since comparing with PartitionScanSummary alone
    // would accept whatever that function returns.
    EXPECT_EQ(ui.dialogs.messages[0].text, "扫描完成：找到 " + std::to_string(made.size()) + " 个丢失分区");
  }
}

// Cylinder mode on 255 x 63 finds the 1 MiB-aligned and the cylinder
// start, not the unaligned one; a second run adds nothing, not even a node.
TEST_F(PartitionScanTest, CylinderModeAndASecondRun) {
  // One cylinder is 255 x 63 = 16065 sectors. Start 2048 is a multiple of 1 MiB, and 96390 is 6 x
  // 16065, so both are tried; 45001 is a multiple of neither and is left for sector mode.
  if (!testing::HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  CMainFrame frame(lists);
  TreeListItem* image = Load(frame, "lost-zeroed.img");
  ASSERT_NE(image, nullptr);
  TreeListModel& tree = frame.DiskView()->tree().items();
  ASSERT_TRUE(Scan(frame, image, {0, 255}));
  std::vector<std::string> starts;
  for (const TreeListItem* find : tree.Children(image)) starts.push_back(tree.GetItemText(find, kStartColumn));
  EXPECT_EQ(starts, (std::vector<std::string>{"2048 sectors", "96390 sectors"}));

  ASSERT_TRUE(Scan(frame, image, {1, 255}));
  // The two starts already known are not added again. The new find is appended, so 45001 comes
  // last in the tree although it lies between the other two on the disk.
  ASSERT_EQ(tree.Children(image).size(), 3u);
  EXPECT_EQ(tree.GetItemText(tree.Children(image)[2], kStartColumn), "45001 sectors");
  ui.dialogs.messages.clear();
  ASSERT_TRUE(Scan(frame, image, {1, 255}));
  EXPECT_EQ(tree.Children(image).size(), 3u);
  EXPECT_EQ(frame.lists().diskSources.back().partitions.size(), 3u);
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  // The message counts what this run added, not what the source holds: 0 here, with three
  // partitions still listed.
  EXPECT_EQ(ui.dialogs.messages[0].text, "扫描完成：找到 0 个丢失分区");
}

// Each find opens on a double click and lists its own files: the marker
// file the builder put at its start.
TEST_F(PartitionScanTest, EachFindOpensItsOwnFiles) {
  struct Case {
    const char* image;
    bool physicalVolume;  // scan the image's physical volume, not the image
  };
  for (const Case& c : {Case{"lost-zeroed.img", false}, Case{"lost-labels.img", false}, Case{"lost-pv.img", true}}) {
    SCOPED_TRACE(c.image);
    if (!testing::HaveFixture(c.image)) GTEST_SKIP() << "fixture " << c.image << " not built";
    SourceLists fresh;
    CMainFrame frame(fresh);
    ASSERT_NE(Load(frame, c.image), nullptr);
    TreeListModel& tree = frame.DiskView()->tree().items();
    const std::string path = testing::FixturePath(c.image);
    // A physical volume is looked up by the image path followed by ":Partition0"; the last
    // argument tells the search which kind of node is meant.
    TreeListItem* source = FindScanSourceNode(tree, c.physicalVolume ? path + ":Partition0" : path, c.physicalVolume);
    ASSERT_NE(source, nullptr);
    // The source may have children before the scan. New nodes come after them, so this count marks
    // where the finds begin.
    const std::size_t shown = tree.Children(source).size();
    ASSERT_TRUE(Scan(frame, source, {1, 255}));
    std::vector<Made> made;
    // The truth row labelled lvkeep is left out because the scan is not expected to add it as a
    // find.
    for (const Made& one : MadeOn(c.image))
      if (one.label != "lvkeep") made.push_back(one);
    const std::vector<TreeListItem*> finds(tree.Children(source).begin() + static_cast<long>(shown),
                                           tree.Children(source).end());
    ASSERT_EQ(finds.size(), made.size());
    for (std::size_t i = 0; i < finds.size(); ++i) {
      SCOPED_TRACE(tree.GetItemText(finds[i], 0));
      // Found on a physical volume too, the variant name opens it.
      EXPECT_EQ(tree.GetItemText(finds[i], kFsTypeColumn), made[i].fsName);
      // A click shows its facts, on a physical volume too.
      frame.DiskView()->tree().Select(finds[i]);
      frame.DiskView()->tree().OnClick(finds[i]);
      TreeListModel& facts = frame.DiskView()->rightView().list().items();
      // At least four rows are required before rows 1 and 2 are read: the name of the find and the
      // path of its image. The path is that of the image file even when the find lies on a
      // physical volume.
      ASSERT_GE(facts.Children(nullptr).size(), 4u);
      EXPECT_EQ(facts.GetItemText(facts.Children(nullptr)[1], 1), tree.GetItemText(finds[i], 0));
      EXPECT_EQ(facts.GetItemText(facts.Children(nullptr)[2], 1), path);
      const std::vector<std::string> names = OpenAndListRoot(frame, finds[i]);
      ASSERT_FALSE(names.empty());
      // Its own marker must be there and the markers of the other file systems must not, which
      // catches a find that opens at the wrong start and lists a neighbour's files.
      EXPECT_NE(std::find(names.begin(), names.end(), made[i].marker), names.end());
      for (const Made& other : made) {
        if (other.marker == made[i].marker) continue;
        EXPECT_EQ(std::find(names.begin(), names.end(), other.marker), names.end()) << other.marker;
      }
    }
    // The disk view is the first document, and each find has opened one more.
    EXPECT_EQ(frame.DocumentCount(), static_cast<int>(1 + finds.size()));
  }
}

// Stop ends the scan after the request that runs; what it found until then
// stays and is listed.
TEST_F(PartitionScanTest, StopKeepsWhatWasFound) {
  // Sends the command directly instead of using Scan, which would pump events to the end and leave
  // no moment to press Stop.
  if (!testing::HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  CMainFrame frame(lists);
  TreeListItem* image = Load(frame, "lost-zeroed.img");
  ASSERT_NE(image, nullptr);
  CLeftTree& disks = frame.DiskView()->tree();
  disks.Select(image);
  ui.dialogs.partitionScans = {PartitionScanChoice{1, 255}};
  frame.OnCommand(kScanLostPartitions);
  // The worker waits for this thread to take its first progress message,
  // so Stop comes before it has read anything.
  CMyProgressDlg& progress = disks.operations().Dialog(Operation::kPartitionScan);
  ASSERT_TRUE(progress.IsOpen());
  EXPECT_EQ(progress.windowTitle(), QStringLiteral("扫描丢失分区"));
  progress.stopButton()->click();
  ASSERT_TRUE(testing::PumpUntil([&] { return !disks.operations().counters().AnyBusy(); }));
  TreeListModel& tree = disks.items();
  // The request already under way is finished even though Stop came first, and it yields the file
  // system at sector 2048. The other two of this image are never reached, and the summary uses its
  // wording for a stopped scan.
  ASSERT_EQ(tree.Children(image).size(), 1u);
  EXPECT_EQ(tree.GetItemText(tree.GetChildItem(image), kStartColumn), "2048 sectors");
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "扫描已停止：找到 1 个丢失分区");
  EXPECT_FALSE(progress.IsOpen());
}

// Free space is extracted from a find like from any partition, on a disk
// and on a physical volume.
TEST_F(PartitionScanTest, AFindGivesItsFreeSpace) {
  for (const char* image : {"lost-labels.img", "lost-pv.img"}) {
    SCOPED_TRACE(image);
    if (!testing::HaveFixture(image)) GTEST_SKIP() << "fixture " << image << " not built";
    SourceLists fresh;
    testing::TempDir out;
    CMainFrame frame(fresh);
    ASSERT_NE(Load(frame, image), nullptr);
    TreeListModel& tree = frame.DiskView()->tree().items();
    const std::string path = testing::FixturePath(image);
    const bool physicalVolume = std::string(image) == "lost-pv.img";
    TreeListItem* source = FindScanSourceNode(tree, physicalVolume ? path + ":Partition0" : path, physicalVolume);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(Scan(frame, source, {1, 255}));
    // New nodes are appended, so the last child is a find; the kind is asserted because an
    // ordinary partition would pass the rest of the test just as well.
    TreeListItem* find = tree.Children(source).back();
    ASSERT_EQ(tree.GetDeviceKind(find), DeviceNodeKind::kScanFind);
    frame.DiskView()->tree().Select(find);
    // Drops the scan's own summary so that the messages checked below come from the extraction.
    ui.dialogs.messages.clear();
    ui.dialogs.outputFolders = {out.path().string()};
    frame.OnCommand(kExtractFreeSpace);
    ASSERT_TRUE(testing::PumpUntil([&] { return !frame.DiskView()->tree().operations().counters().AnyBusy(); }));
    ASSERT_FALSE(ui.dialogs.messages.empty());
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(ui.dialogs.messages.back().text.rfind("完成：", 0), 0u) << ui.dialogs.messages.back().text;
    std::size_t files = 0;
    // Each regular file adds 1 and anything else 0, so the extraction must leave exactly one file
    // in the folder.
    for (const auto& entry : std::filesystem::directory_iterator(out.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
  }
}

// A find is imaged with the partition imaging dialog like any partition,
// on a disk and on a physical volume: the file holds its stretch of the
// image.
TEST_F(PartitionScanTest, AFindIsImagedLikeAnyPartition) {
  struct Case {
    const char* image;
    const char* find;
    bool physicalVolume;
  };
  // A find on a physical volume is named with "-scan", one on a disk with "-scannormal".
  for (const Case& c : {Case{"lost-labels.img", "data (2)", false}, Case{"lost-pv.img", "Partition0-scan", true}}) {
    SCOPED_TRACE(c.image);
    if (!testing::HaveFixture(c.image)) GTEST_SKIP() << "fixture " << c.image << " not built";
    SourceLists fresh;
    testing::TempDir out;
    CMainFrame frame(fresh);
    ASSERT_NE(Load(frame, c.image), nullptr);
    CLeftTree& disks = frame.DiskView()->tree();
    TreeListModel& tree = disks.items();
    const std::string path = testing::FixturePath(c.image);
    const std::string sourceName = c.physicalVolume ? path + ":Partition0" : path;
    TreeListItem* source = FindScanSourceNode(tree, sourceName, c.physicalVolume);
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(Scan(frame, source, {1, 255}));
    TreeListItem* find = nullptr;
    for (TreeListItem* child : tree.Children(source))
      if (tree.GetItemText(child, 0) == c.find) find = child;
    ASSERT_NE(find, nullptr);
    // Takes the last truth row of the image, so the find named in the case must be the file system
    // that the truth file lists last for it.
    const Made made = MadeOn(c.image).back();

    disks.Select(find);
    disks.OnContextCommand(kImagePartition);
    // The imaging dialog stays open after the command returns and is found as a child of the tree
    // by its object name, which ends in the command number.
    auto* dialog = disks.findChild<CImgDlg*>(QStringLiteral("imaging%1").arg(kImagePartition));
    ASSERT_NE(dialog, nullptr);
    // The source is written as node name, comma, find name; on a physical volume the node name
    // already contains ":Partition0".
    EXPECT_EQ(dialog->sourceEdit()->text().toStdString(), sourceName + "," + c.find);
    const std::string file = (out / "find.img").string();
    dialog->toFileRadio()->setChecked(true);
    dialog->filePathEdit()->setText(QString::fromStdString(file));
    ui.dialogs.messages.clear();
    dialog->startButton()->click();
    // Imaging is watched through the dialog's own Running state, not through the launcher's
    // counters as the scans are.
    ASSERT_TRUE(testing::PumpUntil([&] { return !dialog->Running(); }));
    EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"镜像完毕"});
    const std::vector<std::uint8_t> bytes = testing::ReadWholeFile(path);
    // Sectors become bytes by 512: a start of 2048 would be byte 1048576. Comparing whole vectors
    // checks the length of the file as well as its contents.
    const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(made.start * 512);
    EXPECT_EQ(testing::ReadWholeFile(file),
              std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(made.sectors * 512)));
  }
}

// The partition-table backup of a disk takes the finds like its other
// partitions: for each, the sector in front of it and its first sector.
TEST_F(PartitionScanTest, TheBackupOfADiskTakesItsFinds) {
  if (!testing::HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  testing::TempDir out;
  CMainFrame frame(lists);
  TreeListItem* image = Load(frame, "lost-zeroed.img");
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(Scan(frame, image, {1, 255}));
  const std::string file = (out / "finds.bak").string();
  frame.DiskView()->tree().Select(image);
  ui.dialogs.messages.clear();
  // Choice 0 of the partition-table dialog is the backup; the file name is the answer to the save
  // dialog that follows.
  ui.dialogs.partTableChoices = {0};
  ui.dialogs.saveFiles = {file};
  frame.OnCommand(kPartitionTable);
  EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"备份成功"});
  const std::vector<std::uint8_t> bytes = testing::ReadWholeFile(file);
  const std::vector<std::uint8_t> disk = testing::ReadWholeFile(testing::FixturePath("lost-zeroed.img"));
  const std::vector<Made> made = MadeOn("lost-zeroed.img");
  ASSERT_EQ(made.size(), 3u);
  // Three finds give two 512-byte records each, 3072 bytes in total, and the text behind them must
  // not be empty.
  ASSERT_GT(bytes.size(), 6u * 512);
  std::string trailer(bytes.begin() + 6 * 512, bytes.end());
  // The record in front of a find is read at the end of the previous one, so for the first find it
  // is sector 0.
  std::uint64_t previousEnd = 0;
  for (std::size_t k = 0; k < made.size(); ++k) {
    for (const std::uint64_t sector : {previousEnd, made[k].start}) {
      // Find k owns records 2k and 2k + 1: the sector in front, then its first sector. For k = 1
      // these are records 2 and 3.
      const std::size_t record = 2 * k + (sector == made[k].start ? 1 : 0);
      EXPECT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(record * 512),
                             bytes.begin() + static_cast<std::ptrdiff_t>(record * 512 + 512),
                             disk.begin() + static_cast<std::ptrdiff_t>(sector * 512)))
          << "record " << record;
      // The trailer lists the byte offset of each record followed by "^"; a first find at sector
      // 2048 gives "0^1048576^". Every match is cut off the front, so the order of the offsets is
      // checked along with their values.
      const std::string offset = std::to_string(sector * 512) + "^";
      EXPECT_EQ(trailer.compare(0, offset.size(), offset), 0) << trailer;
      trailer.erase(0, offset.size());
    }
    previousEnd = made[k].start + made[k].sectors;
  }
}

// The launcher's refusals, and the image that a scan reads is not closed
// under it.
TEST_F(PartitionScanTest, RefusalsAndTheScannedImageStays) {
  if (!testing::HaveFixture("lost-table.img") || !testing::HaveFixture("lost-pv.img"))
    GTEST_SKIP() << "fixtures not built";
  CMainFrame frame(lists);
  TreeListItem* image = Load(frame, "lost-table.img");
  ASSERT_NE(image, nullptr);
  ASSERT_NE(Load(frame, "lost-pv.img"), nullptr);
  CLeftTree& disks = frame.DiskView()->tree();
  TreeListModel& tree = disks.items();
  // Loading the second image also brings a volume group to the top level, so the tree now has
  // three top nodes: two images and the group.
  TreeListItem* lvm = nullptr;
  for (TreeListItem* top : tree.Children(nullptr))
    if (tree.GetDeviceKind(top) == DeviceNodeKind::kLvmGroup) lvm = top;
  ASSERT_NE(lvm, nullptr);
  struct Case {
    TreeListItem* selected;
    std::string text;
  };
  // Three selections that cannot be scanned: nothing at all, a partition below an image, and a
  // volume group.
  for (const Case& c : {Case{nullptr, "请选择磁盘信息"}, Case{tree.GetChildItem(image), "请正确磁盘信息"},
                        Case{lvm, "请正确磁盘信息"}}) {
    ui.dialogs.messages.clear();
    ui.dialogs.asked = 0;
    disks.Select(c.selected);
    frame.OnCommand(kScanLostPartitions);
    ASSERT_EQ(ui.dialogs.messages.size(), 1u) << c.text;
    EXPECT_EQ(ui.dialogs.messages[0].text, c.text);
    EXPECT_EQ(ui.dialogs.messages[0].caption, "error");
    // `asked` stays 0, so the refusal comes before the dialog is shown.
    EXPECT_EQ(ui.dialogs.asked, 0);
  }

  // Cancel: nothing runs.
  ui.dialogs.messages.clear();
  disks.Select(image);
  ui.dialogs.partitionScans = {std::nullopt};
  disks.OnContextCommand(kScanWholeDisk);
  // Read without pumping events first: a cancelled dialog must not have raised the counter at all.
  EXPECT_EQ(disks.operations().counters().partitionScanBusy.load(), 0);
  EXPECT_TRUE(ui.dialogs.messages.empty());

  // While a scan runs (its worker waits for this thread to take its first
  // progress message): a second scan is refused, and so is closing the
  // image it reads.
  ui.dialogs.partitionScans = {PartitionScanChoice{1, 255}};
  disks.OnContextCommand(kScanWholeDisk);
  EXPECT_EQ(disks.operations().counters().partitionScanBusy.load(), 1);
  // The scan just started has asked its own question, so the count is reset to see that the two
  // refused commands ask none.
  ui.dialogs.asked = 0;
  disks.OnContextCommand(kScanWholeDisk);
  disks.OnContextCommand(kCloseImage);
  // No events are pumped between the launch and this check, so the running scan cannot have added
  // its summary, and both messages belong to the refusals.
  ASSERT_EQ(ui.dialogs.messages.size(), 2u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "等待当前操作完成");
  EXPECT_EQ(ui.dialogs.messages[1].text, "请等待当前操作完成!");
  for (const auto& message : ui.dialogs.messages) EXPECT_EQ(message.caption, "error");
  EXPECT_EQ(ui.dialogs.asked, 0);
  EXPECT_EQ(tree.Children(nullptr).size(), 3u);
  ASSERT_TRUE(testing::PumpUntil([&] { return !disks.operations().counters().AnyBusy(); }));
  // The table's three partitions are known: the scan adds nothing, and the
  // image closes once it is done.
  EXPECT_EQ(tree.Children(image).size(), 3u);
  EXPECT_EQ(ui.dialogs.messages.back().text, "扫描完成：找到 0 个丢失分区");
  // The same close command that was refused before now removes the image, leaving the other image
  // and the volume group.
  disks.Select(image);
  disks.OnContextCommand(kCloseImage);
  EXPECT_EQ(tree.Children(nullptr).size(), 2u);
}

}  // namespace
}  // namespace ferrox
