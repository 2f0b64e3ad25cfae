#include "extfs/dir_block_entries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "extfs/found_entries.h"
#include "extfs/prepared_entries.h"
#include "tests/extfs/ext_test_support.h"

namespace ferrox {
namespace {

constexpr std::uint32_t kBlock = 1024;

// What debugfs `ls -d` lists of a folder: names by inode, removed entries
// (shown in <>) apart.
struct PeerFolder {
  std::set<std::string> live;
  std::set<std::string> removed;
};

PeerFolder PeerLs(const std::string& image, const std::string& folder) {
  std::string out;
  testing::RunCommand("debugfs -R 'ls -d " + folder + "' '" + image + "' 2>/dev/null", &out);
  PeerFolder peer;
  const std::regex entry(R"((<?)(\d+)>?\s+\((\d+)\)\s+(\S+))");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), entry); it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[4];
    // An entry of inode 0 (a block's first entry, removed) names nothing.
    if (name == "." || name == ".." || (*it)[2] == "0") continue;
    ((*it)[1].length() != 0 ? peer.removed : peer.live).insert(name);
  }
  return peer;
}

std::vector<std::uint32_t> InodesMet(const std::vector<std::uint8_t>& block, const DirBlockWalk& walk) {
  std::vector<std::uint32_t> met;
  DirBlockEntries<> entries(block, walk);
  DirEntryView entry;
  while (entries.Next(&entry)) met.push_back(entry.fields.inode);
  return met;
}

// A folder of two 1 KiB blocks made by mke2fs, with entries removed by
// debugfs: one merged into the entry before it, two nested (the later one
// removed first), and the first entry of the second block (emptied to inode
// 0, its rec_len kept). Each block read as the journal scan reads a copied
// one gives every name debugfs ls -d lists, live and removed; the slack
// search gives the removed ones; the tree walk's rule the live ones.
TEST(DirBlockEntries, FolderWithRemovedEntriesAsDebugfsListsIt) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "tree/dir");
  for (int i = 1; i <= 40; ++i) {
    std::ofstream(dir / ("tree/dir/file-with-a-longer-name-" + std::to_string(100 + i) + ".txt")) << "file " << i;
  }
  const std::string image = (dir / "folder.img").string();
  if (testing::RunCommand("PATH=$PATH:/usr/sbin:/sbin mke2fs -q -F -t ext2 -b 1024 -d '" + (dir / "tree").string() +
                          "' '" + image + "' 4M >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "mke2fs could not make the image";
  }
  // The names in the order the folder's blocks hold them, and where the
  // second block begins.
  std::string listing;
  testing::RunCommand("debugfs -R 'ls -d /dir' '" + image + "' 2>/dev/null", &listing);
  std::vector<std::string> order;
  std::size_t secondBlock = 0;
  std::uint64_t bytes = 0;
  const std::regex entry(R"(\d+\s+\((\d+)\)\s+(\S+))");
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), entry); it != std::sregex_iterator(); ++it) {
    if (bytes == kBlock) secondBlock = order.size();
    bytes += std::stoul((*it)[1]);
    order.push_back((*it)[2]);
  }
  ASSERT_GT(secondBlock, 10u);
  ASSERT_GT(order.size(), secondBlock + 2);
  const std::string commands = (dir / "unlink.txt").string();
  std::ofstream(commands) << "unlink /dir/" << order[5] << "\nunlink /dir/" << order[9] << "\nunlink /dir/" << order[8]
                          << "\nunlink /dir/" << order[secondBlock] << "\n";
  ASSERT_EQ(testing::RunCommand("debugfs -w -f '" + commands + "' '" + image + "' >/dev/null 2>&1"), 0);
  const PeerFolder peer = PeerLs(image, "/dir");
  ASSERT_EQ(peer.removed.size(), 3u);

  auto volume = std::make_unique<ExtVolume>();
  PartitionRecord record;
  record.diskPath = image;
  record.fsName = "EXT2";
  ASSERT_TRUE(volume->ConfigureForPartition(record) && volume->BuildTree());
  const testing::PeerBlockMap blocks = testing::PeerBlocksOf(image, "/dir");
  ASSERT_EQ(blocks.blocks.size(), 2u);
  std::multimap<std::uint32_t, DirEntryRecord> all;
  std::multimap<std::uint32_t, DirEntryRecord> removed;
  std::set<std::string> linked;
  for (const auto& [logical, physical] : blocks.blocks) {
    std::vector<std::uint8_t> data(kBlock);
    ASSERT_TRUE(volume->ReadBlocks(BlockNumber(physical), data.data(), kBlock));
    volume->CollectDirEntries(data, &all, blocks.inode);
    CollectFoundEntries(*volume, data, FoundEntries::kRemovedOnly, blocks.inode, removed);
    DirBlockEntries<> entries(data, DirBlockWalk{});
    DirEntryView e;
    while (entries.Next(&e)) linked.insert(std::string(e.name.begin(), e.name.end()));
  }
  auto names = [](const std::multimap<std::uint32_t, DirEntryRecord>& records) {
    std::set<std::string> out;
    for (const auto& [inode, record] : records) {
      EXPECT_EQ(record.parent, 12u) << record.name;  // the folder's "." names it
      out.insert(record.rawName);
    }
    return out;
  };
  std::set<std::string> every = peer.live;
  every.insert(peer.removed.begin(), peer.removed.end());
  EXPECT_EQ(names(all), every);
  EXPECT_EQ(names(removed), peer.removed);
  linked.erase(".");
  linked.erase("..");
  EXPECT_EQ(linked, peer.live);
}

// Damage tools do not make: how each chain goes on past a rec_len that
// cannot be right.
TEST(DirBlockEntries, ChainRules) {
  std::vector<std::uint8_t> block(kBlock);
  testing::PutDirEntry(block, 0, 11, 12, 1, "a");
  testing::PutDirEntry(block, 12, 12, 18, 1, "b");                                           // not a multiple of 4
  testing::PutDirEntry(block, 30, 13, 12, 1, "c");                                           // where that rec_len leads
  testing::PutDirEntry(block, 42, 14, static_cast<std::uint16_t>(kBlock - 42 + 8), 1, "d");  // past the block
  DirBlockWalk lenient;
  DirBlockWalk sound;
  sound.chain = DirChain::kSound;
  // The tree walk's chain meets what a header fits in; the sound one ends
  // at the entry whose rec_len is wrong.
  EXPECT_EQ(InodesMet(block, lenient), (std::vector<std::uint32_t>{11, 12, 13, 14}));
  EXPECT_EQ(InodesMet(block, sound), (std::vector<std::uint32_t>{11, 12}));
  // A rec_len of a header or less ends the lenient chain.
  testing::PutDirEntry(block, 12, 12, 8, 1, "b");
  EXPECT_EQ(InodesMet(block, lenient), (std::vector<std::uint32_t>{11, 12}));
  // A refused entry (inode 0) does not end the sound chain.
  testing::PutDirEntry(block, 12, 0, 18 + 2, 1, "b");
  testing::PutDirEntry(block, 32, 13, static_cast<std::uint16_t>(kBlock - 32), 1, "c");
  EXPECT_EQ(InodesMet(block, sound), (std::vector<std::uint32_t>{11, 13}));
}

// Removed entries are met before the entry whose rec_len covers them,
// deepest first; a "." among them names the folder only within its space.
TEST(DirBlockEntries, RemovedEntriesAndTheirScope) {
  std::vector<std::uint8_t> block(kBlock);
  testing::PutDirEntry(block, 0, 11, 60, 1, "a");   // covers 12..60
  testing::PutDirEntry(block, 12, 50, 12, 2, ".");  // removed: a "." naming 50
  testing::PutDirEntry(block, 24, 12, 36, 1, "b");  // removed, covers 36..60
  testing::PutDirEntry(block, 36, 13, 24, 1, "c");  // removed inside b's space
  testing::PutDirEntry(block, 60, 14, static_cast<std::uint16_t>(kBlock - 60), 1, "d");
  testing::PutDirEntry(block, 72, 15, 12, 1, "e");  // removed, in d's space
  DirBlockWalk walk;
  walk.rule = FoundEntryRule(1000);
  walk.chain = DirChain::kSound;
  walk.includeRemoved = true;
  std::vector<std::pair<std::uint32_t, bool>> met;
  DirBlockEntries<> entries(block, walk);
  DirEntryView e;
  while (entries.Next(&e)) met.emplace_back(e.fields.inode, e.removed);
  EXPECT_EQ(met, (std::vector<std::pair<std::uint32_t, bool>>{
                     {50, true}, {13, true}, {12, true}, {11, false}, {15, true}, {14, false}}));

  auto volume = testing::MemoryVolume(std::vector<std::uint8_t>(4 * kBlock), kBlock);
  std::multimap<std::uint32_t, DirEntryRecord> found;
  CollectFoundEntries(*volume, block, FoundEntries::kLiveAndRemoved, 7, found);
  std::map<std::uint32_t, std::uint32_t> parents;
  for (const auto& [inode, record] : found) parents[inode] = record.parent;
  EXPECT_EQ(parents, (std::map<std::uint32_t, std::uint32_t>{{11, 7}, {12, 50}, {13, 50}, {14, 7}, {15, 7}}));
}

// An entry whose rec_len runs past the block ends the chain, but the
// entries after its name are still found, as removed ones; one whose
// rec_len is no multiple of 4 ends the chain with nothing beyond it read.
TEST(DirBlockEntries, EntriesPastARecLenThatRunsPastTheBlock) {
  std::vector<std::uint8_t> block(kBlock);
  testing::PutDirEntry(block, 0, 11, 12, 1, "a");
  testing::PutDirEntry(block, 12, 12, 2048, 1, "b");
  testing::PutDirEntry(block, 24, 13, 12, 1, "c");
  testing::PutDirEntry(block, 36, 14, static_cast<std::uint16_t>(kBlock - 36), 1, "d");
  DirBlockWalk walk;
  walk.rule = FoundEntryRule(1000);
  walk.chain = DirChain::kSound;
  walk.includeRemoved = true;
  EXPECT_EQ(InodesMet(block, walk), (std::vector<std::uint32_t>{11, 13, 14, 12}));
  testing::PutDirEntry(block, 12, 12, 2046, 1, "b");
  EXPECT_EQ(InodesMet(block, walk), (std::vector<std::uint32_t>{11}));
}

// The tree walk's own loop (PrepareEntries) takes what the iterator's
// lenient chain and linked rule take, less what the tree rules out ("."
// and "..", the folder itself, inodes without a node): over damaged blocks
// of random bytes where entries of inodes 11 to 18 are likely.
TEST(DirBlockEntries, TreeWalkLoopMeetsWhatTheIteratorMeets) {
  auto volume = testing::MemoryVolume(std::vector<std::uint8_t>(4 * kBlock), kBlock);
  const std::uint32_t folder = testing::AddNode(*volume, 11, kKindDirectory);
  for (std::uint32_t n = 12; n <= 18; ++n) testing::AddNode(*volume, n, kKindFile);
  std::mt19937 random(20240607);
  std::size_t linked = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> block(kBlock);
    for (auto& byte : block) byte = static_cast<std::uint8_t>(random());
    // Entries at a few places, with rec_lens of every kind.
    for (std::size_t at = 0; at + 12 <= block.size(); at += 4 * (1 + random() % 24)) {
      const std::uint16_t recLen =
          static_cast<std::uint16_t>(random() % 3 == 0 ? random() % 64 : 4 * (1 + random() % 16));
      testing::PutDirEntry(block, at, 10 + random() % 10, recLen, static_cast<std::uint8_t>(1 + random() % 2),
                           random() % 4 == 0 ? "." : "name", static_cast<int>(random() % 6));
    }
    PreparedEntryList prepared;
    PrepareEntries(volume->fileSystem(), volume->tree(), folder, block, kBlock, prepared);
    std::vector<std::string> walked;
    for (const PreparedEntry& entry : prepared.entries)
      walked.push_back(prepared.names.substr(entry.nameOffset, entry.nameLength));
    std::vector<std::string> met;
    DirBlockEntries<> entries(block, DirBlockWalk{});
    DirEntryView e;
    while (entries.Next(&e)) {
      const std::string name(e.name.begin(), e.name.end());
      const bool dot = e.fields.fileType == kDirEntryDirectory && (name == "." || name == "..");
      if (e.fields.inode < 12 || e.fields.inode > 18 || e.fields.fileType == kDirEntryUnknown || dot) continue;
      met.push_back(name);
    }
    ASSERT_EQ(walked, met) << "round " << round;
    linked += walked.size();
  }
  EXPECT_GT(linked, 100u);
}

}  // namespace
}  // namespace ferrox
