// The build of a volume's file tree: the inode tables decoded into the
// inode map, the roots, and the walk of the directories from RootDir.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "extfs/data_runs.h"
#include "extfs/ext_volume.h"
#include "storage/checked_math.h"
#include "storage/notifier.h"
#include "volumes/ext_layout.h"

namespace ferrox {

namespace {

constexpr std::uint32_t kScatteredRootKey = 0;
constexpr std::uint32_t kMetaDataKey = 7;
// The most room the name arena takes ahead of a walk.
constexpr std::uint64_t kNameReserveCap = 1ull << 30;
// The most reserved memory the decode workers fault in ahead of the merge:
// a damaged superblock's count may reserve far more than is ever filled.
constexpr std::size_t kPrefaultBytes = std::size_t{256} << 20;
// The most threads a tree build uses: past this many the reads and the
// merge, not the decoding, set the pace.
constexpr unsigned kMaxBuildThreads = 16;
// Bytes of an inode table one read takes (whole blocks of it).
constexpr std::size_t kInodePieceBytes = 256 * 1024;
// Groups go to the decode workers in batches of consecutive groups: a batch
// closes once its tables to read reach this many bytes (a group with more
// is a batch of its own) or it holds kMaxBatchGroups groups, so that
// groups with little or nothing to read (never initialised, or claimed by a
// damaged count) do not cost a hand-off each.
constexpr std::uint64_t kBatchTableBytes = 64 * 1024;
constexpr std::size_t kMaxBatchGroups = 1024;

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
  foldersReadAhead_ = 0;
  subtreesLinkedApart_ = 0;
  tree.totalFileBytes = 0;
  tree.treeUnreadableBlocks = 0;
  tree.cycleEntries = 0;
  tree.treeCycleEntries = 0;
  open_.fileSystem.unreadableBlocks = 0;
  operation_.ResetBytes();
}

// One group of a tree build's inode decode: what the planning pass (in
// group order) decided, and what its decode found, kept apart until it is
// merged into the tree in group order.
struct InodeGroupPlan {
  std::uint64_t group = 0;
  std::uint64_t firstInode = 0;
  std::uint64_t slotsInUse = 0;    // slots to decode (0: none)
  std::uint64_t tableStart = 0;    // first block of the table
  std::size_t usedBytes = 0;       // bytes of the table to read (0: no read)
};

struct InodeGroupDecode {
  NodeBatch nodes;
  // Inode ranges lost with unread table blocks, ascending.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadableInodes;
  // Damaged extent-tree blocks by inode.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> damagedMaps;
  std::uint64_t unreadableBlocks = 0;
  // Bytes of the folders decoded: what their entries' names can take at most.
  std::uint64_t folderBytes = 0;
  bool outOfMemory = false;
};

void ExtVolume::DecodeInodeGroup(const InodeGroupPlan& plan, std::vector<std::uint8_t>& table, DecodedInode& decoded,
                                 InodeGroupDecode& out) {
  ExtFileSystem& fs = open_.fileSystem;
  const std::uint64_t inodeSize = fs.inodeSize();
  const std::uint32_t blockSize = fs.blockSize();
  const std::size_t usedBytes = plan.usedBytes;
  if (usedBytes == 0 || inodeSize == 0 || blockSize == 0) return;
  // The used part is read in pieces of whole blocks, so each worker holds
  // one small buffer however large the tables are; an inode size that does
  // not divide the block (a damaged superblock's) would split records, so
  // such a table is read in one piece. Only the inodes of blocks that
  // cannot be read are lost.
  // A small table takes a buffer of its own size.
  const std::size_t pieceBytes =
      blockSize % inodeSize == 0
          ? std::min<std::size_t>(std::max<std::size_t>(blockSize, kInodePieceBytes / blockSize * blockSize),
                                  (usedBytes + blockSize - 1) / blockSize * blockSize)
          : usedBytes;
  table.resize(pieceBytes);
  out.nodes.Reserve(static_cast<std::size_t>(plan.slotsInUse));
  auto lostInodes = [&](std::uint64_t at, std::uint64_t length) {
    const std::uint64_t firstSlot = at / inodeSize;
    const std::uint64_t first = plan.firstInode + firstSlot;
    const std::uint64_t count = (at + length - 1) / inodeSize - firstSlot + 1;
    auto& lost = out.unreadableInodes;
    if (!lost.empty() && lost.back().first + lost.back().second == first) {
      lost.back().second += count;
    } else {
      lost.emplace_back(first, count);
    }
  };
  std::uint64_t slot = 0;
  for (std::size_t pieceStart = 0; pieceStart < usedBytes; pieceStart += pieceBytes) {
    const std::size_t length = std::min(pieceBytes, usedBytes - pieceStart);
    out.unreadableBlocks +=
        ReadRunSalvaging(fs, BlockNumber(plan.tableStart + pieceStart / blockSize),
                         std::span<std::uint8_t>(table.data(), length),
                         [&](std::uint64_t at, std::uint64_t bytes) { lostInodes(pieceStart + at, bytes); });
    for (; slot < plan.slotsInUse; ++slot) {
      const std::uint64_t at = slot * inodeSize;
      if (at >= pieceStart + length) break;
      const std::uint64_t number = plan.firstInode + slot;
      // A record of fewer than the 132 bytes decoded (128-byte inodes) is
      // decoded from its own bytes; the fields used all lie in them.
      const std::size_t within = static_cast<std::size_t>(at - pieceStart);
      const std::span<const std::uint8_t> raw(table.data() + within, std::min<std::size_t>(kInodeCoreBytes, length - within));
      if (!DecodeInode(raw, InodeNumber(static_cast<std::uint32_t>(number)), decoded)) continue;
      if (decoded.kind > kKindDeletedFile || decoded.size > AddressableBytes(blockSize, decoded.usesExtents)) continue;
      FileNode node;
      node.inodeNumber = decoded.inodeNumber;
      node.kind = decoded.kind;
      node.size = decoded.size;
      node.changeTime = decoded.changeTime;
      node.symlink = decoded.symlink ? 1 : 0;
      if (decoded.usesExtents) {
        out.nodes.SetExtents(node, decoded.extents);
      } else {
        out.nodes.SetBlockPointers(node, decoded.blockPointers);
      }
      // A damaged extent tree leaves the node's data incomplete; its blocks
      // are counted when the node enters a tree, so stale inodes nobody
      // names do not make a sound volume look damaged.
      if (decoded.damagedMapBlocks != 0) {
        node.incomplete = 1;
        out.damagedMaps.emplace_back(decoded.inodeNumber, decoded.damagedMapBlocks);
      }
      if (IsDirectoryKind(node.kind)) out.folderBytes += node.size;
      out.nodes.Add(node);
    }
  }
}

void ExtVolume::MergeInodeGroup(InodeGroupDecode& decoded) {
  FileTree& tree = open_.tree;
  open_.fileSystem.unreadableBlocks += decoded.unreadableBlocks;
  folderBytes_ += decoded.folderBytes;
  for (const auto& [first, count] : decoded.unreadableInodes) tree.NoteUnreadableInodes(first, count);
  for (const auto& [inode, blocks] : decoded.damagedMaps) tree.NoteDamagedMap(inode, blocks);
  // The batch's nodes take the next slots, in order.
  const auto firstSlot = static_cast<std::uint32_t>(tree.inodes.nodeCount());
  tree.inodes.InsertBatch(decoded.nodes);
  const std::span<const FileNode> nodes = decoded.nodes.nodes();
  for (std::uint32_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].kind == kKindDirectory) folderSlots_.push_back(firstSlot + i);
  }
  decoded.nodes.Clear();
  decoded.unreadableInodes = {};
  decoded.damagedMaps = {};
}

unsigned ExtVolume::DecodeThreadsFor(std::size_t pieces) const {
  const Device* device = open_.fileSystem.device.get();
  if (device == nullptr || !device->ConcurrentReads() || pieces < 2) return 1;
  unsigned threads = decodeThreads_;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxBuildThreads);
  return static_cast<unsigned>(std::min<std::size_t>(threads, pieces));
}

void ExtVolume::CountDamagedMap(FileNode& node) {
  open_.fileSystem.unreadableBlocks += open_.tree.TakeDamagedMap(node);
}

void ExtVolume::LoadInodeTables() {
  DecodeInodeTables();
  ExtFileSystem& fs = open_.fileSystem;
  if (fs.groupsPastDevice == 0) return;
  // The groups a damaged block count claims past the device's end are one
  // unreadable range, however many blocks it spans, and the inodes counted
  // in them are lost.
  fs.unreadableBlocks += 1;
  const std::uint64_t first = static_cast<std::uint64_t>(fs.groups.size()) * fs.inodesPerGroup() + 1;
  if (first <= fs.inodesCount()) open_.tree.NoteUnreadableInodes(first, fs.inodesCount() - first + 1);
}

void ExtVolume::DecodeInodeTables() {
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
  folderBytes_ = 0;
  folderSlots_.clear();
  operation_.Begin(groups.size(), 1);
  const std::size_t tableBytes = static_cast<std::size_t>(fs.inodeTableSectors) * 512;

  // The plan, in group order: which slots each group holds and whether its
  // table is read. What a group loses here is noted in its own decode, so
  // that the merge notes everything in the serial order.
  std::vector<InodeGroupPlan> plans(groups.size());
  std::vector<InodeGroupDecode> results(groups.size());
  std::map<std::uint64_t, std::uint64_t> tablesRead;  // first block -> end
  std::uint64_t plannedSlots = 0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    InodeGroupPlan& plan = plans[g];
    InodeGroupDecode& result = results[g];
    plan.group = g;
    plan.firstInode = static_cast<std::uint64_t>(g) * inodesPerGroup + 1;
    // Only the slots this file system has used are read: the rest of the
    // table (all of it in a group never initialised) holds stale bytes of
    // an earlier file system, which must not come back as its inodes.
    std::uint64_t slotsInUse = fs.InodeSlotsInUse(static_cast<std::uint32_t>(g));
    if (plan.firstInode <= fs.inodesCount()) {
      slotsInUse = std::min<std::uint64_t>(slotsInUse, fs.inodesCount() - plan.firstInode + 1);
    } else {
      slotsInUse = 0;  // slots past the inode count (a last group counted too many) hold no inodes
    }
    if (fs.GroupLost(g)) {
      // Counted once already, as the descriptor block that was not read.
      if (slotsInUse != 0) result.unreadableInodes.emplace_back(plan.firstInode, slotsInUse);
      slotsInUse = 0;
    }
    const std::size_t usedBytes = static_cast<std::size_t>(std::min<std::uint64_t>(tableBytes, slotsInUse * inodeSize));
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
      plan.tableStart = tableStart;
      plan.usedBytes = usedBytes;
      plan.slotsInUse = slotsInUse;
      plannedSlots += slotsInUse;
    } else if (usedBytes > 0) {
      result.unreadableBlocks += (usedBytes + blockSize - 1) / blockSize;
      result.unreadableInodes.emplace_back(plan.firstInode, slotsInUse);
    }
  }
  if (groups.empty()) return;
  // Where each batch of groups ends (one past its last group).
  std::vector<std::size_t> batchEnds;
  {
    std::uint64_t batchBytes = 0;
    std::size_t batchStart = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      batchBytes += plans[g].usedBytes;
      if (batchBytes >= kBatchTableBytes || g + 1 - batchStart >= kMaxBatchGroups || g + 1 == groups.size()) {
        batchEnds.push_back(g + 1);
        batchStart = g + 1;
        batchBytes = 0;
      }
    }
  }
  // The index grows once: to the inodes the superblock counts in use (a
  // hint only; a damaged count just grows it as it goes).
  const std::uint64_t inUse = fs.inodesCount() >= fs.freeInodesCount() ? fs.inodesCount() - fs.freeInodesCount() : 0;
  const auto expected = static_cast<std::size_t>(std::min(plannedSlots, inUse));
  // Their maps too: one extent per inode on a file system with extents,
  // the direct pointers of small files on one without (a hint as well).
  try {
    inodes.Reserve(expected);
    if ((fs.superblock.featureIncompat & kIncompatExtents) != 0) {
      inodes.ReserveMaps(expected, 0);
    } else {
      inodes.ReserveMaps(0, expected * 2);
    }
  } catch (const std::bad_alloc&) {
    // The index and the pools grow as they go instead.
  }
  auto addScatteredRoot = [&] {
    FileNode scattered;
    scattered.inodeNumber = kScatteredRootKey;
    scattered.kind = kKindDirectory;
    scattered.origin = kOriginScattered;
    scattered.placed = 1;
    inodes.SetName(scattered, "ScatteredRoot");
    inodes.Insert(kScatteredRootKey, scattered);
  };
  auto decodeHere = [&] {
    addScatteredRoot();
    std::vector<std::uint8_t> table;
    DecodedInode decoded;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      try {
        DecodeInodeGroup(plans[g], table, decoded, results[g]);
      } catch (const std::bad_alloc&) {
        Notify(kMemoryErrorText, "error");
        return;
      }
      MergeInodeGroup(results[g]);
      if (operation_.Step()) break;
    }
  };
  const unsigned threads = DecodeThreadsFor(batchEnds.size());
  if (threads <= 1) {
    decodeHere();
    ReserveNames();
    return;
  }

  // Workers take batches of groups in ascending order and decode each
  // group into its own result; this thread merges them in group order as
  // their batches are done and steps the progress (the sink is only ever
  // called from here). Workers stay at most a window of batches ahead of
  // the merge, so the decoded nodes waiting for it stay few, and the node
  // batches merged are handed back to the workers, so their memory is
  // taken once.
  const std::size_t window = static_cast<std::size_t>(threads) * 2;
  // The memory the merge fills is faulted in by the workers, a piece after
  // each group they decode and while the window holds them back, ahead of
  // the merge: this thread then only copies into it.
  const std::vector<std::span<std::byte>> prefault = inodes.ReservedMemory(kPrefaultBytes);
  std::atomic<std::size_t> nextPrefault{0};
  auto prefaultSome = [&] {
    const std::size_t piece = nextPrefault.fetch_add(1);
    if (piece >= prefault.size()) return false;
    PrefaultMemory(prefault[piece]);
    return true;
  };
  std::vector<NodeBatch> spare;
  std::mutex mutex;
  std::condition_variable groupDone;
  std::condition_variable merged;
  const std::size_t batches = batchEnds.size();
  auto batchStart = [&](std::size_t b) { return b == 0 ? std::size_t{0} : batchEnds[b - 1]; };
  std::vector<char> done(batches, 0);
  std::size_t nextBatch = 0;
  std::size_t mergedBatches = 0;
  bool stop = false;
  // Workers wait until all are started: faulting memory in holds the
  // process's map lock, which starting a thread needs too.
  bool started = false;
  auto work = [&] {
    {
      std::unique_lock lock(mutex);
      merged.wait(lock, [&] { return started; });
    }
    std::vector<std::uint8_t> table;
    DecodedInode decoded;
    for (;;) {
      std::size_t b = 0;
      {
        std::unique_lock lock(mutex);
        // Held back by the window, a worker faults in more memory first.
        auto mayTake = [&] { return stop || nextBatch >= batches || nextBatch < mergedBatches + window; };
        while (!mayTake()) {
          lock.unlock();
          const bool faulted = prefaultSome();
          lock.lock();
          if (!faulted) break;
        }
        merged.wait(lock, mayTake);
        if (stop || nextBatch >= batches) return;
        b = nextBatch++;
        for (std::size_t g = batchStart(b); g < batchEnds[b] && !spare.empty(); ++g) {
          if (plans[g].usedBytes == 0) continue;
          results[g].nodes = std::move(spare.back());
          spare.pop_back();
        }
      }
      for (std::size_t g = batchStart(b); g < batchEnds[b]; ++g) {
        InodeGroupDecode& result = results[g];
        try {
          DecodeInodeGroup(plans[g], table, decoded, result);
        } catch (const std::bad_alloc&) {
          result.outOfMemory = true;
          break;
        }
        prefaultSome();
      }
      {
        std::lock_guard lock(mutex);
        done[b] = 1;
      }
      groupDone.notify_one();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    try {
      workers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads than asked: those that started do the work
    }
  }
  if (workers.empty()) {
    decodeHere();  // no thread could start: this one decodes all
    ReserveNames();
    return;
  }

  {
    std::lock_guard lock(mutex);
    started = true;
  }
  merged.notify_all();
  addScatteredRoot();
  bool outOfMemory = false;
  for (std::size_t b = 0; b < batches && !outOfMemory; ++b) {
    {
      std::unique_lock lock(mutex);
      groupDone.wait(lock, [&] { return done[b] != 0; });
    }
    bool stopped = false;
    std::size_t g = batchStart(b);
    for (; g < batchEnds[b] && !stopped; ++g) {
      if (results[g].outOfMemory) {
        outOfMemory = true;
        break;
      }
      MergeInodeGroup(results[g]);
      stopped = operation_.Step();
    }
    {
      std::lock_guard lock(mutex);
      for (std::size_t m = batchStart(b); m < g; ++m) {
        if (plans[m].usedBytes != 0) spare.push_back(std::move(results[m].nodes));
      }
      mergedBatches = b + 1;
      if (stopped) stop = true;
    }
    merged.notify_all();
    if (stopped) break;
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  merged.notify_all();
  for (std::thread& worker : workers) worker.join();
  if (outOfMemory) {
    Notify(kMemoryErrorText, "error");
    return;
  }
  ReserveNames();
}

void ExtVolume::ReserveNames() {
  // The walk's names grow the arena once: the folders' bytes bound them
  // (and room never written takes no memory).
  try {
    open_.tree.inodes.Reserve(0, static_cast<std::size_t>(std::min<std::uint64_t>(folderBytes_, kNameReserveCap)));
  } catch (const std::bad_alloc&) {
    // The arena grows as it goes instead.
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
  LoadRootDirectory();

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
  tree.treeCycleEntries = tree.cycleEntries;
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
    LoadRootDirectory();
    tree.roots.push_back(rootSlot);
  }
  tree.treeUnreadableBlocks = fs.unreadableBlocks;
  tree.treeCycleEntries = tree.cycleEntries;
  tree.savedDirCount = tree.dirCount;
  tree.savedFileCount = tree.fileCount;
  return 0;
}

}  // namespace ferrox
