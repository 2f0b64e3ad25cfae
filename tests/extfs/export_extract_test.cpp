#include <gtest/gtest.h>

#include <filesystem>

#include "extfs/export_writer.h"
#include "extfs/ext_volume.h"
#include "extfs/inode_data.h"
#include "tests/extfs/export_test_support.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/recording_notifier.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;
using testing::FixturePath;
using testing::HaveFixture;

std::string Text(const fs::path& path) {
  const auto bytes = testing::ReadWholeFile(path.string());
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::uint32_t InodeOf(const ExtVolume& volume, const std::string& path) {
  const auto tree = testing::ListTree(volume);
  const auto it = tree.find(path);
  return it == tree.end() ? 0 : it->second.inode;
}

// Names from a crafted directory block ("../x", "a/b", a NUL byte, "." and
// ".." as files, a folder "../") never create anything outside the folder.
TEST(ExportHostileNames, StayInsideTheFolder) {
  if (!HaveFixture("export-hostile.img")) GTEST_SKIP() << "export-hostile.img not built";
  auto volume = testing::OpenFixtureVolume("export-hostile.img");
  ASSERT_NE(volume, nullptr);
  testing::TempDir out;
  fs::create_directory(out / "inner");
  Exporter exporter(*volume);
  exporter.ExportChildren(volume->tree().inodes.Find(2), testing::OpenFolder((out / "inner").string()));
  EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"inner"});
  EXPECT_EQ(Entries(out / "inner" / "hostile"),
            (std::vector<std::string>{"$", "$$", "..$", "..$x", "a$b", "n$l"}));
  EXPECT_EQ(Text(out / "inner" / "hostile" / "..$x"), "HOSx\n");
  EXPECT_EQ(Text(out / "inner" / "hostile" / "..$" / "inner.txt"), "inside\n");
  EXPECT_EQ(exporter.totals().failed, 0u);
}

class InodeExtraction : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFixture("export-ext2.img")) GTEST_SKIP() << "export-ext2.img not built";
    volume = testing::OpenFixtureVolume("export-ext2.img");
    ASSERT_NE(volume, nullptr);
  }
  std::unique_ptr<ExtVolume> volume;
  testing::TempDir out;
};

// The sector of an inode's record and the record's index within that
// sector name the inode; it is written as "tempfile", then "$tempfile".
TEST_F(InodeExtraction, AtSector) {
  const std::uint32_t readme = InodeOf(*volume, "readme.txt");
  const auto where = volume->LocateInode(InodeNumber(readme));
  ASSERT_TRUE(where);
  const std::uint32_t perBlock = volume->fileSystem().blockSize() / 512;
  const std::uint64_t sector = where->tableBlock.value() * perBlock + where->byteOffset / 512;
  const auto index = static_cast<std::uint32_t>(where->byteOffset % 512 / volume->fileSystem().inodeSize());
  const auto folder = testing::OpenFolder(out.path());
  Exporter exporter(*volume);
  EXPECT_TRUE(exporter.ExtractInodeAtSector(sector, index, folder));
  EXPECT_TRUE(exporter.ExtractInodeAtSector(sector, index, folder));
  EXPECT_EQ(Text(out / "tempfile"), "Hello from ferrox.\n");
  EXPECT_EQ(Text(out / "$tempfile"), "Hello from ferrox.\n");

  // The index must keep the record inside the sector.
  EXPECT_FALSE(exporter.ExtractInodeAtSector(sector, 512 / volume->fileSystem().inodeSize(), folder));
  // A sector in no inode table: nothing to do.
  EXPECT_TRUE(exporter.ExtractInodeAtSector(0, 0, folder));
  // The last slot of group 0's table holds no inode.
  testing::RecordingNotifier notifier;
  const std::uint64_t lastSlot =
      volume->fileSystem().groups[0].inodeTable * perBlock +
      (static_cast<std::uint64_t>(volume->fileSystem().inodesPerGroup()) - 1) * volume->fileSystem().inodeSize() / 512;
  EXPECT_FALSE(exporter.ExtractInodeAtSector(lastSlot, 512 / volume->fileSystem().inodeSize() - 1, folder));
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, "此节点不合法!");
  EXPECT_EQ(Entries(out.path()), (std::vector<std::string>{"$tempfile", "tempfile"}));
}

// A range writes files and folders under their own names; a folder that
// exists gets "$-create", and when that exists too the range ends.
TEST_F(InodeExtraction, Range) {
  const std::uint32_t readme = InodeOf(*volume, "readme.txt");
  const std::uint32_t docs = InodeOf(*volume, "docs");
  const auto folder = testing::OpenFolder(out.path());
  Exporter exporter(*volume);
  EXPECT_TRUE(exporter.ExtractInodes(readme, 1, folder));
  EXPECT_EQ(Text(out / "readme.txt"), "Hello from ferrox.\n");
  EXPECT_TRUE(exporter.ExtractInodes(docs, 1, folder));
  EXPECT_TRUE(exporter.ExtractInodes(docs, 1, folder));
  EXPECT_FALSE(exporter.ExtractInodes(docs, 1, folder));
  EXPECT_EQ(Text(out / "docs" / "letters" / "letter1.txt"), "Dear reader,\nthis letter survived.\n");
  EXPECT_TRUE(fs::exists(out / "docs$-create" / "numbers.txt"));
  // Numbers without a node are passed over.
  EXPECT_TRUE(exporter.ExtractInodes(volume->fileSystem().inodesCount() - 5, 0xFFFFFFF0u, folder));
}

// An inode image is decoded as the editor's inode; a directory gets its
// children from its own blocks (only nodes of no tree), a fast symbolic
// link writes its target from the image.
TEST_F(InodeExtraction, CustomInode) {
  const std::uint32_t docs = InodeOf(*volume, "docs");
  const std::uint32_t link = InodeOf(*volume, "fast-link");
  const std::uint32_t letter = InodeOf(*volume, "docs/letters/letter1.txt");
  // A volume whose inodes are loaded but linked into no tree.
  ExtVolume loose;
  PartitionRecord record;
  record.diskPath = FixturePath("export-ext2.img");
  ASSERT_TRUE(loose.ConfigureForPartition(record));
  ASSERT_TRUE(loose.ReadSuperblock() && loose.LoadGroupEntries());
  loose.LoadInodeTables();
  const auto folder = testing::OpenFolder(out.path());
  Exporter exporter(loose);

  const auto linkImage = ReadRawInode(loose.fileSystem(), link);
  ASSERT_TRUE(linkImage);
  EXPECT_TRUE(exporter.ExtractCustomInode(*linkImage, link, folder));
  EXPECT_EQ(Text(out / "tempfile"), "readme.txt");

  const auto letterImage = ReadRawInode(loose.fileSystem(), letter);
  ASSERT_TRUE(letterImage);
  EXPECT_TRUE(exporter.ExtractCustomInode(std::span(*letterImage).first(132), letter, folder));
  EXPECT_EQ(Text(out / "$tempfile"), "Dear reader,\nthis letter survived.\n");

  const auto docsImage = ReadRawInode(loose.fileSystem(), docs);
  ASSERT_TRUE(docsImage);
  fs::remove(out / "tempfile");
  EXPECT_TRUE(exporter.ExtractCustomInode(*docsImage, docs, folder));
  EXPECT_EQ(Text(out / "tempfile" / "letters" / "letter1.txt"), "Dear reader,\nthis letter survived.\n");
  EXPECT_TRUE(fs::exists(out / "tempfile" / "notes_with_spaces.txt"));

  // An empty slot gives nothing.
  std::vector<std::uint8_t> empty(132, 0);
  EXPECT_FALSE(exporter.ExtractCustomInode(empty, 99, folder));
}

// The image of a folder whose entries its inode holds (inline data) lists
// those entries, not blocks named by its i_block.
TEST(CustomInodeExtraction, InlineFolder) {
  if (!HaveFixture("export-inline.img")) GTEST_SKIP() << "export-inline.img not built";
  auto tree = testing::OpenFixtureVolume("export-inline.img", 0, "EXT4");
  ASSERT_NE(tree, nullptr);
  const std::uint32_t folderInode = InodeOf(*tree, "small-dir");
  ASSERT_NE(folderInode, 0u);
  ExtVolume loose;
  PartitionRecord record;
  record.diskPath = FixturePath("export-inline.img");
  ASSERT_TRUE(loose.ConfigureForPartition(record));
  ASSERT_TRUE(loose.ReadSuperblock() && loose.LoadGroupEntries());
  loose.LoadInodeTables();
  const auto image = ReadRawInode(loose.fileSystem(), folderInode);
  ASSERT_TRUE(image);
  testing::TempDir out;
  Exporter exporter(loose);
  EXPECT_TRUE(exporter.ExtractCustomInode(*image, folderInode, testing::OpenFolder(out.path())));
  EXPECT_EQ(Text(out / "tempfile" / "inner.txt"), "in a small folder\n");
}

}  // namespace
}  // namespace ferrox
