/*
 * Drives the main frame on fixture images as a user would: open an image, double-click a volume in
 * the disk view, wait for it to be read, then click nodes in the left tree and read the right
 * list. Listings are compared with what debugfs prints for the same file system, and outcomes with
 * the recorded message boxes. A volume is opened by a worker that needs the interface thread to
 * handle its messages, so events have to be pumped until the view is idle before its tree is read.
 * The last two tests fill a volume in memory and check the file list alone.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "present/command_ids.h"
#include "present/statistics_text.h"
#include "storage/source_lists.h"
#include "storage/text_format.h"
#include "tests/support/gated_opener.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_support.h"
#include "ui/frame/child_frame.h"
#include "ui/frame/ext_volume_session.h"
#include "ui/frame/main_frame.h"

namespace ferrox {
namespace {

using testing::PumpUntil;

// Returns the first child whose column 0 equals `name` exactly, or null. A null `parent` searches
// the top-level rows, which is how devices and the rows of the flat file list are found.
TreeListItem* ChildNamed(const TreeListModel& tree, const TreeListItem* parent, const std::string& name) {
  for (TreeListItem* child : tree.Children(parent))
    if (tree.GetItemText(child, 0) == name) return child;
  return nullptr;
}

// Keeps the order of the children, so comparing the result checks the order as well; the tests
// sort it first where the order does not matter.
std::vector<std::string> ChildNames(const TreeListModel& tree, const TreeListItem* parent) {
  std::vector<std::string> names;
  for (const TreeListItem* child : tree.Children(parent)) names.push_back(tree.GetItemText(child, 0));
  return names;
}

// What debugfs lists for `directory` of the file system in `image` (at byte
// `offset`): name -> (inode, size), without "." and "..".
std::map<std::string, std::pair<std::uint32_t, std::uint64_t>> DebugfsListing(const std::string& image,
                                                                               std::uint64_t offset,
                                                                               const std::string& directory) {
  std::string output;
  // debugfs takes the start of a file system inside a larger image as a byte offset appended to
  // the file name. With offset 0 the image is itself the file system and its name is passed as it
  // is.
  const std::string source = offset ? image + "?offset=" + std::to_string(offset) : image;
  // debugfs prints its banner to stderr, which is dropped to keep it out of the listing. If
  // nothing can be parsed the map comes back empty, which is why callers check its size or fetch
  // entries with `at`.
  testing::RunCommand("debugfs -R 'ls -l " + directory + "' '" + source + "' 2>/dev/null", &output);
  std::map<std::string, std::pair<std::uint32_t, std::uint64_t>> entries;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // inode mode (type) uid gid size date time name
    std::istringstream fields(line);
    std::uint32_t inode = 0;
    std::string mode, type, uid, gid, date, time, name;
    std::uint64_t size = 0;
    // A line that does not yield these eight fields, such as an empty one, is skipped.
    if (!(fields >> inode >> mode >> type >> uid >> gid >> size >> date >> time)) continue;
    // The name is the whole rest of the line, so "notes with spaces.txt" stays one key; `std::ws`
    // removes only the padding in front of it.
    std::getline(fields >> std::ws, name);
    if (name != "." && name != ".." && !name.empty()) entries[name] = {inode, size};
  }
  return entries;
}

// Gives each test its own source lists and scripted dialogs. SetUp installs the ext volume
// sessions before a test opens a volume, and TearDown resets the session factory so that the
// setting does not outlast the test.
class VolumeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This skip holds for the whole fixture, so the LVM and flex_bg tests also need mbr-ext4.img,
    // although they open other images.
    if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img not built";
    InstallExtVolumeSessions();
  }
  // GoogleTest calls this after a skipped SetUp too, so the reset must work when nothing was
  // installed.
  void TearDown() override { SetVolumeSessionFactory({}); }

  // Double-clicks `node` in the disk view.
  static void DoubleClick(CMainFrame& frame, TreeListItem* node) {
    // Calls the handler directly, without mouse events, and therefore has to make the selection
    // that a real double-click would make first.
    CLeftTree& tree = frame.DiskView()->tree();
    tree.Select(node);
    tree.OnDoubleClick(node);
  }

  // Opens the fixture partition's volume view and waits for the open.
  CChildFrame* OpenPartitionView(CMainFrame& frame) {
    // Each failure returns null, so callers must assert on the result before using it. Partition0
    // is looked up below the root item, so the image has to be the first source in the disk view.
    if (!frame.OpenImagePath(testing::FixturePath("mbr-ext4.img"))) return nullptr;
    TreeListModel& devices = frame.DiskView()->tree().items();
    TreeListItem* partition = ChildNamed(devices, devices.GetRootItem(), "Partition0");
    if (!partition) return nullptr;
    DoubleClick(frame, partition);
    // Document 0 is the disk view; a count of two means that the volume view was added as document
    // 1.
    if (frame.DocumentCount() != 2) return nullptr;
    CChildFrame* view = frame.Document(1);
    // The double-click returns while the worker is still opening the volume. The worker waits for
    // the interface thread to show its "success", so this thread has to keep handling events;
    // simply blocking here would keep the open from ending.
    if (!PumpUntil([&] { return !view->tree().operations().counters().AnyBusy(); })) return nullptr;
    return view;
  }

  // Clicks `node` in the view's left tree.
  static void Click(CChildFrame& view, TreeListItem* node) {
    // The handler fills the right list before it returns, so tests can read the rows straight
    // after a click without pumping events.
    view.tree().Select(node);
    view.tree().OnClick(node);
  }

  // The frame works on these lists themselves and not on a copy: closing the LVM group empties
  // `physicalVolumes` here. They must therefore outlive each frame a test creates.
  SourceLists lists;
  // Constructing this also creates the QApplication if there is none yet, which has to happen
  // before a test body builds its frame.
  testing::ScriptedInterface ui;
};

TEST_F(VolumeViewTest, PartitionOpensWithItsDirectoriesAndFiles) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenPartitionView(frame);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->title(), "Partition0");
  EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"success"});
  EXPECT_FALSE(view->tree().operations().Dialog(Operation::kOpenVolume).isVisible());

  // The same partition again opens no second view.
  frame.SetActiveTab(0);
  TreeListModel& devices = frame.DiskView()->tree().items();
  DoubleClick(frame, ChildNamed(devices, devices.GetRootItem(), "Partition0"));
  EXPECT_EQ(frame.DocumentCount(), 2);

  // Left tree: the file-system tree and the metadata folder, folders only,
  // with inode number and origin in the key columns.
  TreeListModel& tree = view->tree().items();
  TreeListItem* root = tree.GetRootItem();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(tree.GetItemText(root, 0), "Partition0");
  EXPECT_EQ(ChildNames(tree, root), (std::vector<std::string>{"RootDir", "MetaDataDir"}));
  TreeListItem* rootDir = ChildNamed(tree, root, "RootDir");
  // Ext file systems reserve inode 2 for the root directory, so this number does not depend on
  // what the image contains.
  EXPECT_EQ(tree.GetItemText(rootDir, 1), "2");
  EXPECT_EQ(tree.GetItemText(rootDir, 2), "0");
  EXPECT_EQ(tree.GetItemImage(rootDir), 0);
  std::vector<std::string> dirs = ChildNames(tree, rootDir);
  // The order of the subdirectories is not part of this check, so they are sorted before the
  // comparison.
  std::sort(dirs.begin(), dirs.end());
  EXPECT_EQ(dirs, (std::vector<std::string>{"docs", "empty", "lost+found", "photos"}));
  EXPECT_EQ(ChildNames(tree, ChildNamed(tree, rootDir, "docs")), std::vector<std::string>{"letters"});
  EXPECT_TRUE(tree.Children(ChildNamed(tree, root, "MetaDataDir")).empty());  // $Journal is a file

  // A click on RootDir lists its entries, folders first, as debugfs sees them.
  Click(*view, rootDir);
  TreeListModel& list = view->list().items();
  // The partition starts at sector 2048, which is byte 2048 * 512 = 1,048,576. The five entries
  // expected there are the four folders seen in the tree and readme.txt.
  const auto expected = DebugfsListing(testing::FixturePath("mbr-ext4.img"), 2048 * 512, "/");
  ASSERT_EQ(expected.size(), 5u);
  ASSERT_EQ(list.Children(nullptr).size(), expected.size());
  // readme.txt is the only file among the five entries, so with folders listed first it must be
  // the last row, whatever the order of the folders.
  TreeListItem* lastRow = list.Children(nullptr).back();
  EXPECT_EQ(list.GetItemText(lastRow, 0), "readme.txt");
  EXPECT_EQ(list.GetItemText(lastRow, 1), "正常文件0");
  EXPECT_EQ(list.GetItemText(lastRow, 2), "19 Bytes");
  EXPECT_EQ(list.GetItemText(lastRow, 4), std::to_string(expected.at("readme.txt").first));
  // Looks only for a dash in the time text and leaves the time itself unchecked.
  EXPECT_EQ(list.GetItemText(lastRow, 3).find('-') != std::string::npos, true);
  for (const TreeListItem* row : list.Children(nullptr)) {
    const std::string& name = list.GetItemText(row, 0);
    ASSERT_TRUE(expected.count(name)) << name;
    EXPECT_EQ(list.GetItemText(row, 4), std::to_string(expected.at(name).first)) << name;
    if (name != "readme.txt") {
      EXPECT_EQ(list.GetItemText(row, 1), "正常文件夹0") << name;
    }
    // Colour 0 marks an ordinary entry; deleted entries are red and incompletely read ones orange,
    // as the file list test below shows.
    EXPECT_EQ(list.GetItemTextColor(row), 0u);
  }
  const std::vector<std::string> headings = {"Name", "Attribute", "size", "create time", "File inode number"};
  for (int column = 0; column < 5; ++column) EXPECT_EQ(list.GetColumnHeading(column), headings[column]);
  // The totals of the whole volume go to the status bar.
  EXPECT_EQ(frame.StatusPaneText(1).toStdString().rfind("总大小 ", 0), 0u);

  // The metadata folder lists the journal; docs lists its files and folder.
  Click(*view, ChildNamed(tree, root, "MetaDataDir"));
  EXPECT_EQ(ChildNames(list, nullptr), std::vector<std::string>{"$Journal"});
  Click(*view, ChildNamed(tree, rootDir, "docs"));
  std::vector<std::string> docs = ChildNames(list, nullptr);
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[0], "letters");
  // "letters" is the only folder and its place at the front has just been checked, so the sort
  // covers only the two files behind it.
  std::sort(docs.begin() + 1, docs.end());
  EXPECT_EQ(docs, (std::vector<std::string>{"letters", "notes with spaces.txt", "numbers.txt"}));

  // The root lists its branches as folder rows.
  Click(*view, root);
  EXPECT_EQ(ChildNames(list, nullptr), (std::vector<std::string>{"RootDir", "MetaDataDir"}));
  EXPECT_EQ(list.GetItemText(list.GetRootItem(), 1), "正常文件夹0");
  EXPECT_EQ(list.GetItemText(list.GetRootItem(), 4), "2");
}

// Presses and releases the left button over `item` of `view`.
void MouseClick(TreeListView& view, TreeListItem* item) {
  // `visualRect` is in viewport coordinates, so the events go to the viewport and not to the view
  // itself. An item that is not laid out has an empty rectangle, so the view must be shown and its
  // events handled before this is called.
  const QPoint point = view.visualRect(view.itemModel().IndexFor(item)).center();
  QWidget* target = view.viewport();
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    // A release still names the left button as the one that changed, but the set of buttons held
    // down is empty by then, which is how Qt reports a real release.
    QMouseEvent event(type, point, target->mapToGlobal(point), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the effects of the click can be checked
    // as soon as this function ends.
    QApplication::sendEvent(target, &event);
  }
}

TEST_F(VolumeViewTest, AMouseClickOnAFolderListsIt) {
  CMainFrame frame(lists);
  // The click needs a real position, so unlike the tests that call the handlers directly, this one
  // gives the frame a size and shows it.
  frame.resize(1000, 600);
  frame.show();
  CChildFrame* view = OpenPartitionView(frame);
  ASSERT_NE(view, nullptr);
  TreeListModel& tree = view->tree().items();
  TreeListItem* rootDir = ChildNamed(tree, tree.GetRootItem(), "RootDir");
  // Lets the rows added by the open be laid out before their position is asked for.
  QApplication::processEvents();
  MouseClick(view->tree(), rootDir);
  // The mouse path has to set the selection by itself, since nothing here calls Select.
  EXPECT_EQ(tree.GetSelectedItem(), rootDir);
  EXPECT_EQ(view->list().items().Children(nullptr).size(), 5u);
  EXPECT_NE(ChildNamed(view->list().items(), nullptr, "readme.txt"), nullptr);
}

TEST_F(VolumeViewTest, ClosingTheViewWhileItOpensIsRefused) {
  CMainFrame frame(lists);
  ASSERT_TRUE(frame.OpenImagePath(testing::FixturePath("mbr-ext4.img")));
  TreeListModel& devices = frame.DiskView()->tree().items();
  DoubleClick(frame, ChildNamed(devices, devices.GetRootItem(), "Partition0"));
  ASSERT_EQ(frame.DocumentCount(), 2);
  // The worker cannot end before the interface thread shows its "success",
  // so the open still runs here.
  frame.OnCommand(kClosePartition);
  EXPECT_EQ(frame.DocumentCount(), 2);
  // The refusal is the first message because no events have been pumped since the double-click, so
  // the worker's "success" is still waiting.
  ASSERT_FALSE(ui.dialogs.messages.empty());
  EXPECT_EQ(ui.dialogs.messages[0].text, "请等待当前操作完成!");
  CChildFrame* view = frame.Document(1);
  // From here on the worker's message gets through. The refused close did not cancel the open: it
  // still ends with "success", and the same command then removes the view.
  ASSERT_TRUE(PumpUntil([&] { return !view->tree().operations().counters().AnyBusy(); }));
  EXPECT_EQ(ui.dialogs.MessageTexts().back(), "success");
  frame.OnCommand(kClosePartition);
  EXPECT_EQ(frame.DocumentCount(), 1);
}

TEST_F(VolumeViewTest, ReopenRebuildsTheBranches) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenPartitionView(frame);
  ASSERT_NE(view, nullptr);
  TreeListModel& tree = view->tree().items();
  // Fills the list first, so that the reopen has rows to clear.
  Click(*view, ChildNamed(tree, tree.GetRootItem(), "RootDir"));
  ASSERT_FALSE(view->list().items().Children(nullptr).empty());
  frame.OnCommand(kReopenDisk);
  // The list let go of the nodes the open releases.
  EXPECT_TRUE(view->list().items().Children(nullptr).empty());
  // Events are pumped only after the check above, which shows that the command itself empties the
  // list and does not leave that to the end of the open.
  ASSERT_TRUE(PumpUntil([&] { return !view->tree().operations().counters().AnyBusy(); }));
  EXPECT_EQ(ChildNames(tree, tree.GetRootItem()), (std::vector<std::string>{"RootDir", "MetaDataDir"}));
  // One "success" belongs to the first open and one to the reopen.
  EXPECT_EQ(ui.dialogs.MessageTexts(), (std::vector<std::string>{"success", "success"}));
}

TEST_F(VolumeViewTest, RowBoxesSetTheirFolderInTheTree) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenPartitionView(frame);
  ASSERT_NE(view, nullptr);
  TreeListModel& tree = view->tree().items();
  TreeListItem* rootDir = ChildNamed(tree, tree.GetRootItem(), "RootDir");
  Click(*view, rootDir);
  CRightList& list = view->list();
  TreeListModel& rows = list.items();
  // As the user does it: through the control's check box.
  auto setBox = [&](TreeListItem* row, bool on) {
    list.itemModel().setData(list.itemModel().IndexFor(row), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  };
  const auto& all = rows.Children(nullptr);
  for (TreeListItem* row : all) setBox(row, true);
  // The folder's state sums up its rows: all five checked give 1, unchecking docs alone gives 2
  // for a mix, and it returns to 0 once the other four are unchecked as well.
  EXPECT_EQ(tree.GetCheck(rootDir), 1);
  // A folder row's box is also its subdirectory's in the tree.
  EXPECT_EQ(tree.GetCheck(ChildNamed(tree, rootDir, "docs")), 1);
  setBox(ChildNamed(rows, nullptr, "docs"), false);
  EXPECT_EQ(tree.GetCheck(rootDir), 2);
  EXPECT_EQ(tree.GetCheck(ChildNamed(tree, rootDir, "docs")), 0);
  for (TreeListItem* row : all) setBox(row, false);
  EXPECT_EQ(tree.GetCheck(rootDir), 0);

  // A checked node lists its rows checked.
  tree.SetCheck(rootDir, 1);
  Click(*view, rootDir);
  for (const TreeListItem* row : rows.Children(nullptr)) EXPECT_EQ(rows.GetCheck(row), 1);
}

TEST_F(VolumeViewTest, StatisticsOfANodeAndOfARow) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenPartitionView(frame);
  ASSERT_NE(view, nullptr);
  // Drops the "success" of the open so that the message counts below start at zero.
  ui.dialogs.messages.clear();
  TreeListModel& tree = view->tree().items();
  const std::string image = testing::FixturePath("mbr-ext4.img");
  const auto docs = DebugfsListing(image, 2048 * 512, "/docs");
  const auto letters = DebugfsListing(image, 2048 * 512, "/docs/letters");
  // Two of the files lie directly in docs and one in docs/letters, so the total is right only if
  // the statistics descend into subfolders. This is also where the one folder and three files in
  // the text come from.
  const std::uint64_t bytes = docs.at("numbers.txt").second + docs.at("notes with spaces.txt").second +
                              letters.at("letter1.txt").second;

  // The root: nothing.
  view->tree().Select(tree.GetRootItem());
  frame.OnCommand(kFileStatistics);
  EXPECT_TRUE(ui.dialogs.messages.empty());

  TreeListItem* rootDir = ChildNamed(tree, tree.GetRootItem(), "RootDir");
  view->tree().Select(ChildNamed(tree, rootDir, "docs"));
  view->tree().OnContextCommand(kNodeStatistics);
  const std::string text = "文件统计： " + FormatSizeUnits(bytes) + "存在1个文件夹 3个文件";
  // Ties the shared formatting function to the text spelled out above, so a change of wording
  // shows up here as well as in the message box.
  EXPECT_EQ(StatisticsText(bytes, 1, 3), text);
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text, text);
  EXPECT_EQ(ui.dialogs.messages[0].caption, "文件统计");
  EXPECT_EQ(frame.StatusPaneText(2).toStdString(), text);

  // A row: its total in bytes.
  Click(*view, rootDir);
  CRightList& list = view->list();
  list.Select(ChildNamed(list.items(), nullptr, "docs"));
  list.OnContextCommand(kRowStatistics);
  ASSERT_EQ(ui.dialogs.messages.size(), 2u);
  EXPECT_EQ(ui.dialogs.messages[1].text, std::to_string(bytes) + " Bytes");
  EXPECT_EQ(ui.dialogs.messages[1].caption, "文件统计");
}

// A source discovery recorded with one EXT4 partition at sector 0, whose
// bytes are not a file system (or that cannot be opened at all).
void AddUnreadableSource(SourceLists& lists, const std::string& path) {
  // Puts the record straight into the lists, so the frame shows a partition that its bytes do not
  // support. 8192 sectors of 512 bytes are 4,194,304 bytes, which matches `sizeBytes` and the size
  // of the zero file used with it.
  DiskSource source;
  source.path = path;
  source.vendorId = path;
  source.sizeBytes = 4ull << 20;
  PartitionRecord record;
  record.diskPath = path;
  record.name = "Partition1";
  record.fsName = "EXT4";
  record.startSector = 0;
  record.sectorCount = 8192;
  record.typeByte = 0x83;
  source.partitions = {record};
  lists.diskSources.push_back(source);
}

TEST_F(VolumeViewTest, AnUnusableVolumeLeavesThePlaceholder) {
  testing::TempDir temp;
  const std::string zeros = (temp / "zeros.img").string();
  // resize_file needs an existing file, so an empty one is created first. Growing it fills the new
  // part with zeros, so there is no superblock to read.
  std::ofstream(zeros).close();
  std::filesystem::resize_file(zeros, 4 << 20);
  struct Case {
    std::string path;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {zeros, {"error"}},                     // the superblock does not read
      {(temp / "missing.img").string(), {}},  // the source does not open: silent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The lists and the recorded messages belong to the fixture and would carry over from one case
    // to the next, while the frame is built anew in each pass. The source has to be recorded
    // before the frame is built, as the frame shows what the lists hold at that point.
    lists.diskSources.clear();
    ui.dialogs.messages.clear();
    AddUnreadableSource(lists, c.path);
    CMainFrame frame(lists);
    TreeListModel& devices = frame.DiskView()->tree().items();
    TreeListItem* source = ChildNamed(devices, nullptr, c.path);
    ASSERT_NE(source, nullptr);
    DoubleClick(frame, ChildNamed(devices, source, "Partition1"));
    // The view appears before the volume proves unusable; the failure shows only in the messages
    // and in the bare tree.
    ASSERT_EQ(frame.DocumentCount(), 2);
    CChildFrame* view = frame.Document(1);
    ASSERT_TRUE(PumpUntil([&] { return !view->tree().operations().counters().AnyBusy(); }));
    EXPECT_EQ(ui.dialogs.MessageTexts(), c.messages);
    TreeListModel& tree = view->tree().items();
    // A lone RootDir is the placeholder; an opened partition, as in the first test, would have
    // MetaDataDir beside it.
    EXPECT_EQ(ChildNames(tree, tree.GetRootItem()), std::vector<std::string>{"RootDir"});
    // The placeholder names no node: a click on it lists nothing.
    Click(*view, tree.GetChildItem(tree.GetRootItem()));
    EXPECT_TRUE(view->list().items().Children(nullptr).empty());
  }
}

TEST(StatisticsTextTest, SizesAndCounts) {
  EXPECT_EQ(StatisticsText(2048, 0, 1), "文件统计： 2.0KB存在0个文件夹 1个文件");
  EXPECT_EQ(StatisticsText(0, 0, 0), "文件统计： 0B存在0个文件夹 0个文件");
  EXPECT_EQ(StatisticsText(1ull << 50, 2, 3), "文件统计： 0B存在2个文件夹 3个文件");
  // A total of zero is a bare 0 here, while the statistics text above writes it as 0B.
  EXPECT_EQ(VolumeTotalsText(0, 0, 0), "总大小 0 在 0 个文件夹中共有 0 个文件");
  EXPECT_EQ(VolumeTotalsText(2048, 4, 7), "总大小 2.0KB 在 4 个文件夹中共有 7 个文件");
}

TEST_F(VolumeViewTest, LogicalVolumeOpens) {
  if (!testing::HaveFixture("lvm-pair-a.img") || !testing::HaveFixture("lvm-pair-b.img"))
    GTEST_SKIP() << "LVM fixtures not built";
  CMainFrame frame(lists);
  const std::string a = testing::FixturePath("lvm-pair-a.img");
  ASSERT_TRUE(frame.OpenImagePath(a));
  ASSERT_TRUE(frame.OpenImagePath(testing::FixturePath("lvm-pair-b.img")));
  TreeListModel& devices = frame.DiskView()->tree().items();
  TreeListItem* lvm = ChildNamed(devices, nullptr, "LVM");
  ASSERT_NE(lvm, nullptr);
  // A physical volume's node name contains the path of its image, so searching for the file name
  // is enough to pick the right one of the pair.
  TreeListItem* physical = nullptr;
  for (TreeListItem* child : devices.Children(lvm))
    if (devices.GetItemText(child, 0).find("lvm-pair-a.img") != std::string::npos) physical = child;
  ASSERT_NE(physical, nullptr);
  TreeListItem* lvspan = ChildNamed(devices, physical, "lvspan");
  ASSERT_NE(lvspan, nullptr);
  EXPECT_EQ(devices.GetItemText(lvspan, kFsTypeColumn), "EXT4");
  DoubleClick(frame, lvspan);
  ASSERT_EQ(frame.DocumentCount(), 2);
  CChildFrame* view = frame.Document(1);
  EXPECT_EQ(view->title(), "lvspan");
  ASSERT_TRUE(PumpUntil([&] { return !view->tree().operations().counters().AnyBusy(); }));
  EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"success"});

  // A logical volume has no metadata folder.
  TreeListModel& tree = view->tree().items();
  EXPECT_EQ(ChildNames(tree, tree.GetRootItem()), std::vector<std::string>{"RootDir"});
  TreeListItem* rootDir = tree.GetChildItem(tree.GetRootItem());
  Click(*view, rootDir);
  // This image holds the logical volume's file system by itself at offset 0, so debugfs gives the
  // expected entries without any LVM mapping.
  const auto expected = DebugfsListing(testing::FixturePath("lvm-fs-lvspan.img"), 0, "/");
  ASSERT_FALSE(expected.empty());
  TreeListModel& list = view->list().items();
  ASSERT_EQ(list.Children(nullptr).size(), expected.size());
  for (const TreeListItem* row : list.Children(nullptr)) {
    const std::string& name = list.GetItemText(row, 0);
    ASSERT_TRUE(expected.count(name)) << name;
    EXPECT_EQ(list.GetItemText(row, 4), std::to_string(expected.at(name).first));
  }
}

// The disk view's close on the LVM group node, while the volume view's
// worker is inside a read of the group's logical volume (held at the
// gate), is refused; the open then finishes with the whole tree, and the
// close goes through once the view is idle.
TEST_F(VolumeViewTest, ClosingTheGroupWhileItsVolumeIsReadIsRefused) {
  if (!testing::HaveFixture("lvm-pair-a.img") || !testing::HaveFixture("lvm-pair-b.img"))
    GTEST_SKIP() << "LVM fixtures not built";
  CMainFrame frame(lists);
  const std::string a = testing::FixturePath("lvm-pair-a.img");
  ASSERT_TRUE(frame.OpenImagePath(a));
  ASSERT_TRUE(frame.OpenImagePath(testing::FixturePath("lvm-pair-b.img")));
  CLeftTree& disks = frame.DiskView()->tree();
  TreeListModel& devices = disks.items();
  TreeListItem* lvm = ChildNamed(devices, nullptr, "LVM");
  ASSERT_NE(lvm, nullptr);
  TreeListItem* physical = ChildNamed(devices, lvm, a);
  ASSERT_NE(physical, nullptr);
  TreeListItem* lvspan = ChildNamed(devices, physical, "lvspan");
  ASSERT_NE(lvspan, nullptr);

  // The gate is armed after both images are open and before the double-click, so that the read it
  // holds belongs to the opening of the volume.
  testing::GatedOpener gate;
  gate.Arm();
  DoubleClick(frame, lvspan);
  ASSERT_EQ(frame.DocumentCount(), 2);
  CChildFrame* view = frame.Document(1);
  // Waits until the worker is really stopped inside a read. Without this the close below could
  // arrive before the worker had touched the group, and the test would prove nothing about a read
  // in progress.
  ASSERT_TRUE(PumpUntil([&] { return gate.ReadWaiting(); }));

  disks.Select(lvm);
  disks.OnContextCommand(kCloseImage);
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "请等待当前操作完成!");
  EXPECT_EQ(ui.dialogs.messages[0].caption, "error");
  // The same node pointer and both physical volumes are still there, so the refused close took
  // nothing apart.
  EXPECT_EQ(ChildNamed(devices, nullptr, "LVM"), lvm);
  EXPECT_EQ(lists.physicalVolumes.size(), 2u);

  // The gate must open before the wait for an idle view; with the read still held, that wait would
  // run to its time limit and fail.
  gate.Open();
  ASSERT_TRUE(PumpUntil([&] { return !view->tree().operations().counters().AnyBusy(); }));
  EXPECT_EQ(ui.dialogs.MessageTexts(), (std::vector<std::string>{"请等待当前操作完成!", "success"}));
  TreeListModel& tree = view->tree().items();
  TreeListItem* rootDir = tree.GetChildItem(tree.GetRootItem());
  ASSERT_NE(rootDir, nullptr);
  Click(*view, rootDir);
  const auto expected = DebugfsListing(testing::FixturePath("lvm-fs-lvspan.img"), 0, "/");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(view->list().items().Children(nullptr).size(), expected.size());

  // The same command on the same node is accepted now. It removes the group and both physical
  // volumes without a message, so the count stays at two.
  disks.Select(lvm);
  disks.OnContextCommand(kCloseImage);
  EXPECT_EQ(ChildNamed(devices, nullptr, "LVM"), nullptr);
  EXPECT_TRUE(lists.physicalVolumes.empty());
  EXPECT_EQ(ui.dialogs.messages.size(), 2u);
}

// An ext4 without a journal shows as "EXT2" and opens whole: its flex_bg
// descriptors are taken as they are, so the folders whose inodes lie in
// the third group list all their files.
TEST_F(VolumeViewTest, FlexPackedVolumeNamedExt2OpensWhole) {
  if (!testing::HaveFixture("placement-flex.img")) GTEST_SKIP() << "placement fixtures not built";
  CMainFrame frame(lists);
  ASSERT_TRUE(frame.OpenImagePath(testing::FixturePath("placement-flex.img")));
  TreeListModel& devices = frame.DiskView()->tree().items();
  TreeListItem* partition = ChildNamed(devices, devices.GetRootItem(), "Partition0");
  ASSERT_NE(partition, nullptr);
  EXPECT_EQ(devices.GetItemText(partition, kFsTypeColumn), "EXT2");
  DoubleClick(frame, partition);
  ASSERT_EQ(frame.DocumentCount(), 2);
  CChildFrame* view = frame.Document(1);
  ASSERT_TRUE(PumpUntil([&] { return !view->tree().operations().counters().AnyBusy(); }));
  EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"success"});
  TreeListModel& tree = view->tree().items();
  TreeListItem* rootDir = ChildNamed(tree, tree.GetRootItem(), "RootDir");
  ASSERT_NE(rootDir, nullptr);
  EXPECT_EQ(tree.Children(rootDir).size(), 49u);  // d01 .. d48 and lost+found
  TreeListItem* last = ChildNamed(tree, rootDir, "d48");
  ASSERT_NE(last, nullptr);
  Click(*view, last);
  // The offset is 0 because the file system fills the whole image, although the disk view still
  // lists it as "Partition0".
  const auto expected = DebugfsListing(testing::FixturePath("placement-flex.img"), 0, "/d48");
  // The debugfs count is checked by itself first, so that two empty listings cannot pass as equal.
  ASSERT_EQ(expected.size(), 30u);
  ASSERT_EQ(view->list().items().Children(nullptr).size(), expected.size());
}

// A directory of a volume built in memory: `files` files, then `dirs`
// directories, one "other" inode and deleted entries.
struct SyntheticDirectory {
  ExtVolume volume;
  // Slot of the parent directory in the volume's inode table, which the list is later filled from;
  // it stays kNoSlot until FillSyntheticDirectory has inserted that directory.
  std::uint32_t slot = kNoSlot;
};

// Needs no image: the nodes go straight into the volume's inode table. The parent takes inode 2
// and its entries count up from 100 in the order they are added, so 240 files and 10 directories
// use 100 to 349. Each entry's size is set to its inode number.
void FillSyntheticDirectory(SyntheticDirectory& directory, int files, int dirs) {
  FileNode parent;
  parent.kind = kKindDirectory;
  parent.inodeNumber = 2;
  parent.origin = kOriginFileSystem;
  directory.slot = directory.volume.tree().inodes.Insert(2, parent);
  std::uint32_t inode = 100;
  auto add = [&](const std::string& name, std::uint16_t kind, bool front) {
    FileNode node;
    node.kind = kind;
    node.inodeNumber = inode;
    node.origin = kOriginFileSystem;
    node.size = inode;
    node.changeTime = 86400;
    directory.volume.tree().inodes.SetName(node, name);
    // The inode number is the key and moves on here for the next entry; the slot that Insert
    // returns is what links the node into its parent's list of children.
    const std::uint32_t slot = directory.volume.tree().inodes.Insert(inode++, node);
    if (front)
      directory.volume.tree().inodes.PushFront(directory.slot, slot);
    else
      directory.volume.tree().inodes.PushBack(directory.slot, slot);
  };
  // Files go in before the directories, so the folders stand at the end of the child list and
  // their place in the rows shows how the list orders its pages.
  for (int i = 0; i < files; ++i) add("file" + std::to_string(i), kKindFile, false);
  for (int i = 0; i < dirs; ++i) add("dir" + std::to_string(i), kKindDirectory, false);
}

TEST(FileListTest, RowsShowKindOriginSizeTimeAndColour) {
  testing::EnsureApplication();
  SyntheticDirectory directory;
  // With both counts 0 this creates only the parent directory; the entries follow below, with
  // their kinds chosen one by one.
  FillSyntheticDirectory(directory, 0, 0);
  auto add = [&](const std::string& name, std::uint16_t kind, std::uint32_t inode) {
    FileNode node;
    node.kind = kind;
    node.inodeNumber = inode;
    // The comparison relies on the numeric order of the kinds: those from kKindDeletedDirectory
    // upward get the origin of a deleted inode, whose rows end in 4 and not 0 in the Attribute
    // column.
    node.origin = kind >= kKindDeletedDirectory ? kOriginDeletedInode : kOriginFileSystem;
    node.size = 4096;
    node.changeTime = 86400;
    directory.volume.tree().inodes.SetName(node, name);
    directory.volume.tree().inodes.PushBack(directory.slot, directory.volume.tree().inodes.Insert(inode, node));
  };
  add("a.txt", kKindFile, 20);
  add("gone.txt", kKindDeletedFile, 21);
  add("pipe", kKindOther, 22);
  add("sub", kKindDirectory, 23);
  add("old", kKindDeletedDirectory, 24);
  add("torn.bin", kKindFile, 25);
  directory.volume.tree().inodes.FindNode(25)->incomplete = 1;  // blocks of it could not be read
  CRightList list(ViewKind::kVolume, nullptr);
  // The last argument is the check state given to the new rows, 1 here, which the loop below reads
  // back from each of them.
  list.Fill(directory.volume, directory.slot, 1);
  TreeListModel& rows = list.items();
  struct Row {
    const char* name;
    const char* attribute;
    std::uint32_t colour;
  };
  // Folders first (in their order), then the files; "other" gets no row.
  const Row expected[] = {{"sub", "正常文件夹0", 0},
                          {"old", "删除文件夹4", TreeListModel::kRed},
                          {"a.txt", "正常文件0", 0},
                          {"gone.txt", "删除文件4", TreeListModel::kRed},
                          {"torn.bin", "正常文件0", TreeListModel::kOrange}};
  ASSERT_EQ(rows.Children(nullptr).size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const TreeListItem* row = rows.Children(nullptr)[i];
    EXPECT_EQ(rows.GetItemText(row, 0), expected[i].name);
    EXPECT_EQ(rows.GetItemText(row, 1), expected[i].attribute);
    EXPECT_EQ(rows.GetItemText(row, 2), "4096 Bytes");
    // 86400 seconds is one day after the Unix epoch. The expected text comes from the same
    // formatter, so this check does not depend on a date format or time zone.
    EXPECT_EQ(rows.GetItemText(row, 3), FormatUnixTime(86400));
    EXPECT_EQ(rows.GetItemTextColor(row), expected[i].colour);
    EXPECT_EQ(rows.GetCheck(row), 1);
  }
  // Six entries count as loaded although there are only five rows: "pipe" is passed over without a
  // row but still counted, or the list would never reach its end.
  EXPECT_EQ(list.loadedCount(), 6u);
  EXPECT_TRUE(list.allLoaded());
}

TEST(FileListTest, LargeDirectoriesLoadAPageAtATime) {
  testing::EnsureApplication();
  SyntheticDirectory directory;
  FillSyntheticDirectory(directory, 240, 10);
  CRightList list(ViewKind::kVolume, nullptr);
  list.Fill(directory.volume, directory.slot, 0);
  TreeListModel& rows = list.items();
  // The 250 entries arrive in pages of 100, so the row count goes 100, 200, 250. LoadNextPage
  // returns true when it has added a page, and false with the rows unchanged once all are loaded.
  EXPECT_EQ(list.entryCount(), 250u);
  EXPECT_EQ(rows.Children(nullptr).size(), 100u);
  EXPECT_FALSE(list.allLoaded());
  EXPECT_TRUE(list.LoadNextPage());
  EXPECT_EQ(rows.Children(nullptr).size(), 200u);
  EXPECT_TRUE(list.LoadNextPage());
  EXPECT_EQ(rows.Children(nullptr).size(), 250u);
  EXPECT_TRUE(list.allLoaded());
  EXPECT_FALSE(list.LoadNextPage());
  EXPECT_EQ(rows.Children(nullptr).size(), 250u);
  // Later pages append: the folders of the third page come last.
  EXPECT_EQ(rows.GetItemText(rows.Children(nullptr).back(), 0), "dir9");

  // Scrolling to the end of the loaded rows loads the next page.
  list.Fill(directory.volume, directory.slot, 0);
  // At this height 100 rows do not fit, which gives the scroll bar a range to move in. The range
  // is known only after the list has been shown and its events handled.
  list.resize(400, 300);
  list.show();
  QApplication::processEvents();
  QScrollBar* bar = list.verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // Reaching the end loads one further page and not all the rest, hence 200 rows and not 250. The
  // scroll bar reports the change during setValue, so no events need pumping before the checks.
  bar->setValue(bar->maximum());
  EXPECT_EQ(rows.Children(nullptr).size(), 200u);
  EXPECT_EQ(list.loadedCount(), 200u);
}

}  // namespace
}  // namespace ferrox
