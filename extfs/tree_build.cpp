// The build of a volume's file tree: the inode tables decoded into the
// inode map, the roots, and the walk of the directories from RootDir.
#include <algorithm>
#include <iterator>
#include <map>
#include <new>

#include "extfs/data_runs.h"
#include "extfs/ext_volume.h"
#include "storage/checked_math.h"
#include "storage/notifier.h"
#include "volumes/ext_layout.h"

namespace ferrox {

namespace {

constexpr std::uint32_t kScatteredRootKey = 0;
constexpr std::uint32_t kMetaDataKey = 7;

// The largest file an inode's mapping can address: 2^32 blocks through an
// extent tree; the 12 direct blocks and the three indirect chains through
// a block map. A sparse file may be far larger than its volume, so this,
// not the volume's size, is what marks a size as damage.
std::uint64_t AddressableBytes(std::uint32_t blockSize, bool usesExtents) {
  const std::uint64_t bs = blockSize;
  if (usesExtents) return bs << 32;
  // Held at the top of the range: a damaged superblock may claim a huge
  // block size.
  const std::uint64_t perBlock = bs / 4;
  const std::uint64_t doubly = SaturatingMul(perBlock, perBlock);
  const std::uint64_t blocks =
      SaturatingAdd(SaturatingAdd(kDirectBlockPointers + perBlock, doubly), SaturatingMul(doubly, perBlock));
  return SaturatingMul(blocks, bs);
}

}  // namespace

void ExtVolume::ResetForBuild() {
  open_.tree.roots.clear();
  open_.tree.inodes.Clear();
  ResetBuildCounters();
}

void ExtVolume::ResetBuildCounters() {
  FileTree& tree = open_.tree;
  tree.fileCount = 0;
  tree.dirCount = 0;
  tree.totalFileBytes = 0;
  tree.treeUnreadableBlocks = 0;
  open_.fileSystem.unreadableBlocks = 0;
  operation_.ResetBytes();
}

void ExtVolume::ReadInodeTable(std::uint64_t group, std::uint64_t firstBlock, std::span<std::uint8_t> table) {
  // Only the inodes of blocks that cannot be read are lost.
  ExtFileSystem& fs = open_.fileSystem;
  const std::uint64_t firstInode = group * fs.inodesPerGroup() + 1;
  const std::uint64_t inodeSize = fs.inodeSize();
  fs.unreadableBlocks +=
      ReadRunSalvaging(fs, BlockNumber(firstBlock), table, [&](std::uint64_t at, std::uint64_t length) {
        const std::uint64_t firstSlot = at / inodeSize;
        open_.tree.NoteUnreadableInodes(firstInode + firstSlot, (at + length - 1) / inodeSize - firstSlot + 1);
      });
}

void ExtVolume::CountDamagedMap(FileNode& node) {
  open_.fileSystem.unreadableBlocks += open_.tree.TakeDamagedMap(node);
}

void ExtVolume::LoadInodeTables() {
  ExtFileSystem& fs = open_.fileSystem;
  FileTree& tree = open_.tree;
  InodeMap& inodes = tree.inodes;
  const std::vector<GroupEntry>& groups = fs.groups;
  const std::uint64_t inodesPerGroup = fs.inodesPerGroup();
  const std::uint64_t inodeSize = fs.inodeSize();
  const std::uint32_t blockSize = fs.blockSize();
  tree.fileCount = 0;
  tree.dirCount = 0;
  tree.ClearDamage();
  operation_.Begin(groups.size(), 1);
  const std::size_t tableBytes = static_cast<std::size_t>(fs.inodeTableSectors) * 512;
  std::vector<std::uint8_t> table;
  try {
    table.resize(tableBytes);
  } catch (const std::bad_alloc&) {
    Notify(kMemoryErrorText, "error");
    return;
  }
  DecodedInode decoded;
  std::map<std::uint64_t, std::uint64_t> tablesRead;  // first block -> end
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g == 0) {
      FileNode scattered;
      scattered.inodeNumber = kScatteredRootKey;
      scattered.kind = kKindDirectory;
      scattered.origin = kOriginScattered;
      scattered.placed = 1;
      inodes.SetName(scattered, "ScatteredRoot");
      inodes.Insert(kScatteredRootKey, scattered);
    }
    const std::uint64_t firstInode = static_cast<std::uint64_t>(g) * inodesPerGroup + 1;
    // Only the slots this file system has used are read: the rest of the
    // table (all of it in a group never initialised) holds stale bytes of
    // an earlier file system, which must not come back as its inodes.
    std::uint64_t slotsInUse = fs.InodeSlotsInUse(static_cast<std::uint32_t>(g));
    if (firstInode <= fs.inodesCount()) {
      slotsInUse = std::min<std::uint64_t>(slotsInUse, fs.inodesCount() - firstInode + 1);
    } else {
      slotsInUse = 0;  // slots past the inode count (a last group counted too many) hold no inodes
    }
    if (fs.GroupLost(g)) {
      // Counted once already, as the descriptor block that was not read.
      tree.NoteUnreadableInodes(firstInode, slotsInUse);
      slotsInUse = 0;
    }
    const std::size_t usedBytes = static_cast<std::size_t>(std::min<std::uint64_t>(tableBytes, slotsInUse * inodeSize));
    std::fill(table.begin(), table.end(), 0);
    // One read per group: the used part of its table. Tables of a sound
    // file system never overlap; a damaged descriptor that repeats another
    // group's table would only add copies of its inodes, and one that lies
    // beyond the device cannot be read: their inodes are lost and counted.
    const std::uint64_t tableStart = groups[g].inodeTable;
    const std::uint64_t tableEnd = tableStart + (tableBytes + blockSize - 1) / blockSize;
    bool fresh = fs.BlockOnDevice(tableStart);
    if (fresh) {
      auto next = tablesRead.lower_bound(tableStart);
      if (next != tablesRead.end() && next->first < tableEnd) fresh = false;
      if (fresh && next != tablesRead.begin() && std::prev(next)->second > tableStart) fresh = false;
    }
    if (usedBytes > 0 && fresh) {
      tablesRead.emplace(tableStart, tableEnd);
      ReadInodeTable(g, tableStart, std::span<std::uint8_t>(table.data(), usedBytes));
    } else if (usedBytes > 0) {
      fs.unreadableBlocks += (usedBytes + blockSize - 1) / blockSize;
      tree.NoteUnreadableInodes(firstInode, slotsInUse);
      slotsInUse = 0;
    }
    for (std::uint32_t slot = 0; slot < slotsInUse; ++slot) {
      const std::uint64_t at = static_cast<std::uint64_t>(slot) * inodeSize;
      if (at >= usedBytes) break;
      const std::uint64_t number = firstInode + slot;
      // With 128-byte inodes the last slot holds fewer than the 132 bytes
      // decoded; the fields used all lie in its own 128.
      const std::span<const std::uint8_t> raw(table.data() + at,
                                              std::min<std::uint64_t>(kInodeCoreBytes, tableBytes - at));
      if (!DecodeInode(raw, InodeNumber(static_cast<std::uint32_t>(number)), decoded)) continue;
      if (decoded.kind > kKindDeletedFile || decoded.size > AddressableBytes(blockSize, decoded.usesExtents)) continue;
      FileNode node;
      node.inodeNumber = decoded.inodeNumber;
      node.kind = decoded.kind;
      node.size = decoded.size;
      node.changeTime = decoded.changeTime;
      node.symlink = decoded.symlink ? 1 : 0;
      if (decoded.usesExtents) {
        inodes.SetExtents(node, decoded.extents);
      } else {
        inodes.SetBlockPointers(node, decoded.blockPointers);
      }
      // A damaged extent tree leaves the node's data incomplete; its blocks
      // are counted when the node enters a tree, so stale inodes nobody
      // names do not make a sound volume look damaged.
      if (decoded.damagedMapBlocks != 0) {
        node.incomplete = 1;
        tree.NoteDamagedMap(decoded.inodeNumber, decoded.damagedMapBlocks);
      }
      inodes.Insert(decoded.inodeNumber, node);
    }
    if (operation_.Step()) break;
  }
}

void ExtVolume::MakeRoot(std::uint32_t slot) {
  InodeMap& inodes = open_.tree.inodes;
  FileNode& root = inodes.At(slot);
  CountDamagedMap(root);
  inodes.SetName(root, "RootDir");
  root.origin = kOriginFileSystem;
  root.kind = kKindDirectory;
  root.anchor = kRootAnchor;
  root.placed = 1;
}

bool ExtVolume::BuildTree() {
  ExtFileSystem& fs = open_.fileSystem;
  FileTree& tree = open_.tree;
  InodeMap& inodes = tree.inodes;
  ResetForBuild();
  if (!fs.ReadSuperblock() || !fs.LoadGroupEntries()) return false;
  LoadInodeTables();
  const std::uint32_t rootSlot = inodes.Find(kRootDirectoryInode);
  if (rootSlot == kNoSlot) return false;
  MakeRoot(rootSlot);
  operation_.Begin(fs.inodesCount() >= fs.freeInodesCount() ? fs.inodesCount() - fs.freeInodesCount() : 0, 1);
  LoadDirectory(InodeNumber(kRootDirectoryInode));

  // The metadata folder: inode 7 itself when the file system uses it.
  std::uint32_t metaSlot = inodes.Find(kMetaDataKey);
  if (metaSlot == kNoSlot) {
    FileNode meta;
    meta.inodeNumber = kMetaDataKey;
    metaSlot = inodes.Insert(kMetaDataKey, meta);
  }
  {
    FileNode& meta = inodes.At(metaSlot);
    inodes.SetName(meta, "MetaDataDir");
    meta.kind = kKindDirectory;
    meta.origin = kOriginFileSystem;
  }
  const std::uint32_t journalSlot = inodes.Find(kReservedJournalInode);
  if (journalSlot != kNoSlot) {
    FileNode& journal = inodes.At(journalSlot);
    CountDamagedMap(journal);
    inodes.SetName(journal, "$Journal");
    journal.origin = kOriginFileSystem;
    inodes.PushBack(metaSlot, journalSlot);
  }
  tree.roots.push_back(rootSlot);
  tree.roots.push_back(metaSlot);
  tree.treeUnreadableBlocks = fs.unreadableBlocks;
  tree.savedDirCount = tree.dirCount;
  tree.savedFileCount = tree.fileCount;
  return true;
}

int ExtVolume::BuildLogicalVolumeTree() {
  ExtFileSystem& fs = open_.fileSystem;
  FileTree& tree = open_.tree;
  InodeMap& inodes = tree.inodes;
  ResetBuildCounters();
  LoadInodeTables();
  const std::uint32_t rootSlot = inodes.Find(kRootDirectoryInode);
  if (rootSlot != kNoSlot) {
    MakeRoot(rootSlot);
    operation_.Begin(fs.inodesCount() >= fs.freeInodesCount() ? fs.inodesCount() - fs.freeInodesCount() : 0, 1);
    LoadDirectory(InodeNumber(kRootDirectoryInode));
    tree.roots.push_back(rootSlot);
  }
  tree.treeUnreadableBlocks = fs.unreadableBlocks;
  tree.savedDirCount = tree.dirCount;
  tree.savedFileCount = tree.fileCount;
  return 0;
}

}  // namespace ferrox
