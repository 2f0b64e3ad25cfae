/*
 * Builds file trees from small EXT images and compares them with independent evidence: the list of
 * source files, the output of fls and dumpe2fs, or a sound image next to a damaged one. Most tests
 * open a finished volume through OpenFixtureVolume and read its tree through the inode map, or
 * through ListTree, which gives a map from path to entry. Tests that need a setting, another
 * superblock or altered bytes configure the volume themselves and build it afterwards. A test
 * whose image is absent is skipped. No volume is shared between tests.
 */
#include <gtest/gtest.h>

#include "extfs/volume_open.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;
using testing::Listing;

struct TreeCase {
  const char* image;
  const char* fsName;
};

// GoogleTest finds this overload by argument type and uses it to describe the parameter of a
// failing case.
void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.image << " (" << c.fsName << ")"; }

class WholeTree : public ::testing::TestWithParam<TreeCase> {};

// Every file and folder of the source tree is in the tree with its size,
// and each carries the inode number The Sleuth Kit finds for that path.
TEST_P(WholeTree, MatchesSourceAndFls) {
  const TreeCase& c = GetParam();
  if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  auto volume = testing::OpenFixtureVolume(c.image, 0, c.fsName);
  ASSERT_NE(volume, nullptr);
  const Listing tree = testing::ListTree(*volume);
  // The source list lies beside the image under the same name, so "ext2-1k.img" leads to
  // "ext2-1k.list". This relies on the image name ending in a four-character extension.
  std::string list = FixturePath(c.image);
  list.replace(list.size() - 4, 4, ".list");
  const Listing source = testing::ReadSourceListing(list);
  ASSERT_FALSE(source.empty());

  // Equal sizes, together with every source path being found below, prove that the two sets of
  // paths are the same, so an extra entry in the tree fails too.
  ASSERT_EQ(tree.size(), source.size());
  for (const auto& [path, entry] : source) {
    const auto found = tree.find(path);
    ASSERT_NE(found, tree.end()) << path;
    // The source list may use kinds other than 'd'; the tree shows all of those as 'f'. Sizes are
    // compared for these only, not for folders.
    EXPECT_EQ(found->second.kind, entry.kind == 'd' ? 'd' : 'f') << path;
    if (entry.kind != 'd') {
      EXPECT_EQ(found->second.size, entry.size) << path;
    }
  }

  // The comparison with the source has already run here, so a machine without fls still checks
  // that half, and a failure recorded above outlasts the skip.
  const Listing fls = testing::ListWithFls(FixturePath(c.image), 0);
  if (fls.empty()) GTEST_SKIP() << "fls unavailable";
  ASSERT_EQ(fls.size(), tree.size());
  for (const auto& [path, entry] : fls) {
    const auto found = tree.find(path);
    ASSERT_NE(found, tree.end()) << path;
    EXPECT_EQ(found->second.inode, entry.inode) << path;
    EXPECT_EQ(found->second.kind, entry.kind) << path;
  }
  EXPECT_EQ(volume->tree().dirCount + volume->tree().fileCount, tree.size() + 1);  // + lost+found
}

INSTANTIATE_TEST_SUITE_P(Images, WholeTree,
                         ::testing::Values(TreeCase{"ext2-1k.img", "EXT2"}, TreeCase{"ext3.img", "EXT3"},
                                           TreeCase{"ext4.img", "EXT4"}, TreeCase{"ext2-badgd.img", "EXT2"}),
                         [](const auto& info) {
                           std::string name = info.param.image;
                           // GoogleTest allows only letters, digits and underscores in a case
                           // name, so "ext2-1k.img" becomes "ext2_1k_img". The cast keeps isalnum
                           // defined for bytes above 127.
                           for (auto& ch : name) {
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// The order of the roots matters: the file system's root comes first and the metadata folder
// second. The scattered root is reached as node 0 and is not one of the two.
TEST(FileTree, RootsCountersAndChildOrder) {
  if (!HaveFixture("ext2-1k.img")) GTEST_SKIP();
  auto volume = testing::OpenFixtureVolume("ext2-1k.img");
  ASSERT_NE(volume, nullptr);
  InodeMap& map = volume->tree().inodes;
  ASSERT_EQ(volume->tree().roots.size(), 2u);
  const FileNode& root = map.At(volume->tree().roots[0]);
  EXPECT_EQ(map.Name(root), "RootDir");
  EXPECT_EQ(root.inodeNumber, 2u);
  EXPECT_EQ(root.anchor, kRootAnchor);
  // Inode 7 (the resize inode) is in use here and becomes the metadata folder.
  const FileNode& meta = map.At(volume->tree().roots[1]);
  EXPECT_EQ(map.Name(meta), "MetaDataDir");
  EXPECT_EQ(meta.inodeNumber, 7u);
  EXPECT_EQ(meta.kind, kKindDirectory);
  // Comparing addresses shows that the lookup by inode number returns the very node the root list
  // refers to, not a second one for the same inode.
  EXPECT_EQ(map.FindNode(7), &meta);
  EXPECT_EQ(map.FindNode(0)->origin, kOriginScattered);
  EXPECT_EQ(map.Name(*map.FindNode(0)), "ScatteredRoot");

  // Files first (the last read first), then the folders in reading order.
  std::vector<std::string> names;
  // Stays true from the first folder on, so any file that follows a folder is reported by name.
  bool seenDir = false;
  for (std::uint32_t s : map.Children(volume->tree().roots[0])) {
    const FileNode& child = map.At(s);
    names.emplace_back(map.Name(child));
    if (child.kind == kKindDirectory) {
      seenDir = true;
    } else {
      EXPECT_FALSE(seenDir) << "file after a folder: " << names.back();
    }
    EXPECT_EQ(child.origin, kOriginFileSystem);
    EXPECT_EQ(child.placed, 1);
    EXPECT_EQ(child.linkState, 1);
    EXPECT_EQ(child.anchor, kRootAnchor);
  }
  EXPECT_EQ(names.front(), "readme.txt");
  // Everything after the first name must be exactly these folders, which also proves that
  // readme.txt is the only file directly in the root.
  const std::vector<std::string> folders(names.begin() + 1, names.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"lost+found", "big", "deep", "docs", "empty", "names", "photos"}));
  EXPECT_EQ(volume->tree().savedFileCount, volume->tree().fileCount);
  EXPECT_EQ(volume->tree().savedDirCount, volume->tree().dirCount);
  EXPECT_GT(volume->tree().totalFileBytes, 80ull << 20);
}

TEST(FileTree, JournalUnderMetaDataDir) {
  if (!HaveFixture("ext3.img")) GTEST_SKIP();
  auto volume = testing::OpenFixtureVolume("ext3.img", 0, "EXT3");
  ASSERT_NE(volume, nullptr);
  InodeMap& map = volume->tree().inodes;
  const std::uint32_t meta = volume->tree().roots.at(1);
  EXPECT_EQ(map.At(meta).inodeNumber, 7u);
  const auto children = map.Children(meta);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(map.Name(map.At(children[0])), "$Journal");
  EXPECT_EQ(map.At(children[0]).inodeNumber, 8u);
  EXPECT_EQ(map.At(children[0]).origin, kOriginFileSystem);
}

TEST(FileTree, ExtentsKeepLogicalBlocksInTreeOrder) {
  if (!HaveFixture("ext4.img")) GTEST_SKIP();
  auto volume = testing::OpenFixtureVolume("ext4.img", 0, "EXT4");
  ASSERT_NE(volume, nullptr);
  const Listing tree = testing::ListTree(*volume);
  const FileNode* pieces = volume->tree().inodes.FindNode(tree.at("big/pieces.bin").inode);
  ASSERT_NE(pieces, nullptr);
  ASSERT_TRUE(pieces->usesExtents);
  // Nine islands of 4 KiB, 64 KiB apart: more than the inode's 4 entries,
  // so the tree has an index level.
  const auto extents = volume->tree().inodes.Extents(*pieces);
  ASSERT_EQ(extents.size(), 9u);
  for (std::size_t i = 0; i < extents.size(); ++i) {
    // Islands 64 KiB apart in 4 KiB blocks start 16 blocks apart, so extent 3 has logical block
    // 48. The gaps between them must not appear as extents.
    EXPECT_EQ(extents[i].logicalBlock, i * 16) << i;
    EXPECT_EQ(extents[i].length, 1u) << i;
    EXPECT_EQ(extents[i].unwritten, 0);
  }
  // The indexed directory is read whole.
  std::size_t many = 0;
  // Adds one for each path that begins with "many/". The folder's own path has no slash after it
  // and is not counted.
  for (const auto& [path, entry] : tree) many += path.rfind("many/", 0) == 0;
  EXPECT_EQ(many, 10000u);
}

TEST(FileTree, NamesInTheLegacyCodePage) {
  if (!HaveFixture("ext2-1k.img")) GTEST_SKIP();
  // OpenFixtureVolume returns a volume that is already built, so the steps are done by hand here
  // to change the name setting before BuildTree.
  auto volume = std::make_unique<ExtVolume>();
  PartitionRecord record;
  record.diskPath = FixturePath("ext2-1k.img");
  ASSERT_TRUE(volume->ConfigureForPartition(record));
  volume->SetUtf8Names(0);
  ASSERT_TRUE(volume->BuildTree());
  // The two characters in GBK, two bytes each. The last hex escape ends at the dot, because a dot
  // is not a hex digit.
  const std::string gbk = "\xd6\xd0\xce\xc4.txt";
  bool found = false;
  for (std::uint32_t slot : volume->tree().inodes.keyedSlots()) {
    const FileNode& node = volume->tree().inodes.At(slot);
    if (volume->tree().inodes.RawName(node) != gbk) continue;
    found = true;
    EXPECT_EQ(volume->tree().inodes.Name(node), "中文.txt");  // shown as UTF-8, raw bytes kept
  }
  EXPECT_TRUE(found);
}

TEST(FileTree, FindNodeAndSubtreeTotals) {
  if (!HaveFixture("ext2-1k.img")) GTEST_SKIP();
  auto volume = testing::OpenFixtureVolume("ext2-1k.img");
  ASSERT_NE(volume, nullptr);
  const Listing tree = testing::ListTree(*volume);
  const auto letters = tree.at("docs/letters/letter1.txt");
  EXPECT_EQ(volume->FindNode(kOriginFileSystem, letters.inode, "")->inodeNumber, letters.inode);
  // The inode number exists, but a node is found only under its own origin.
  EXPECT_EQ(volume->FindNode(static_cast<NodeOrigin>(2), letters.inode, ""), nullptr);
  EXPECT_EQ(volume->FindNode(kOriginJournal, 3, ""), nullptr);  // no journal scan ran

  // docs: two files and the letters folder with one file.
  const SubtreeStats docs = volume->SubtreeTotals(kOriginFileSystem, tree.at("docs").inode, "docs");
  EXPECT_EQ(docs.bytes, tree.at("docs/letters/letter1.txt").size + tree.at("docs/notes with spaces.txt").size +
                            tree.at("docs/numbers.txt").size);
  EXPECT_EQ(docs.files, 3u);
  EXPECT_EQ(docs.dirs, 1u);
  // For a single file the bytes are its own size, while the file count stays 0 because nothing
  // lies below it.
  const SubtreeStats letter = volume->SubtreeTotals(kOriginFileSystem, letters.inode, "");
  EXPECT_EQ(letter.bytes, letters.size);
  EXPECT_EQ(letter.files, 0u);
  EXPECT_EQ(volume->SubtreeTotals(kOriginFileSystem, 999999, "").bytes, 0u);
}

TEST(FileTree, OpensFromASuperblockCopy) {
  if (!HaveFixture("ext2-badsb.img")) GTEST_SKIP();
  testing::RecordingNotifier notifier;
  ExtVolume volume;
  PartitionRecord record;
  record.diskPath = FixturePath("ext2-badsb.img");
  // The first attempt reads the damaged primary superblock and must fail with one message. The
  // same volume and record are then used again, so a failed open must leave the volume usable.
  EXPECT_FALSE(OpenPartitionVolume(volume, record));
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, "error");

  // The copy of group 1 (block 8193 with 1 KiB blocks); the descriptors
  // follow it and are not rebuilt.
  record.usePrimarySuperblock = 0;
  // The field counts 512-byte sectors, two to a 1 KiB block, so block 8193 is sector 16386.
  record.altSuperblockSector = 8193 * 2;
  EXPECT_TRUE(OpenPartitionVolume(volume, record));
  EXPECT_EQ(notifier.messages.back().text, "success");
  auto good = testing::OpenFixtureVolume("ext2-1k.img");
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(testing::ListTree(volume).size(), testing::ListTree(*good).size());
}

// Group 1's descriptor names blocks 5 to 7, inside group 0's metadata: it
// is rebuilt from the group's first block, whatever the partition is named.
TEST(FileTree, DamagedDescriptorIsRebuiltWhateverTheName) {
  if (!HaveFixture("ext2-badgd.img")) GTEST_SKIP();
  auto good = testing::OpenFixtureVolume("ext2-1k.img");
  auto rebuilt = testing::OpenFixtureVolume("ext2-badgd.img");
  ASSERT_NE(good, nullptr);
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_GT(good->fileSystem().groups.size(), 1u);
  EXPECT_EQ(rebuilt->fileSystem().groups[1].inodeTable, good->fileSystem().groups[1].inodeTable);
  // The group's block bitmap, inode bitmap and inode table follow one another, one block for each
  // bitmap, so the block bitmap lies two blocks before the table.
  EXPECT_EQ(rebuilt->fileSystem().groups[1].blockBitmap, good->fileSystem().groups[1].inodeTable - 2);
  auto namedExt4 = testing::OpenFixtureVolume("ext2-badgd.img", 0, "EXT4");
  ASSERT_NE(namedExt4, nullptr);
  EXPECT_EQ(namedExt4->fileSystem().groups[1].inodeTable, good->fileSystem().groups[1].inodeTable);
  EXPECT_EQ(testing::ListTree(*namedExt4).size(), testing::ListTree(*good).size());
}

TEST(FileTree, SixtyFourBitDescriptors) {
  if (!HaveFixture("ext4.img")) GTEST_SKIP();
  auto volume = testing::OpenFixtureVolume("ext4.img", 0, "EXT4");
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->fileSystem().descriptorStride(), 64u);
  std::string dump;
  // A pipeline ends with grep's status, so output without a single matching line fails here and
  // not as an empty comparison later.
  ASSERT_EQ(testing::RunCommand("dumpe2fs '" + FixturePath("ext4.img") + "' 2>/dev/null | grep -o 'Inode table at [0-9]*'", &dump), 0);
  std::vector<std::uint64_t> tables;
  std::istringstream lines(dump);
  // Each line reads like "Inode table at 260"; the prefix is 15 characters long, and the rest is
  // the block number. The lines come in group order, which lets them be compared by index.
  std::string line;
  while (std::getline(lines, line)) tables.push_back(std::stoull(line.substr(15)));
  ASSERT_EQ(tables.size(), volume->fileSystem().groups.size());
  for (std::size_t g = 0; g < tables.size(); ++g) EXPECT_EQ(volume->fileSystem().groups[g].inodeTable, tables[g]) << g;
}

TEST(FileTree, MissingRootFailsTheBuild) {
  if (!HaveFixture("ext2-1k.img")) GTEST_SKIP();
  // The image is altered in memory only, so the fixture on disk stays intact for the other tests.
  auto bytes = testing::ReadWholeFile(FixturePath("ext2-1k.img"));
  auto good = testing::OpenFixtureVolume("ext2-1k.img");
  ASSERT_NE(good, nullptr);
  // Wipe inode 2's slot.
  const auto where = good->LocateInode(InodeNumber(2));
  ASSERT_TRUE(where);
  // Byte position of the inode in the image, which starts with the file system: table block 260
  // and offset 128 with 1 KiB blocks would give 260 * 1024 + 128 = 266368.
  const std::uint64_t at = where->tableBlock.value() * good->fileSystem().blockSize() + where->byteOffset;
  std::fill(bytes.begin() + at, bytes.begin() + at + good->fileSystem().inodeSize(), 0);
  ExtVolume volume;
  volume.ConfigureForDevice(std::make_unique<MemoryDevice>(std::move(bytes)), 0);
  EXPECT_FALSE(volume.BuildTree());
  // A failed build must not leave a partial tree that a caller could take for a result.
  EXPECT_TRUE(volume.tree().roots.empty());
}

}  // namespace
}  // namespace ferrox
