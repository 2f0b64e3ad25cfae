/*
 * Checks how raw directory blocks become a linked tree, on volumes held in memory whose entries
 * the tests write by hand. Nodes come first, because an entry whose inode has no node is not
 * linked. Blocks then go straight to ParseDirectoryBlock, or are stored on the device and mapped
 * to a node for LoadDirectory to read. Results are read back from the volume's inode map and the
 * tree's counters. Two further tests cover the search for removed entries and the rules for
 * accepting a single entry.
 */
#include <gtest/gtest.h>

#include "storage/memory_device.h"
#include "tests/extfs/ext_test_support.h"

namespace ferrox {
namespace {

using testing::AddNode;
using testing::PutDirEntry;

constexpr std::uint32_t kBlock = 1024;

// A volume of 64 blocks of 1 KiB with directory 2 as a placed root and
// nodes for inodes 11 to 20.
struct DirectoryFixture {
  DirectoryFixture() : volume(testing::MemoryVolume(std::vector<std::uint8_t>(64 * kBlock), kBlock)) {
    root = AddNode(*volume, 2, kKindDirectory, kBlock);
    FileNode& r = volume->tree().inodes.At(root);
    // No tree is built here, so the root's place is set by hand; a folder linked below it takes
    // the same anchor.
    r.placed = 1;
    r.anchor = kRootAnchor;
    r.origin = kOriginFileSystem;
    // Sizes differ by inode (11 gives 1100, 13 gives 1300), so a byte total shows which files were
    // counted.
    for (std::uint32_t n = 11; n <= 20; ++n) AddNode(*volume, n, kKindFile, n * 100);
  }
  std::vector<std::string> ChildNames(std::uint32_t slot) const {
    std::vector<std::string> names;
    for (std::uint32_t s : volume->tree().inodes.Children(slot))
      names.emplace_back(volume->tree().inodes.Name(volume->tree().inodes.At(s)));
    return names;
  }
  std::unique_ptr<ExtVolume> volume;
  std::uint32_t root = kNoSlot;
};

TEST(ParseDirectoryBlock, LinksFilesFrontAndFoldersBack) {
  DirectoryFixture f;
  // A live entry naming a deleted inode shows it as an ordinary file.
  f.volume->tree().inodes.FindNode(15)->kind = kKindDeletedFile;
  std::vector<std::uint8_t> block(kBlock);
  std::size_t at = PutDirEntry(block, 0, 2, 12, 2, ".");
  at = PutDirEntry(block, at, 2, 12, 2, "..");
  at = PutDirEntry(block, at, 11, 12, 1, "a");
  at = PutDirEntry(block, at, 12, 12, 2, "sub");
  at = PutDirEntry(block, at, 13, 12, 7, "l");
  at = PutDirEntry(block, at, 14, 12, 3, "chr");  // other types are not linked
  at = PutDirEntry(block, at, 11, 12, 1, "hard");  // a second link of inode 11
  at = PutDirEntry(block, at, 99, 12, 1, "none");  // no node for it
  // The last rec_len takes the rest of the block: eight entries of 12 bytes end at 96, so it is
  // 1024 - 96 = 928.
  PutDirEntry(block, at, 15, static_cast<std::uint16_t>(kBlock - at), 1, "last");
  EXPECT_TRUE(f.volume->ParseDirectoryBlock(f.root, block));
  // Files go to the front as they are met (a, l, last), so they read back reversed, while the
  // folder goes to the back. "hard" adds nothing, since inode 11 is already linked as "a".
  EXPECT_EQ(f.ChildNames(f.root), (std::vector<std::string>{"last", "l", "a", "sub"}));
  EXPECT_EQ(f.volume->tree().fileCount, 3u);
  EXPECT_EQ(f.volume->tree().dirCount, 1u);
  EXPECT_EQ(f.volume->tree().totalFileBytes, 1100u + 1300u + 1500u);
  const FileNode& sub = *f.volume->tree().inodes.FindNode(12);
  EXPECT_EQ(sub.kind, kKindDirectory);  // the entry's type wins over the inode's
  EXPECT_EQ(sub.anchor, kRootAnchor);
  EXPECT_EQ(sub.placed, 1);
  EXPECT_EQ(f.volume->tree().inodes.FindNode(14)->placed, 0);
  EXPECT_EQ(f.volume->tree().inodes.FindNode(15)->kind, kKindFile);
}

struct MalformedCase {
  const char* name;
  std::uint16_t secondRecLen;
  int secondNameLength;  // -1: the name's own length
  std::vector<std::string> linked;
};

void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

class MalformedEntries : public ::testing::TestWithParam<MalformedCase> {};

// The second entry of the first block is damaged; the second block holds a
// good entry, which is still read.
TEST_P(MalformedEntries, EndOnlyTheirBlock) {
  const MalformedCase& c = GetParam();
  DirectoryFixture f;
  std::vector<std::uint8_t> data(2 * kBlock);
  std::size_t at = PutDirEntry(data, 0, 11, 16, 1, "first");
  // Pushes the damaged entry to the block's end: "pad" takes 1024 - 20 - 16 = 988 bytes, so
  // "second" starts at 1004 and its name at 1012, and 250 name bytes would run to 1262.
  if (c.secondNameLength > 0) at = PutDirEntry(data, at, 16, static_cast<std::uint16_t>(kBlock - 20 - at), 1, "pad");
  at = PutDirEntry(data, at, 12, c.secondRecLen, 1, "second", c.secondNameLength);
  // With rec_len 0 or 8 a third entry would overwrite the second one or its name, and with 4000
  // its place lies outside the block.
  if (c.secondRecLen > 8 && at < kBlock - 12) PutDirEntry(data, at, 13, static_cast<std::uint16_t>(kBlock - at), 1, "third");
  PutDirEntry(data, kBlock, 14, kBlock, 1, "next-block");
  EXPECT_TRUE(f.volume->ParseDirectoryBlock(f.root, data));
  EXPECT_EQ(f.ChildNames(f.root), c.linked) << c.name;
}

// A bad rec_len costs the entries after it, not the one that carries it, so "second" is still
// linked; a name that runs past the block costs the entry itself. The last case is undamaged and
// shows that "third" is otherwise reached.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedEntries,
    ::testing::Values(
        MalformedCase{"rec_len 0", 0, -1, {"next-block", "second", "first"}},
        MalformedCase{"rec_len 8", 8, -1, {"next-block", "second", "first"}},
        MalformedCase{"name past the block end", 20, 250, {"next-block", "pad", "first"}},
        MalformedCase{"rec_len past the block", 4000, -1, {"next-block", "second", "first"}},
        MalformedCase{"sound", 20, -1, {"next-block", "third", "second", "first"}}),
    [](const auto& info) {
      std::string name = info.param.name;
      // GoogleTest takes letters, digits and underscores in these names, so "rec_len 0" becomes
      // rec_len_0.
      for (auto& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(ParseDirectoryBlock, NamesOf254And255BytesAreLinked) {
  DirectoryFixture f;
  std::vector<std::uint8_t> block(kBlock);
  const std::string n254(254, 'x');
  const std::string n255(255, 'y');
  // An 8-byte header and 254 name bytes make 262, rounded up to a multiple of 4. 255 is the
  // longest name the one-byte length can give.
  std::size_t at = PutDirEntry(block, 0, 11, 264, 1, n254);
  PutDirEntry(block, at, 12, static_cast<std::uint16_t>(kBlock - at), 1, n255);
  EXPECT_TRUE(f.volume->ParseDirectoryBlock(f.root, block));
  EXPECT_EQ(f.ChildNames(f.root), (std::vector<std::string>{n255, n254}));
}

TEST(LoadDirectory, DescendsAndNeverLoadsADirectoryTwice) {
  DirectoryFixture f;
  // The volume already exists, so the blocks are written into its device's own bytes, where
  // LoadDirectory reads them.
  auto& bytes = *static_cast<const MemoryDevice*>(f.volume->fileSystem().source.get())->bytes();
  // Root data in block 10, subdirectory 12 in block 11; the subdirectory
  // names itself, the root and a file.
  std::vector<std::uint8_t> block(kBlock);
  std::size_t at = PutDirEntry(block, 0, 12, 12, 2, "sub");
  PutDirEntry(block, at, 11, static_cast<std::uint16_t>(kBlock - at), 1, "top");
  std::copy(block.begin(), block.end(), bytes.begin() + 10 * kBlock);
  std::fill(block.begin(), block.end(), 0);
  at = PutDirEntry(block, 0, 12, 12, 2, ".");
  at = PutDirEntry(block, at, 2, 12, 2, "..");
  at = PutDirEntry(block, at, 12, 12, 2, "self");
  at = PutDirEntry(block, at, 2, 16, 2, "root-again");
  PutDirEntry(block, at, 13, static_cast<std::uint16_t>(kBlock - at), 1, "inner");
  std::copy(block.begin(), block.end(), bytes.begin() + 11 * kBlock);

  InodeMap& map = f.volume->tree().inodes;
  map.SetBlockPointers(map.At(f.root), {10});
  const std::uint32_t subSlot = map.Find(12);
  // The fixture made inode 12 a file; it becomes a directory with its own block before the load
  // starts at the root.
  map.At(subSlot).kind = kKindDirectory;
  map.SetBlockPointers(map.At(subSlot), {11});
  EXPECT_TRUE(f.volume->LoadDirectory(InodeNumber(2)));
  EXPECT_EQ(f.ChildNames(f.root), (std::vector<std::string>{"top", "sub"}));
  // "self" and "root-again" name folders that already have a place; linking them again would make
  // a cycle in the tree.
  EXPECT_EQ(f.ChildNames(subSlot), (std::vector<std::string>{"inner"}));
  EXPECT_EQ(f.volume->tree().dirCount, 1u);
  EXPECT_EQ(f.volume->tree().fileCount, 2u);
}

TEST(LoadDirectory, EmptyRootAndNonDirectories) {
  DirectoryFixture f;
  f.volume->tree().inodes.At(f.root).size = 0;
  EXPECT_TRUE(f.volume->LoadDirectory(InodeNumber(2)));
  // An empty root still counts as loaded, but gives up its anchor.
  EXPECT_EQ(f.volume->tree().inodes.At(f.root).anchor, kNoAnchor);
  EXPECT_FALSE(f.volume->LoadDirectory(InodeNumber(11)));  // a file
  EXPECT_FALSE(f.volume->LoadDirectory(InodeNumber(0)));
  EXPECT_FALSE(f.volume->LoadDirectory(InodeNumber(77)));  // no node
}

TEST(CollectDirEntries, SearchesSlackFirst) {
  DirectoryFixture f;
  std::vector<std::uint8_t> block(kBlock);
  PutDirEntry(block, 0, 2, 12, 2, ".");
  // Entry A (rec_len 40, name_len 1) hides entry B in its slack at 12.
  PutDirEntry(block, 12, 11, 40, 1, "A");
  // A's header and name end at 12 + 9 = 21, rounded up to 24, where its slack begins; B's 28 bytes
  // end at 52, exactly where A's space does.
  PutDirEntry(block, 24, 11, 28, 1, "B");
  PutDirEntry(block, 52, 12, static_cast<std::uint16_t>(kBlock - 52), 2, "D");
  std::multimap<std::uint32_t, DirEntryRecord> found;
  f.volume->CollectDirEntries(block, &found, 0);
  ASSERT_EQ(found.size(), 3u);
  auto range = found.equal_range(11);
  ASSERT_EQ(std::distance(range.first, range.second), 2);
  // A multimap keeps equal keys in insertion order, so B ahead of A shows that the slack is
  // searched before the covering entry is recorded.
  EXPECT_EQ(range.first->second.name, "B");
  EXPECT_EQ(std::next(range.first)->second.name, "A");
  // The call passes 0 as the folder, so the 2 comes from the block's "." entry.
  EXPECT_EQ(range.first->second.parent, 2u);
  EXPECT_EQ(range.first->second.kind, kKindDeletedFile);
  EXPECT_EQ(found.find(12)->second.kind, kKindDeletedDirectory);

  // A slack entry of file type 0 ends the search of that slack region only.
  found.clear();
  // Byte 7 of an entry's header is its file type. B drops out, while A and D remain.
  block[24 + 7] = 0;
  f.volume->CollectDirEntries(block, &found, 0);
  EXPECT_EQ(found.size(), 2u);
}

TEST(IsValidDirEntry, Rules) {
  DirectoryFixture f;
  struct Case {
    std::uint32_t inode;
    std::uint16_t recLen;
    std::uint8_t type;
    int nameLength;
    bool valid;
  };
  for (const Case& c : {Case{11, 12, 1, 1, true}, Case{11, 12, 2, 1, true}, Case{11, 12, 7, 1, true},
                        Case{11, 12, 3, 1, false}, Case{11, 12, 1, 0, false}, Case{11, 8, 1, 1, false},
                        Case{11, 14, 1, 1, false}, Case{11, 12, 1, 12, false}, Case{1001, 12, 1, 1, false},
                        Case{0, 12, 1, 1, false}, Case{5, 12, 1, 1, false}, Case{6, 12, 1, 1, true}}) {
    // The buffer is longer than the rec_lens and names tried here, so a refusal comes from the
    // entry's own fields, not from the end of the data.
    std::vector<std::uint8_t> entry(64);
    PutDirEntry(entry, 0, c.inode, c.recLen, c.type, "x", c.nameLength);
    EXPECT_EQ(f.volume->IsValidDirEntry(entry), c.valid) << c.inode << " " << c.recLen << " " << int(c.type);
  }
}

}  // namespace
}  // namespace ferrox

namespace ferrox {
namespace {

// A chain of 200 nested directories, each with its child's entry in the
// second block of a two-block extent: walked without recursion, deep
// levels read block by block, every level linked.
TEST(LoadDirectory, DeepChainOfExtentDirectories) {
  constexpr std::uint32_t kBlockSize = 1024;
  constexpr std::uint32_t kDepth = 200;
  // Level i owns blocks 16 + 2i and 17 + 2i, so level 200 ends with block 417, the last of the
  // 418.
  std::vector<std::uint8_t> bytes((16 + 2 * kDepth + 2) * kBlockSize);
  auto volume = testing::MemoryVolume(bytes, kBlockSize);
  auto& disk = *static_cast<const MemoryDevice*>(volume->fileSystem().source.get())->bytes();
  InodeMap& map = volume->tree().inodes;
  for (std::uint32_t i = 0; i <= kDepth; ++i) {
    const std::uint32_t inode = i == 0 ? 2 : 100 + i;
    const std::uint32_t slot = testing::AddNode(*volume, inode, kKindDirectory, 2 * kBlockSize);
    if (i == 0) {
      map.At(slot).placed = 1;
      map.At(slot).anchor = kRootAnchor;
      map.At(slot).origin = kOriginFileSystem;
    }
    const std::uint64_t first = 16 + 2ull * i;
    Extent extent;
    extent.start = first;
    extent.length = 2;
    map.SetExtents(map.At(slot), std::span<const Extent>(&extent, 1));
    std::vector<std::uint8_t> block(kBlockSize);
    std::size_t at = testing::PutDirEntry(block, 0, inode, 12, 2, ".");
    // ".." names inode 2 even on deep levels, so the expected chain can come only from the child
    // entries.
    testing::PutDirEntry(block, at, 2, static_cast<std::uint16_t>(kBlockSize - at), 2, "..");
    std::copy(block.begin(), block.end(), disk.begin() + first * kBlockSize);
    std::fill(block.begin(), block.end(), 0);
    // The deepest level's second block stays zeros, which ends the chain.
    if (i < kDepth) testing::PutDirEntry(block, 0, 100 + i + 1, kBlockSize, 2, "d" + std::to_string(i + 1));
    std::copy(block.begin(), block.end(), disk.begin() + (first + 1) * kBlockSize);
  }
  EXPECT_TRUE(volume->LoadDirectory(InodeNumber(2)));
  EXPECT_EQ(volume->tree().dirCount, kDepth);
  std::uint32_t slot = map.Find(2);
  for (std::uint32_t i = 1; i <= kDepth; ++i) {
    const auto children = map.Children(slot);
    // Must stop the test on failure, because the lines below read children[0].
    ASSERT_EQ(children.size(), 1u) << i;
    EXPECT_EQ(map.Name(map.At(children[0])), "d" + std::to_string(i));
    slot = children[0];
  }
}

}  // namespace
}  // namespace ferrox
