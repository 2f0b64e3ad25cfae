/*
 * Runs the free-space extraction, the manual inode extraction and the name-encoding switch through
 * the frame's own commands, then checks the files, tree texts and messages they leave. A test
 * opens the fixture image, selects a node or opens a volume view, scripts the dialog answers and
 * only then issues the command, because the answers are taken while it runs. Where a command
 * starts an extraction, the view must be idle before its results are read. The expected bytes come
 * from the image itself or from icat, so the code under test is not compared with itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "extfs/ext_volume.h"
#include "extfs/inode.h"
#include "extfs/inode_edit.h"
#include "storage/text_format.h"
#include "tests/ui/workbench_support.h"
#include "present/command_ids.h"
#include "ui/frame/extraction_commands.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;
using testing::ChildNamed;
using testing::ChildNames;
using testing::IcatSha;
using testing::ShaOf;

// The buffer starts as zeros, so a file that cannot be opened or ends early gives zeros instead of
// an error. A match with zeros therefore proves something only after the file's existence and size
// have been checked, as the free-space test does.
std::vector<std::uint8_t> BytesAt(const std::string& path, std::uint64_t offset, std::size_t length) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  std::vector<std::uint8_t> bytes(length, 0);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  return bytes;
}

class ExtractionCommandTest : public testing::WorkbenchTest {};

// 32806 writes the partition's free blocks at their places: as long as the
// last free block dumpe2fs lists, a free block holds the partition's bytes
// and a block in use (the superblock) stays zero.
TEST_F(ExtractionCommandTest, FreeSpaceGoesToAFileInTheChosenFolder) {
  CMainFrame frame(lists);
  ASSERT_TRUE(frame.OpenImagePath(testing::FixturePath("gui-ext4.img")));
  CLeftTree& disks = frame.DiskView()->tree();
  disks.Select(DiskPartition(frame));
  ui.dialogs.outputFolders = {out.path().string()};
  frame.OnCommand(kExtractFreeSpace);
  // The extraction may still be writing when OnCommand returns, so neither the file nor the
  // closing messages are looked at before the view is idle.
  ASSERT_TRUE(WaitIdle(*frame.DiskView()));
  const fs::path written = out / "Partition0_freespace.img";
  ASSERT_TRUE(fs::exists(written));
  // Blocks 0 to 36863 make 36864 blocks of 1024 bytes, 37748736 bytes in all.
  EXPECT_EQ(fs::file_size(written), 36864u * 1024);  // dumpe2fs: last free block 36863
  const std::string image = testing::FixturePath("gui-ext4.img");
  const std::uint64_t partition = testing::kGuiPartitionSector * 512;
  // Offsets in the written file count from the start of the partition, those in the image from the
  // start of the disk. Free block 2585 is thus at 2647040 in the one and at partition + 2647040 in
  // the other.
  EXPECT_EQ(BytesAt(written.string(), 2585 * 1024, 1024), BytesAt(image, partition + 2585 * 1024, 1024));
  EXPECT_EQ(BytesAt(written.string(), 1024, 1024), std::vector<std::uint8_t>(1024, 0));
  ASSERT_EQ(ui.dialogs.messages.size(), 2u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "success");
  // rfind with position 0 tests for a prefix, which leaves the counts after it open.
  EXPECT_EQ(ui.dialogs.messages[1].text.rfind("完成：空闲块 ", 0), 0u);
}

TEST_F(ExtractionCommandTest, FreeSpaceRefusals) {
  CMainFrame frame(lists);
  ASSERT_TRUE(frame.OpenImagePath(testing::FixturePath("gui-ext4.img")));
  CLeftTree& disks = frame.DiskView()->tree();
  TreeListItem* partition = DiskPartition(frame);
  // The third case selects a valid partition, so that only the busy counter can be the cause of
  // its refusal.
  const struct {
    TreeListItem* selected;
    int busy;
    std::string text;
    std::string caption;
  } cases[] = {
      {nullptr, 0, "没有选择分区", ""},
      {disks.items().GetParentItem(partition), 0, "不是EXT分区", ""},
      {partition, 1, "等待当前操作完成", "error"},
  };
  for (const auto& c : cases) {
    ui.dialogs.messages.clear();
    disks.Select(c.selected);
    // The counter is set by hand to stand for a running extraction. It goes back to 0 before the
    // first ASSERT, which could otherwise leave the test with the operation still marked busy.
    disks.operations().counters().freeSpaceBusy.store(c.busy);
    frame.OnCommand(kExtractFreeSpace);
    disks.operations().counters().freeSpaceBusy.store(0);
    ASSERT_EQ(ui.dialogs.messages.size(), 1u) << c.text;
    EXPECT_EQ(ui.dialogs.messages[0].text, c.text);
    EXPECT_EQ(ui.dialogs.messages[0].caption, c.caption);
  }
  // All three refusals come before the folder dialog.
  EXPECT_EQ(ui.dialogs.outputFolderDialogs, 0);
}

// An existing folder gets a file name built from the partition's name, while a path that is not a
// folder is used as it stands.
TEST_F(ExtractionCommandTest, FreeSpaceOutputPath) {
  EXPECT_EQ(FreeSpaceOutputPath(out.path().string(), "Partition0"), (out / "Partition0_freespace.img").string());
  EXPECT_EQ(FreeSpaceOutputPath((out / "chosen.img").string(), "Partition0"), (out / "chosen.img").string());
}

// 32922: a run of inodes under their names, the inode of a sector as
// "tempfile", and an inode from the editor, unedited, as icat reads it.
TEST_F(ExtractionCommandTest, InodesAreExtractedByNumberSectorAndEditor) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  ExtVolume* volume = view->tree().IdleVolume();
  ASSERT_NE(volume, nullptr);
  const std::uint32_t random = testing::FlsInode("keep/random.bin");
  ASSERT_NE(random, 0u);
  const std::string expected = IcatSha(random, out.path());

  // The sector and the editor runs both write "tempfile", so each way gets its own folder and
  // cannot pass on a file left by another.
  for (const char* folder : {"range", "sector", "editor"}) fs::create_directory(out / folder);
  // The first field picks the way: 0 by inode number, 1 by sector and index, 2 by the editor. The
  // fields a way has no use for just hold filler values.
  ui.dialogs.inodeExtractions = {InodeExtractionChoice{0, random, 1, 0, 0}};
  ui.dialogs.outputFolders = {(out / "range").string()};
  frame.OnCommand(kManualExtract);
  ASSERT_TRUE(WaitIdle(*view));
  EXPECT_EQ(ShaOf(out / "range" / "random.bin"), expected);

  const auto where = volume->LocateInode(InodeNumber(random));
  ASSERT_TRUE(where);
  // Turns the inode's table block and byte offset into a 512-byte sector of the volume. With
  // 1024-byte blocks, table block 100 and offset 768 give 100 * 2 + 1 = sector 201.
  const std::uint64_t sector =
      where->tableBlock.value() * (volume->fileSystem().blockSize() / 512) + where->byteOffset / 512;
  // The inode's place within that sector: offset 768 leaves 256 bytes, which is index 1 for
  // 256-byte inodes.
  const auto index = static_cast<std::uint32_t>(where->byteOffset % 512 / volume->fileSystem().inodeSize());
  ui.dialogs.inodeExtractions = {InodeExtractionChoice{1, 1, 1, sector, index}};
  ui.dialogs.outputFolders = {(out / "sector").string()};
  frame.OnCommand(kManualExtract);
  ASSERT_TRUE(WaitIdle(*view));
  EXPECT_EQ(ShaOf(out / "sector" / "tempfile"), expected);

  // Stands in for the user at the editor and returns the inode's core bytes unchanged, so the
  // result must equal icat's. An empty result means that no inode was edited.
  ui.dialogs.inodeEditor = [random](ExtVolume& edited) -> std::optional<EditedInode> {
    const std::optional<InodeRecord> record = edited.ReadInode(InodeNumber(random));
    if (!record) return std::nullopt;
    return EditedInode{random, EditableInodeCopy(record->bytes, kInodeCoreBytes)};
  };
  ui.dialogs.inodeExtractions = {InodeExtractionChoice{2, 1, 1, 0, 0}};
  ui.dialogs.outputFolders = {(out / "editor").string()};
  frame.OnCommand(kManualExtract);
  ASSERT_TRUE(WaitIdle(*view));
  EXPECT_EQ(ShaOf(out / "editor" / "tempfile"), expected);
  // Messages pile up over the three runs, so the last one belongs to the editor's.
  EXPECT_EQ(ui.dialogs.messages.back().text, "完成：写入 1 个文件，共 700000 字节；失败 0 个");
}

TEST_F(ExtractionCommandTest, InodeExtractionStopsOnCancelAndRefusesWhileBusy) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  // Cancelled dialog; the editor cancelled: no folder is asked for.
  ui.dialogs.inodeExtractions = {std::nullopt, InodeExtractionChoice{2, 1, 1, 0, 0}};
  // Each command takes the next scripted choice: the first ends at the dialog itself, the second
  // at the editor, for which no answer is set.
  frame.OnCommand(kManualExtract);
  frame.OnCommand(kManualExtract);
  EXPECT_EQ(ui.dialogs.outputFolderDialogs, 0);
  EXPECT_TRUE(ui.dialogs.messages.empty());
  // While an extraction, or anything else on the volume, runs.
  for (std::atomic<int>* counter : {&view->tree().operations().counters().extractBusy,
                                    &view->tree().operations().counters().saveCheckedBusy}) {
    ui.dialogs.messages.clear();
    ui.dialogs.asked = 0;
    counter->store(1);
    frame.OnCommand(kManualExtract);
    counter->store(0);
    ASSERT_EQ(ui.dialogs.messages.size(), 1u);
    EXPECT_EQ(ui.dialogs.messages[0].text, "等待当前操作完成!");
    EXPECT_EQ(ui.dialogs.messages[0].caption, "error");
    // The refusal comes before the first dialog, so nothing was asked.
    EXPECT_EQ(ui.dialogs.asked, 0);
  }
}

// 32925: the names are shown again from their bytes, in the legacy code
// page and back; the setting in force gives the message.
TEST_F(ExtractionCommandTest, TheEncodingSwitchShowsTheNamesAgain) {
  CMainFrame frame(lists);
  CChildFrame* view = OpenView(frame);
  ASSERT_NE(view, nullptr);
  TreeListModel& tree = view->tree().items();
  // The name's UTF-8 bytes read as if they were in the legacy code page: the text the tree must
  // show after the switch.
  const std::string legacy = *AnsiToUtf8("文档");
  ASSERT_NE(TreeItem(*view, "RootDir/文档"), nullptr);

  ui.dialogs.encodingChoice = 0;
  frame.OnCommand(kConvertEncoding);
  EXPECT_EQ(TreeItem(*view, "RootDir/文档"), nullptr);
  ASSERT_NE(TreeItem(*view, "RootDir/" + legacy), nullptr);
  // The rebuild must replace the old branches; if it added to them, both names would appear twice.
  EXPECT_EQ(ChildNames(tree, tree.GetRootItem()), (std::vector<std::string>{"RootDir", "MetaDataDir"}));
  EXPECT_EQ(tree.GetItemText(tree.GetRootItem(), 0), "Partition0");
  EXPECT_TRUE(view->list().items().Children(nullptr).empty());

  // Choice 0 is already in force now. The messages were not cleared, so the exact match below also
  // shows that the first switch said nothing.
  frame.OnCommand(kConvertEncoding);
  EXPECT_EQ(ui.dialogs.MessageTexts(), std::vector<std::string>{"目前编码与修改一致，不需转换!"});

  ui.dialogs.encodingChoice = 1;
  frame.OnCommand(kConvertEncoding);
  ASSERT_NE(TreeItem(*view, "RootDir/文档"), nullptr);
  // The item is looked up anew, because the switch rebuilt the tree.
  Click(*view, TreeItem(*view, "RootDir/文档"));
  EXPECT_EQ(ChildNames(view->list().items(), nullptr), std::vector<std::string>{"说明.txt"});

  ui.dialogs.messages.clear();
  // A cancelled dialog changes nothing and gives no message.
  ui.dialogs.encodingChoice = std::nullopt;
  frame.OnCommand(kConvertEncoding);
  EXPECT_TRUE(ui.dialogs.messages.empty());
  EXPECT_NE(TreeItem(*view, "RootDir/文档"), nullptr);
}

}  // namespace
}  // namespace ferrox
