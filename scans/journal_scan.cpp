#include "scans/journal_scan.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "extfs/data_runs.h"
#include "extfs/export_names.h"
#include "extfs/inode_data.h"
#include "extfs/node_runs.h"
#include "scans/jbd2_format.h"
#include "scans/journal_copy_maps.h"
#include "storage/byte_reader.h"
#include "storage/checked_math.h"

namespace ferrox {

namespace {

constexpr std::uint32_t kJournalRootKey = 3;
constexpr std::uint32_t kRootInode = 2;
constexpr std::size_t kMaxPathDepth = 64;

// True when sequence `a` is later than `b` (sequences wrap).
bool SequenceAfter(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }
std::uint64_t SequenceDistance(std::uint32_t a, std::uint32_t b) {
  const std::int64_t d = static_cast<std::int32_t>(a - b);
  return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

// One copy of a block in the journal, for reading tree blocks.
struct CopyRef {
  std::uint32_t sequence;
  std::uint32_t position;
  std::uint32_t flags;
};

// The old inode of a file that no longer exists, from one journal copy.
struct InodeFind {
  std::uint32_t number = 0;
  std::uint64_t size = 0;
  std::uint32_t changeTime = 0;
  std::uint32_t sequence = 0;
  std::uint32_t generation = 0;
  std::uint32_t creationTime = 0;
  bool slotLiveNow = false;
  std::uint64_t allocatedBlocks = 0;
  std::vector<std::uint8_t> raw;  // the inode as the copy holds it
};

using JournalEntry = JournalDirEntry;

// A find with its node made, before it is named and added.
struct MadeFind {
  const InodeFind* find = nullptr;
  FileNode node;
  const JournalEntry* entry = nullptr;
  std::uint32_t position = 0;  // among all finds, for the names of the nameless
  bool dropped = false;
};

class JournalScan {
 public:
  JournalScan(ExtVolume& volume, JournalScanSummary& summary, const JournalScanOptions& options = {})
      : volume_(volume), summary_(summary), options_(options) {}

  bool Run();
  // Maps the journal and checks its superblock; false without a valid one.
  bool OpenJournal(const FileNode& journal);
  std::vector<JournalCopy> Copies(JournalLogTotals* totals);

 private:
  bool MapJournal(const FileNode& journal);
  bool ReadJournalBlock(std::uint32_t position, std::span<std::uint8_t> out);
  std::uint32_t MakeRoot();
  void IndexInodeTables();
  // The group whose inode table holds `block`, and the block's index in
  // that table; nothing for another block.
  std::optional<std::pair<std::uint32_t, std::uint64_t>> TableOf(std::uint64_t block) const;
  void ProcessCopy(const JournalCopy& copy, std::span<std::uint8_t> data, std::span<std::uint8_t> current);
  bool SlotInUseNow(ByteReader inode) const;
  std::uint64_t AllocatedBlocks(ByteReader inode) const;
  bool TreeBlock(std::uint64_t block, std::uint32_t sequence, std::span<std::uint8_t> out);
  void MakeNodes(std::uint32_t rootSlot);
  FileNode NodeOfFind(const InodeFind& find);
  // True when the map of `newer` holds the blocks of `older` where `older`
  // has them, with nothing else in them: older is a shorter state of it.
  bool MapBegins(const FileNode& newer, const FileNode& older) const;
  void DropPrefixStates(std::vector<MadeFind>& made);
  // True when the blocks the find's map names, with the tree or indirect
  // blocks such a map needs at most, are the blocks i_blocks counts.
  bool MapAccountsForBlocks(const FileNode& node, const InodeFind& find) const;
  const JournalEntry* NameFor(const InodeFind& find) const;
  std::optional<std::string> FolderPath(std::uint32_t directory, std::uint32_t sequence, std::size_t depth) const;
  void ProgressAt(std::uint64_t position);

  ExtVolume& volume_;
  JournalScanSummary& summary_;
  JournalScanOptions options_;
  std::vector<std::uint64_t> map_;  // journal block -> file-system block (0: not mapped)
  JournalSuperblock sb_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> tables_;  // (first block, group), sorted
  std::uint64_t tableBlocks_ = 0;
  std::map<std::tuple<std::uint32_t, std::uint64_t, std::uint32_t>, InodeFind> finds_;  // (inode, size, generation)
  std::vector<JournalEntry> entries_;
  // entries_ by the inode each names, so that naming a find reads only its
  // own entries.
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> entriesOf_;
  const std::vector<std::uint32_t>& EntriesOf(std::uint32_t inode) const;
  std::map<std::uint64_t, std::vector<CopyRef>> copiesOf_;
  std::uint64_t scanTreeBudget_ = 0;
};

bool JournalScan::ReadJournalBlock(std::uint32_t position, std::span<std::uint8_t> out) {
  if (position >= map_.size() || map_[position] == 0) return false;
  return volume_.ReadBlocks(BlockNumber(map_[position]), out.data(), static_cast<std::uint32_t>(out.size()));
}

bool JournalScan::MapJournal(const FileNode& journal) {
  map_.clear();
  volume_.fileSystem().journalMap.clear();
  const std::uint32_t bs = volume_.fileSystem().blockSize();
  if (bs == 0) return false;
  // The journal's length by its size, never more blocks than the volume has.
  const std::uint64_t blocks = std::min<std::uint64_t>(CeilDiv(journal.size, bs), volume_.fileSystem().blocksCount());
  map_.assign(static_cast<std::size_t>(blocks), 0);
  DataRunCursor cursor = NodeDataRuns(volume_.fileSystem(), volume_.tree().inodes, journal, blocks);
  DataRun run;
  while (cursor.Next(&run, 4096)) {
    if (run.unwritten) continue;
    for (std::uint32_t i = 0; i < run.length; ++i) {
      const std::uint64_t logical = run.logical + i;
      if (logical >= map_.size()) break;
      map_[logical] = run.physical + i;
    }
  }
  for (std::size_t i = 0; i < map_.size(); ++i) {
    if (map_[i] != 0 && map_[i] <= UINT32_MAX) {
      volume_.fileSystem().journalMap[static_cast<std::uint32_t>(i)] = static_cast<std::uint32_t>(map_[i]);
    }
  }
  return !map_.empty() && map_[0] != 0;
}

std::uint32_t JournalScan::MakeRoot() {
  InodeMap& map = volume_.tree().inodes;
  std::uint32_t slot = map.Find(kJournalRootKey);
  if (slot == kNoSlot) {
    FileNode root;
    slot = map.Insert(kJournalRootKey, root);
  }
  FileNode& root = map.At(slot);
  root.inodeNumber = kJournalRootKey;
  root.origin = kOriginJournal;
  root.placed = 1;
  root.kind = kKindDirectory;
  root.size = 0;
  // The finds of an earlier run stay allocated in the map but leave the
  // root's list.
  root.firstChild = kNoSlot;
  root.lastChild = kNoSlot;
  map.SetName(root, "JournalRoot");
  return slot;
}

void JournalScan::IndexInodeTables() {
  tables_.clear();
  if (volume_.fileSystem().blockSize() == 0) return;
  tableBlocks_ =
      CeilDiv(static_cast<std::uint64_t>(volume_.fileSystem().inodeSize()) * volume_.fileSystem().inodesPerGroup(),
              volume_.fileSystem().blockSize());
  for (std::size_t g = 0; g < volume_.fileSystem().groups.size(); ++g) {
    tables_.emplace_back(volume_.fileSystem().groups[g].inodeTable, static_cast<std::uint32_t>(g));
  }
  std::sort(tables_.begin(), tables_.end());
}

std::optional<std::pair<std::uint32_t, std::uint64_t>> JournalScan::TableOf(std::uint64_t block) const {
  auto after = std::upper_bound(tables_.begin(), tables_.end(), std::make_pair(block, UINT32_MAX));
  // Tables of a sound volume never overlap; on a damaged one the first
  // group (in group order) whose table holds the block counts.
  std::optional<std::pair<std::uint32_t, std::uint64_t>> best;
  while (after != tables_.begin()) {
    --after;
    if (block - after->first >= tableBlocks_) break;
    if (!best || after->second < best->first) best = std::make_pair(after->second, block - after->first);
  }
  return best;
}

bool JournalScan::SlotInUseNow(ByteReader inode) const {
  // Live: a type, a link and no deletion time. An inode freed by a tool
  // that kept its size (debugfs rm) is not live; one reused by another
  // file is.
  return (inode.Le16(kInodeMode) & kModeTypeMask) != 0 && inode.Le16(kInodeLinks) != 0 &&
         inode.Le32(kInodeDeletionTime) == 0;
}

void JournalScan::ProcessCopy(const JournalCopy& copy, std::span<std::uint8_t> data, std::span<std::uint8_t> current) {
  const auto table = TableOf(copy.fsBlock);
  if (!table) {
    std::multimap<std::uint32_t, DirEntryRecord> found;
    volume_.CollectDirEntries(data, &found, 0);
    for (auto& [inode, entry] : found) entries_.push_back({std::move(entry), copy.sequence});
    return;
  }
  const std::uint32_t isize = volume_.fileSystem().inodeSize();
  if (isize == 0) return;
  std::fill(current.begin(), current.end(), 0);
  if (!volume_.ReadBlocks(BlockNumber(copy.fsBlock), current.data(), static_cast<std::uint32_t>(current.size()))) {
    // The slots as they are now are unknown: each is taken as free, so
    // that no find is lost (the count says the weighing was blind).
    ++summary_.unreadableBlocks;
  }
  const std::uint64_t perBlock = volume_.fileSystem().blockSize() / isize;
  const std::uint64_t firstSlot = table->second * perBlock;
  const ByteReader copyBytes(data);
  const ByteReader currentBytes(current);
  for (std::uint64_t j = 0; j < perBlock; ++j) {
    if (firstSlot + j >= volume_.fileSystem().inodesPerGroup()) break;
    const std::uint64_t number64 =
        static_cast<std::uint64_t>(table->first) * volume_.fileSystem().inodesPerGroup() + firstSlot + j + 1;
    if (number64 > UINT32_MAX) break;
    const auto number = static_cast<std::uint32_t>(number64);
    const bool liveNow = SlotInUseNow(currentBytes.Sub(j * isize, isize));
    if (liveNow && !options_.includeLiveSlots) continue;
    const ByteReader inode = copyBytes.Sub(j * isize, isize);
    const std::uint16_t type = inode.Le16(kInodeMode) & kModeTypeMask;
    if (type != kModeRegular && type != kModeSymlink) continue;
    if (inode.Le16(kInodeLinks) == 0 || inode.Le32(kInodeDeletionTime) != 0) continue;
    const std::uint64_t size = InodeSize(inode);
    if (size == 0) continue;
    const std::uint32_t generation = inode.Le32(kInodeGeneration);
    auto& find = finds_[{number, size, generation}];
    if (!find.raw.empty() && !SequenceAfter(copy.sequence, find.sequence)) continue;
    find.number = number;
    find.size = size;
    find.changeTime = inode.Le32(kInodeChangeTime);
    find.sequence = copy.sequence;
    find.generation = generation;
    find.creationTime = InodeCreationTime(inode);
    find.slotLiveNow = liveNow;
    find.allocatedBlocks = AllocatedBlocks(inode);
    const auto raw = inode.bytes();
    find.raw.assign(raw.begin(), raw.end());
  }
}

std::uint64_t JournalScan::AllocatedBlocks(ByteReader inode) const {
  const SuperblockFields& sb = volume_.fileSystem().superblock;
  std::uint64_t count = inode.Le32(kInodeSectors);
  if ((sb.featureRoCompat & kRoCompatHugeFile) != 0) {
    count |= static_cast<std::uint64_t>(inode.Le16(kInodeSectorsHi)) << 32;
    if ((inode.Le32(kInodeFlags) & kHugeFileFlag) != 0) return count;
  }
  const std::uint32_t bs = volume_.fileSystem().blockSize();
  return bs < 512 ? 0 : count / (bs / 512);
}

bool JournalScan::TreeBlock(std::uint64_t block, std::uint32_t sequence, std::span<std::uint8_t> out) {
  // The newest copy from at or before the inode copy; else the disk.
  const auto found = copiesOf_.find(block);
  const CopyRef* best = nullptr;
  if (found != copiesOf_.end()) {
    for (const CopyRef& ref : found->second) {
      if (SequenceAfter(ref.sequence, sequence)) continue;
      if (best == nullptr || SequenceAfter(ref.sequence, best->sequence)) best = &ref;
    }
  }
  if (best != nullptr && ReadJournalBlock(best->position, out)) {
    JournalTag tag;
    tag.flags = best->flags;
    UnescapeCopy(tag, out);
    return true;
  }
  std::fill(out.begin(), out.end(), 0);
  if (block >= volume_.fileSystem().blocksCount()) return false;
  return volume_.ReadBlocks(BlockNumber(block), out.data(), static_cast<std::uint32_t>(out.size()));
}

const std::vector<std::uint32_t>& JournalScan::EntriesOf(std::uint32_t inode) const {
  static const std::vector<std::uint32_t> kNone;
  const auto found = entriesOf_.find(inode);
  return found == entriesOf_.end() ? kNone : found->second;
}

const JournalEntry* JournalScan::NameFor(const InodeFind& find) const {
  // Inode numbers are reused: the entry nearest the copy's transaction
  // names it, one at or before it when two are as near.
  const JournalEntry* best = nullptr;
  for (const std::uint32_t index : EntriesOf(find.number)) {
    const JournalEntry& e = entries_[index];
    if (e.entry.kind != kKindDeletedFile) continue;
    if (best == nullptr) {
      best = &e;
      continue;
    }
    const std::uint64_t d = SequenceDistance(e.sequence, find.sequence);
    const std::uint64_t bestD = SequenceDistance(best->sequence, find.sequence);
    if (d < bestD ||
        (d == bestD && !SequenceAfter(e.sequence, find.sequence) && SequenceAfter(best->sequence, find.sequence))) {
      best = &e;
    }
  }
  return best;
}

std::optional<std::string> JournalScan::FolderPath(std::uint32_t directory, std::uint32_t sequence,
                                                   std::size_t depth) const {
  if (directory == kRootInode) return std::string();
  if (directory == 0 || depth > kMaxPathDepth) return std::nullopt;
  // A folder of the file-system tree: its place there.
  const InodeMap& map = volume_.tree().inodes;
  const std::uint32_t slot = map.Find(directory);
  if (slot != kNoSlot && map.At(slot).origin == kOriginFileSystem && map.At(slot).parent != kNoSlot &&
      IsDirectoryKind(map.At(slot).kind) && map.At(slot).kind == kKindDirectory) {
    std::string path;
    std::uint32_t at = slot;
    for (std::size_t steps = 0; at != kNoSlot && steps < kMaxPathDepth; ++steps) {
      const FileNode& node = map.At(at);
      if (node.inodeNumber == kRootInode) return path;
      path = "/" + std::string(map.Name(node)) + path;
      at = node.parent;
    }
  }
  // Else a directory entry of the journal that names the folder.
  const JournalEntry* best = nullptr;
  for (const std::uint32_t index : EntriesOf(directory)) {
    const JournalEntry& e = entries_[index];
    if (e.entry.kind != kKindDeletedDirectory || e.entry.parent == 0) continue;
    if (best == nullptr || SequenceDistance(e.sequence, sequence) < SequenceDistance(best->sequence, sequence)) {
      best = &e;
    }
  }
  if (best == nullptr || best->entry.parent == directory) return std::nullopt;
  const auto above = FolderPath(best->entry.parent, best->sequence, depth + 1);
  if (!above) return std::nullopt;
  return *above + "/" + best->entry.name;
}

FileNode JournalScan::NodeOfFind(const InodeFind& find) {
  InodeMap& map = volume_.tree().inodes;
  const ByteReader inode(find.raw);
  FileNode node;
  node.inodeNumber = find.number;
  node.kind = kKindDeletedFile;
  node.changeTime = find.changeTime;
  node.origin = kOriginJournal;
  node.size = find.size;
  node.placed = 1;
  const std::uint32_t bs = volume_.fileSystem().blockSize();
  const std::uint32_t flags = inode.Le32(kInodeFlags);
  std::array<std::uint32_t, 15> pointers{};
  for (std::uint32_t i = 0; i < kBlockPointers; ++i) pointers[i] = inode.Le32(kInodeBlock + 4 * i);
  const auto held = DataHeldInInode(find.raw);
  const std::uint64_t needed = CeilDiv(find.size, bs);
  TreeReadBudget budget{SaturatingAdd<std::uint64_t>(needed, 5), &scanTreeBudget_};
  auto reader = [&](std::uint64_t block, std::span<std::uint8_t> out) { return TreeBlock(block, find.sequence, out); };
  bool cut = false;
  if (held) {
    map.SetHeldBytes(node, held->bytes);
  } else if (flags & kExtentsFlag) {
    const CopyMap copyMap = ExtentMapOfCopy(inode.Slice(kInodeBlock, kInodeBlockBytes), bs, reader, budget);
    map.SetExtents(node, copyMap.extents);
    cut = copyMap.cutShort;
    node.incomplete = copyMap.damaged || copyMap.cutShort;
  } else if (pointers[kDirectBlockPointers] == 0 && pointers[kDirectBlockPointers + 1] == 0 &&
             pointers[kDirectBlockPointers + 2] == 0) {
    map.SetBlockPointers(node, pointers);
  } else {
    // The indirect chains are read now, from the journal's copies where
    // they are old enough: the node keeps the map as extents.
    const CopyMap copyMap = BlockMapOfCopy(pointers, bs, needed, reader, budget);
    map.SetExtents(node, copyMap.extents);
    cut = copyMap.cutShort;
    node.incomplete = copyMap.damaged || copyMap.cutShort;
  }
  if (cut) ++summary_.cutShort;
  return node;
}

// The data blocks of a node's map as extents in file order.
std::vector<Extent> MapAsExtents(const InodeMap& map, const FileNode& node) {
  if (node.usesExtents || node.heldInNode) {
    const auto extents = map.Extents(node);
    return {extents.begin(), extents.end()};
  }
  std::vector<Extent> out;
  const auto pointers = map.BlockPointers(node);
  for (std::uint32_t i = 0; i < kDirectBlockPointers; ++i) {
    if (pointers[i] == 0) continue;
    Extent e;
    e.start = pointers[i];
    e.logicalBlock = i;
    e.length = 1;
    out.push_back(e);
  }
  return out;
}

// The physical block at `logical`, 0 in a hole.
std::uint64_t PhysicalAt(const std::vector<Extent>& extents, std::uint64_t logical) {
  for (const Extent& e : extents) {
    if (logical >= e.logicalBlock && logical - e.logicalBlock < e.length) {
      return e.unwritten ? 0 : e.start + (logical - e.logicalBlock);
    }
  }
  return 0;
}

bool JournalScan::MapBegins(const FileNode& newer, const FileNode& older) const {
  const InodeMap& map = volume_.tree().inodes;
  if (older.size >= newer.size || older.incomplete || newer.incomplete) return false;
  if (older.heldInNode || newer.heldInNode) {
    if (!older.heldInNode || !newer.heldInNode) return false;
    const auto a = map.HeldBytes(older);
    const auto b = map.HeldBytes(newer);
    return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  const std::uint32_t bs = volume_.fileSystem().blockSize();
  const std::uint64_t blocks = CeilDiv(older.size, bs);
  const std::vector<Extent> a = MapAsExtents(map, older);
  const std::vector<Extent> b = MapAsExtents(map, newer);
  // Both ways within the older state's blocks: the same block wherever
  // either has one. Maps of copies are short, so the walk stays cheap.
  for (const auto* side : {&a, &b}) {
    for (const Extent& e : *side) {
      for (std::uint64_t k = 0; k < e.length && e.logicalBlock + k < blocks; ++k) {
        if (PhysicalAt(a, e.logicalBlock + k) != PhysicalAt(b, e.logicalBlock + k)) return false;
      }
    }
  }
  return true;
}

bool JournalScan::MapAccountsForBlocks(const FileNode& node, const InodeFind& find) const {
  if (node.heldInNode || find.allocatedBlocks == 0) return true;
  const std::uint32_t bs = volume_.fileSystem().blockSize();
  std::uint64_t mapped = 0;
  for (const Extent& e : MapAsExtents(volume_.tree().inodes, node)) mapped += e.length;
  if (mapped > find.allocatedBlocks) return false;
  // Tree or indirect blocks: with one extent (or pointer) per data block
  // at worst, a block of them per bs / 12 (or bs / 4) data blocks and the
  // levels above; one more for an extended-attribute block.
  const std::uint64_t blocks = CeilDiv(find.size, bs);
  const std::uint64_t perTreeBlock = node.usesExtents ? bs / 12 - 1 : bs / 4;
  const std::uint64_t metadata = 2 * CeilDiv(blocks, perTreeBlock) + 4;
  return find.allocatedBlocks - mapped <= metadata;
}

void JournalScan::DropPrefixStates(std::vector<MadeFind>& made) {
  // The finds of one file (number and generation) from newest to oldest:
  // a state that the next newer kept state begins with is no file of its
  // own.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<MadeFind*>> byFile;
  for (MadeFind& m : made) byFile[{m.find->number, m.find->generation}].push_back(&m);
  for (auto& [file, states] : byFile) {
    std::sort(states.begin(), states.end(),
              [](const MadeFind* x, const MadeFind* y) { return SequenceAfter(x->find->sequence, y->find->sequence); });
    const MadeFind* kept = nullptr;
    for (MadeFind* state : states) {
      if (kept != nullptr && MapBegins(kept->node, state->node)) {
        state->dropped = true;
        ++summary_.prefixesDropped;
        continue;
      }
      kept = state;
    }
  }
}

void JournalScan::MakeNodes(std::uint32_t rootSlot) {
  InodeMap& map = volume_.tree().inodes;
  std::vector<MadeFind> made;
  std::uint32_t n = 0;
  for (const auto& item : finds_) {
    const InodeFind& find = item.second;
    const std::uint32_t position = n++;
    // A file that still exists at this size is no find.
    const FileNode* now = map.FindNode(find.number);
    if (now != nullptr && !find.raw.empty() && (now->kind == kKindFile || now->kind == kKindDirectory) &&
        now->size == find.size) {
      continue;
    }
    MadeFind m;
    m.find = &find;
    m.node = NodeOfFind(find);
    m.entry = NameFor(find);
    m.position = position;
    made.push_back(std::move(m));
  }
  DropPrefixStates(made);
  // Names are unique among the root's children, so each find can be
  // reached by its name; the newest state of a file takes the plain name.
  std::vector<MadeFind*> byAge;
  for (MadeFind& m : made)
    if (!m.dropped) byAge.push_back(&m);
  std::stable_sort(byAge.begin(), byAge.end(),
                   [](const MadeFind* x, const MadeFind* y) { return SequenceAfter(x->find->sequence, y->find->sequence); });
  std::set<std::string> taken;
  for (MadeFind* m : byAge) {
    std::string name;
    std::string raw;
    if (m->entry != nullptr) {
      name = m->entry->entry.name;
      raw = m->entry->entry.rawName;
    } else {
      char text[32];
      std::snprintf(text, sizeof text, "%" PRIu32 ".inode", m->position);
      name = raw = text;
    }
    if (!taken.insert(name).second) {
      for (unsigned k = 2;; ++k) {
        const std::string numbered = NumberedName(name, k);
        if (taken.insert(numbered).second) {
          name = numbered;
          break;
        }
      }
    }
    map.SetName(m->node, name, raw);
  }
  std::map<std::uint32_t, std::uint32_t> newestSequence;  // inode -> sequence of its newest find
  for (MadeFind& m : made) {
    if (m.dropped) continue;
    const InodeFind& find = *m.find;
    const std::uint32_t slot = map.AddDetached(m.node);
    map.PushBack(rootSlot, slot);
    ++summary_.finds;
    summary_.findFacts[slot] = {find.sequence, find.generation, find.creationTime, find.slotLiveNow,
                                find.allocatedBlocks, !MapAccountsForBlocks(m.node, find)};
    const auto newest = newestSequence.find(find.number);
    if (!find.slotLiveNow && (newest == newestSequence.end() || SequenceAfter(find.sequence, newest->second))) {
      newestSequence[find.number] = find.sequence;
      summary_.newestFindOf[find.number] = slot;
    }
    if (m.entry != nullptr) {
      if (const auto folder = FolderPath(m.entry->entry.parent, m.entry->sequence, 0)) {
        summary_.originalPaths[slot] = *folder + "/" + m.entry->entry.name;
      }
    }
  }
}

bool JournalScan::OpenJournal(const FileNode& journal) {
  if (!MapJournal(journal)) return false;
  std::vector<std::uint8_t> block(volume_.fileSystem().blockSize(), 0);
  // The superblock must be one, of the volume's block size; anything else
  // (a zeroed or foreign block) is no journal to read.
  if (!ReadJournalBlock(0, block)) {
    summary_.superblockUnreadable = true;
    return false;
  }
  return DecodeJournalSuperblock(block, sb_) && sb_.blockSize == volume_.fileSystem().blockSize();
}

std::vector<JournalCopy> JournalScan::Copies(JournalLogTotals* totals) {
  const std::uint32_t logBlocks = static_cast<std::uint32_t>(std::min<std::uint64_t>(map_.size(), UINT32_MAX));
  ProgressSink* sink = volume_.progressSink();
  return JournalCopies(
      sb_, logBlocks, [this](std::uint32_t p, std::span<std::uint8_t> out) { return ReadJournalBlock(p, out); }, totals,
      [this, sink](std::uint64_t walked) {
        ProgressAt(walked);
        return sink != nullptr && sink->StopRequested();
      });
}

void JournalScan::ProgressAt(std::uint64_t position) { volume_.operation().SetPosition(position); }

bool JournalScan::Run() {
  InodeMap& map = volume_.tree().inodes;
  volume_.operation().Begin(1, 1);
  if (!HasJournalNode(volume_)) return false;
  const FileNode* journal = map.FindNode(volume_.fileSystem().journalInode());
  summary_.journalFound = true;
  const std::uint32_t rootSlot = MakeRoot();
  if (std::find(volume_.tree().roots.begin(), volume_.tree().roots.end(), rootSlot) == volume_.tree().roots.end()) {
    volume_.tree().roots.push_back(rootSlot);
  }
  const std::uint32_t bs = volume_.fileSystem().blockSize();
  if (!OpenJournal(*journal)) {
    if (summary_.superblockUnreadable) summary_.unreadableBlocks = 1;
    return true;
  }
  summary_.journalValid = true;
  IndexInodeTables();
  const std::uint32_t logBlocks = static_cast<std::uint32_t>(std::min<std::uint64_t>(map_.size(), UINT32_MAX));
  scanTreeBudget_ = static_cast<std::uint64_t>(logBlocks) * 4;
  volume_.operation().Begin(logBlocks, 1);
  ProgressSink* sink = volume_.progressSink();
  const auto copies = Copies(&summary_.log);
  summary_.unreadableBlocks += summary_.log.unreadableBlocks;
  std::vector<std::uint8_t> block(bs, 0);
  if (sink != nullptr && sink->StopRequested()) summary_.stopped = true;
  for (const JournalCopy& copy : copies) copiesOf_[copy.fsBlock].push_back({copy.sequence, copy.position, copy.flags});
  std::vector<std::uint8_t> current(bs, 0);
  for (const JournalCopy& copy : copies) {
    if (sink != nullptr && sink->StopRequested()) {
      summary_.stopped = true;
      break;
    }
    std::fill(block.begin(), block.end(), 0);
    if (!ReadJournalBlock(copy.position, block)) {
      ++summary_.unreadableBlocks;
      continue;
    }
    JournalTag tag;
    tag.flags = copy.flags;
    UnescapeCopy(tag, block);
    ProcessCopy(copy, block, current);
  }
  for (std::uint32_t i = 0; i < entries_.size(); ++i) entriesOf_[entries_[i].entry.inodeNumber].push_back(i);
  MakeNodes(rootSlot);
  entriesOf_.clear();
  summary_.entries = std::move(entries_);
  ProgressAt(logBlocks);
  return true;
}

}  // namespace

bool HasJournalNode(const ExtVolume& volume) {
  return volume.fileSystem().journalInode() != 0 &&
         volume.tree().inodes.FindNode(volume.fileSystem().journalInode()) != nullptr;
}

bool ScanJournal(ExtVolume& volume, JournalScanSummary* summary, const JournalScanOptions& options) {
  JournalScanSummary local;
  JournalScanSummary& out = summary ? *summary : local;
  out = JournalScanSummary{};
  JournalScan scan(volume, out, options);
  return scan.Run();
}

std::vector<JournalCopy> ReadJournalCopies(ExtVolume& volume, JournalLogTotals* totals) {
  JournalScanSummary unused;
  JournalScan scan(volume, unused);
  if (!HasJournalNode(volume)) return {};
  const FileNode* journal = volume.tree().inodes.FindNode(volume.fileSystem().journalInode());
  if (!scan.OpenJournal(*journal)) return {};
  return scan.Copies(totals);
}

std::string JournalScanEndText(const JournalScanSummary& summary) {
  std::string text = "journal: " + std::to_string(summary.finds) + " files found in " +
                     std::to_string(summary.log.copies) + " logged blocks of " +
                     std::to_string(summary.log.transactions) + " transactions";
  if (summary.cutShort != 0) {
    text += "; " + std::to_string(summary.cutShort) + " copies cut short by the read limits";
  }
  if (summary.unreadableBlocks != 0) {
    text += "; " + std::to_string(summary.unreadableBlocks) + " blocks could not be read";
  }
  return text;
}

}  // namespace ferrox
