// The file tree of a volume: the inode tables decoded into the inode map,
// the roots, and the ways back from a displayed item to its node.
#include <algorithm>
#include <iterator>
#include <map>
#include <new>

#include "extfs/data_runs.h"
#include "extfs/ext_volume.h"
#include "storage/checked_math.h"
#include "storage/notifier.h"

namespace ferrox {

namespace {

constexpr std::uint32_t kScatteredRootKey = 0;
constexpr std::uint32_t kJournalRootKey = 3;
constexpr std::uint32_t kMetaDataKey = 7;
constexpr std::uint32_t kRootInode = 2;
constexpr std::uint32_t kJournalInodeNumber = 8;

// Sizes above these count as damage in the subtree totals.
constexpr std::uint64_t kTopLevelSizeLimit = 10073741824000ull;
constexpr std::uint64_t kNestedSizeLimit = 1073741824000ull;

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

// The counters a tree build starts from nothing.
void ResetBuildCounters(ExtVolume& volume) {
  volume.progressBytes = 0;
  volume.progressThreshold = 0;
  volume.fileCount = 0;
  volume.dirCount = 0;
  volume.totalFileBytes = 0;
  volume.unreadableBlocks = 0;
  volume.treeUnreadableBlocks = 0;
}

}  // namespace

void ExtVolume::ResetForBuild() {
  roots.clear();
  inodes.Clear();
  ResetBuildCounters(*this);
}

std::uint32_t ExtVolume::InodeSlotsInUse(std::uint32_t group) const {
  if (group >= groups.size()) return inodesPerGroup;
  return ::ferrox::InodeSlotsInUse(groups[group], group, inodesPerGroup, descriptorChecksums != 0);
}

bool ExtVolume::InodeUnreadable(std::uint32_t number) const {
  auto after = std::upper_bound(unreadableInodes_.begin(), unreadableInodes_.end(), number,
                                [](std::uint64_t n, const auto& range) { return n < range.first; });
  if (after == unreadableInodes_.begin()) return false;
  --after;
  return number < after->first + after->second;
}

void ExtVolume::NoteUnreadableInodes(std::uint64_t first, std::uint64_t count) {
  if (count == 0) return;
  if (!unreadableInodes_.empty()) {
    auto& last = unreadableInodes_.back();
    if (last.first + last.second == first) {
      last.second += count;
      return;
    }
  }
  unreadableInodes_.emplace_back(first, count);
}

void ExtVolume::ReadInodeTable(std::uint64_t group, std::uint64_t firstBlock, std::span<std::uint8_t> table) {
  // Only the inodes of blocks that cannot be read are lost.
  const std::uint64_t firstInode = group * inodesPerGroup + 1;
  unreadableBlocks += ReadRunSalvaging(*this, BlockNumber(firstBlock), table, [&](std::uint64_t at, std::uint64_t length) {
    const std::uint64_t firstSlot = at / inodeSize;
    NoteUnreadableInodes(firstInode + firstSlot, (at + length - 1) / inodeSize - firstSlot + 1);
  });
}

void ExtVolume::CountDamagedMap(FileNode& node) {
  if (!node.incomplete) return;
  const auto found = damagedMaps_.find(node.inodeNumber);
  if (found == damagedMaps_.end()) return;
  unreadableBlocks += found->second;
  damagedMaps_.erase(found);
}

void ExtVolume::LoadInodeTables() {
  fileCount = 0;
  dirCount = 0;
  unreadableInodes_.clear();
  damagedMaps_.clear();
  ProgressBegin(groups.size(), 1);
  const std::size_t tableBytes = static_cast<std::size_t>(inodeTableSectors) * 512;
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
    std::uint64_t slotsInUse = InodeSlotsInUse(static_cast<std::uint32_t>(g));
    if (firstInode <= inodesCount) {
      slotsInUse = std::min<std::uint64_t>(slotsInUse, inodesCount - firstInode + 1);
    } else {
      slotsInUse = 0;  // slots past the inode count (a last group counted too many) hold no inodes
    }
    if (g < lostGroups_.size() && lostGroups_[g]) {
      // Counted once already, as the descriptor block that was not read.
      NoteUnreadableInodes(firstInode, slotsInUse);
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
    bool fresh = BlockOnDevice(tableStart);
    if (fresh) {
      auto next = tablesRead.lower_bound(tableStart);
      if (next != tablesRead.end() && next->first < tableEnd) fresh = false;
      if (fresh && next != tablesRead.begin() && std::prev(next)->second > tableStart) fresh = false;
    }
    if (usedBytes > 0 && fresh) {
      tablesRead.emplace(tableStart, tableEnd);
      ReadInodeTable(g, tableStart, std::span<std::uint8_t>(table.data(), usedBytes));
    } else if (usedBytes > 0) {
      unreadableBlocks += (usedBytes + blockSize - 1) / blockSize;
      NoteUnreadableInodes(firstInode, slotsInUse);
      slotsInUse = 0;
    }
    for (std::uint32_t slot = 0; slot < slotsInUse; ++slot) {
      const std::uint64_t at = static_cast<std::uint64_t>(slot) * inodeSize;
      if (at >= usedBytes) break;
      const std::uint64_t number = firstInode + slot;
      // With 128-byte inodes the last slot holds fewer than the 132 bytes
      // decoded; the fields used all lie in its own 128.
      const std::span<const std::uint8_t> raw(table.data() + at, std::min<std::uint64_t>(kInodeCoreBytes, tableBytes - at));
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
        damagedMaps_[decoded.inodeNumber] = decoded.damagedMapBlocks;
      }
      inodes.Insert(decoded.inodeNumber, node);
    }
    if (ProgressStep()) break;
  }
}

bool ExtVolume::BlockOnDevice(std::uint64_t block) const {
  if (blockSize == 0 || block >= blocksCount) return false;
  return block <= UINT64_MAX / blockSize && block * blockSize < BackingBytes();
}

void ExtVolume::MakeRoot(std::uint32_t slot) {
  FileNode& root = inodes.At(slot);
  CountDamagedMap(root);
  inodes.SetName(root, "RootDir");
  root.origin = kOriginFileSystem;
  root.kind = kKindDirectory;
  root.anchor = kRootAnchor;
  root.placed = 1;
}

bool ExtVolume::BuildTree() {
  ResetForBuild();
  if (!ReadSuperblock() || !LoadGroupEntries()) return false;
  LoadInodeTables();
  const std::uint32_t rootSlot = inodes.Find(kRootInode);
  if (rootSlot == kNoSlot) return false;
  MakeRoot(rootSlot);
  ProgressBegin(inodesCount >= freeInodesCount ? inodesCount - freeInodesCount : 0, 1);
  LoadDirectory(InodeNumber(kRootInode));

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
  const std::uint32_t journalSlot = inodes.Find(kJournalInodeNumber);
  if (journalSlot != kNoSlot) {
    FileNode& journal = inodes.At(journalSlot);
    CountDamagedMap(journal);
    inodes.SetName(journal, "$Journal");
    journal.origin = kOriginFileSystem;
    inodes.PushBack(metaSlot, journalSlot);
  }
  roots.push_back(rootSlot);
  roots.push_back(metaSlot);
  treeUnreadableBlocks = unreadableBlocks;
  savedDirCount = dirCount;
  savedFileCount = fileCount;
  return true;
}

int ExtVolume::BuildLogicalVolumeTree() {
  ResetBuildCounters(*this);
  LoadInodeTables();
  const std::uint32_t rootSlot = inodes.Find(kRootInode);
  if (rootSlot != kNoSlot) {
    MakeRoot(rootSlot);
    ProgressBegin(inodesCount >= freeInodesCount ? inodesCount - freeInodesCount : 0, 1);
    LoadDirectory(InodeNumber(kRootInode));
    roots.push_back(rootSlot);
  }
  treeUnreadableBlocks = unreadableBlocks;
  savedDirCount = dirCount;
  savedFileCount = fileCount;
  return 0;
}

std::uint32_t ExtVolume::FindNodeSlot(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name) const {
  switch (origin) {
    case kOriginFileSystem:
    case kOriginScattered:
    case kOriginDeletedInode:
      return inodes.Find(inodeNumber);
    case kOriginJournal:
      break;
    default:
      return kNoSlot;
  }
  const std::uint32_t rootSlot = inodes.Find(kJournalRootKey);
  if (rootSlot == kNoSlot || inodeNumber == kJournalRootKey) return rootSlot;
  // Journal finds share inode numbers (one per size, reused inodes) and
  // their names are unique among the root's children: both must match.
  for (std::uint32_t s = inodes.At(rootSlot).firstChild; s != kNoSlot; s = inodes.At(s).nextSibling) {
    if (inodes.At(s).inodeNumber == inodeNumber && inodes.Name(inodes.At(s)) == name) return s;
  }
  return kNoSlot;
}

FileNode* ExtVolume::FindNode(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name) {
  return inodes.NodeAt(FindNodeSlot(origin, inodeNumber, name));
}

std::uint64_t ExtVolume::SubtreeTotals(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name) {
  statFiles = 0;
  statDirs = 0;
  statIncomplete = 0;
  const FileNode* node = FindNode(origin, inodeNumber, name);
  if (node == nullptr) return 0;
  statIncomplete = node->incomplete;
  if (node->kind == kKindFile || node->kind == kKindDeletedFile) return node->size;
  if (node->kind != kKindDirectory && node->kind != kKindDeletedDirectory) return 0;
  std::uint64_t total = 0;
  std::vector<std::uint32_t> pending;  // directories below the first level
  for (std::uint32_t s = node->firstChild; s != kNoSlot; s = inodes.At(s).nextSibling) {
    const FileNode& child = inodes.At(s);
    statIncomplete += child.incomplete;
    if (child.kind == kKindFile || child.kind == kKindDeletedFile) {
      if (child.size <= kTopLevelSizeLimit) {
        total += child.size;
        ++statFiles;
      }
    } else if (child.kind == kKindDirectory || child.kind == kKindDeletedDirectory) {
      ++statDirs;
      pending.push_back(s);
    }
  }
  // Below the first level only live files and directories count.
  while (!pending.empty()) {
    const std::uint32_t dir = pending.back();
    pending.pop_back();
    for (std::uint32_t s = inodes.At(dir).firstChild; s != kNoSlot; s = inodes.At(s).nextSibling) {
      const FileNode& child = inodes.At(s);
      statIncomplete += child.incomplete;
      if (child.kind == kKindFile) {
        if (child.size <= kNestedSizeLimit) {
          total += child.size;
          ++statFiles;
        }
      } else if (child.kind == kKindDirectory) {
        ++statDirs;
        pending.push_back(s);
      }
    }
  }
  return total;
}

}  // namespace ferrox
