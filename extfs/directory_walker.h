#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extfs/data_runs.h"
#include "extfs/dir_entry.h"
#include "extfs/ext_volume.h"
#include "extfs/inode_data.h"
#include "extfs/node_runs.h"
#include "extfs/prepared_directories.h"
#include "extfs/prepared_entries.h"

namespace ferrox {

// Below this many open directories a walk reads runs of 100 blocks; deeper
// ones read block by block so that a deep tree holds little memory.
inline constexpr std::size_t kDeepWalk = 32;
// How many entries ahead the walk fetches the node an entry names.
inline constexpr std::size_t kLinkAhead = 8;

// What one of several walks linking disjoint subtrees side by side keeps to
// itself instead of writing to the tree: where in the name arena its names
// go (a stretch set aside for them: `names` at offset `base`), and its
// counts.
struct LinkShard {
  char* names = nullptr;
  std::uint32_t base = 0;
  std::uint64_t linkedEntries = 0;
  std::uint32_t files = 0;
  std::uint32_t dirs = 0;
  std::uint64_t fileBytes = 0;
  std::uint64_t unreadableBlocks = 0;
  std::uint64_t cycleEntries = 0;
  // Entries linked by all shards, added to as each run of entries is done
  // (read by the thread that reports progress).
  std::atomic<std::uint64_t>* linked = nullptr;
  std::uint64_t published = 0;

  void Publish() {
    if (linked != nullptr) linked->fetch_add(linkedEntries - published, std::memory_order_relaxed);
    published = linkedEntries;
  }
};

// Walks directories depth first without recursion: one frame per open
// directory holds where its entries continue, so a subdirectory is loaded
// as soon as its entry is met, exactly as a recursive walk would. A folder
// found among `prepared` is not read again: its entries were prepared by
// the same rules, so the walk links the same tree either way.
class DirectoryWalker {
 public:
  // `linkSecondNames`: the file-system tree's own walk, where a file met
  // under a second name (a hard link) is listed there too.
  // With `shard`, the walk links a subtree beside other walks: its names
  // and counts go to the shard, and it reports no progress (it still
  // obeys a stop).
  explicit DirectoryWalker(ExtVolume& volume, bool linkSecondNames = false,
                           const PreparedDirectories* prepared = nullptr, LinkShard* shard = nullptr)
      : volume_(volume),
        fs_(volume.open_.fileSystem),
        tree_(volume.open_.tree),
        linkSecondNames_(linkSecondNames),
        prepared_(prepared),
        shard_(shard) {
    budget_ = WalkBlockBudget(fs_);
  }

  // Folders (slots, ascending) whose entries this walk links but does not
  // descend into; the ones met are noted in `met`, in the order met.
  void DeferFolders(std::span<const std::uint32_t> folders, std::vector<std::uint32_t>* met) {
    deferFolders_ = folders;
    deferred_ = met;
  }

  // Entries linked so far.
  std::uint64_t linked() const { return linked_; }

  // The most directory blocks one walk reads: directory blocks are never
  // shared, so no walk reads more of them than the device holds; damaged
  // maps that repeat blocks end here.
  static std::uint64_t WalkBlockBudget(const ExtFileSystem& fs) {
    return (fs.blockSize() ? fs.BackingBytes() / fs.blockSize() : 0) + 16;
  }

  // Walks directory `slot` (and everything below it). False when stopped.
  bool Walk(std::uint32_t slot) {
    Push(slot);
    return Run();
  }

  // Parses `data` as the blocks of directory `slot`, then walks the
  // subdirectories it names. False when stopped.
  bool WalkData(std::uint32_t slot, std::span<const std::uint8_t> data) {
    Frame frame;
    frame.slot = slot;
    frame.fixed = true;
    PrepareEntries(fs_, tree_, slot, data, fs_.blockSize(), frame.own);
    CountCycles(frame.own.selfEntries);
    stack_.push_back(std::move(frame));
    return Run();
  }

 private:
  struct Frame {
    std::uint32_t slot = kNoSlot;
    bool fixed = false;  // all entries in hand, nothing more to read
    bool extents = false;
    std::optional<DataRunCursor> runs;
    std::uint64_t mapFailures = 0;  // unreadable indirect blocks already counted
    std::vector<std::uint8_t> data;
    PreparedEntryList own;  // entries of the data read last
    // A prepared folder's entries and names, linked instead of own.
    const PreparedDirectories::Directory* ready = nullptr;
    std::size_t next = 0;  // the next entry to link
  };

  // The entries of `frame` and the names they count into. Own names are
  // looked up each time: a short string's bytes move with its frame.
  std::span<const PreparedEntry> Entries(const Frame& frame) const {
    return frame.ready ? prepared_->Entries(*frame.ready) : std::span<const PreparedEntry>(frame.own.entries);
  }
  const char* Names(const Frame& frame) const {
    return frame.ready ? prepared_->Names(*frame.ready) : frame.own.names.data();
  }

  enum class Outcome { kNext, kDescend, kStop };

  void Push(std::uint32_t slot) {
    Frame frame;
    frame.slot = slot;
    const FileNode& node = tree_.inodes.At(slot);
    // A small folder on a file system with inline data keeps its entries in
    // the inode (i_block, then the "system.data" attribute); its i_block
    // holds no block pointers.
    if (const auto held = DataHeldInNode(volume_, node)) {
      frame.fixed = true;
      if (held->bytes.size() > kInlineDirParentBytes) {
        const auto bytes = std::span<const std::uint8_t>(held->bytes).subspan(kInlineDirParentBytes);
        PrepareEntries(fs_, tree_, slot, bytes, fs_.blockSize(), frame.own);
        CountCycles(frame.own.selfEntries);
      }
      stack_.push_back(std::move(frame));
      return;
    }
    if (const PreparedDirectories::Directory* ready = prepared_ ? prepared_->Find(slot) : nullptr;
        ready != nullptr && ready->blocksRead <= budget_) {
      budget_ -= ready->blocksRead;
      frame.fixed = true;
      frame.ready = ready;
      stack_.push_back(std::move(frame));
      if (ready->unreadableBlocks != 0) Unreadable(stack_.back(), ready->unreadableBlocks);
      CountCycles(ready->selfEntries);
      return;
    }
    frame.extents = node.usesExtents != 0;
    frame.runs.emplace(NodeDataRuns(fs_, tree_.inodes, node));
    stack_.push_back(std::move(frame));
  }

  // Reads and prepares the next run of the directory's data; false at its
  // end.
  bool NextRun(Frame& frame) {
    if (frame.fixed || budget_ == 0) return false;
    const std::uint32_t bs = fs_.blockSize();
    // Extent data moves in runs, block-mapped data block by block.
    const std::uint32_t limit = frame.extents && stack_.size() < kDeepWalk ? kDirectoryRunBlocks : 1;
    DataRun run;
    bool more = frame.runs->Next(&run, limit);
    // Preallocated extents hold no entries.
    while (more && run.unwritten) more = frame.runs->Next(&run, limit);
    // An indirect block that cannot be read loses the entries of every
    // block it maps.
    if (frame.runs->unreadableMapBlocks() != frame.mapFailures) {
      Unreadable(frame, frame.runs->unreadableMapBlocks() - frame.mapFailures);
      frame.mapFailures = frame.runs->unreadableMapBlocks();
    }
    if (!more) return false;
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(run.length, budget_));
    budget_ -= count;
    frame.data.assign(static_cast<std::size_t>(count) * bs, 0);
    // A block that cannot be read is zeros (no entries) and counted, and its
    // directory marked incomplete.
    const std::uint64_t failed = ReadRunSalvaging(fs_, BlockNumber(run.physical), frame.data);
    if (failed != 0) Unreadable(frame, failed);
    frame.own.Clear();
    PrepareEntries(fs_, tree_, frame.slot, frame.data, bs, frame.own);
    CountCycles(frame.own.selfEntries);
    frame.next = 0;
    return true;
  }

  void Unreadable(Frame& frame, std::uint64_t blocks) {
    (shard_ ? shard_->unreadableBlocks : fs_.unreadableBlocks) += blocks;
    tree_.inodes.At(frame.slot).incomplete = 1;
  }

  // Entries that name their own folder or one above it are cut (a walk
  // along them would never end) and counted, so the tree says so.
  void CountCycles(std::uint64_t entries) {
    if (entries != 0) (shard_ ? shard_->cycleEntries : tree_.cycleEntries) += entries;
  }

  // True when folder `slot` is `dirSlot` or lies above it in the tree.
  bool AboveOrSame(std::uint32_t slot, std::uint32_t dirSlot) const {
    for (std::uint32_t at = dirSlot; at != kNoSlot; at = tree_.inodes.At(at).parent) {
      if (at == slot) return true;
    }
    return false;
  }

  bool Run() {
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      const std::span<const PreparedEntry> entries = Entries(frame);
      if (frame.next >= entries.size()) {
        if (!NextRun(frame)) stack_.pop_back();
        continue;
      }
      // The nodes the next entries name lie anywhere in the map: fetching
      // them ahead hides most of the wait for memory.
      if (frame.next + kLinkAhead < entries.size()) {
        const std::uint32_t ahead = entries[frame.next + kLinkAhead].slot;
        if (ahead != kNoSlot) __builtin_prefetch(tree_.inodes.NodeAt(ahead), 1);
      }
      const PreparedEntry entry = entries[frame.next++];
      std::uint32_t child = kNoSlot;
      const Outcome outcome = LinkEntry(frame.slot, entry, Names(frame) + entry.nameOffset, &child);
      // A shard tells how far it is once per run of entries.
      if (shard_ && (frame.next == entries.size() || outcome == Outcome::kStop)) shard_->Publish();
      if (outcome == Outcome::kStop) return false;
      if (outcome == Outcome::kDescend) Push(child);
    }
    return true;
  }

  Outcome LinkEntry(std::uint32_t dirSlot, const PreparedEntry& entry, const char* name, std::uint32_t* child) {
    InodeMap& map = tree_.inodes;
    if (entry.slot == kNoSlot) {
      map.At(dirSlot).incomplete = 1;
      return Outcome::kNext;
    }
    std::uint32_t slot = entry.slot;
    const bool isFile = entry.isFile != 0;
    if (map.At(slot).placed == 1 || map.At(slot).parent != kNoSlot) {
      // A file already linked under another name of the tree is a hard
      // link: its second name gets a node of its own sharing the file's
      // data, so that every path is listed and exported. Folders are never
      // linked twice (that is how loops are kept out of the tree).
      if (AboveOrSame(slot, dirSlot)) {
        CountCycles(1);
        return Outcome::kNext;
      }
      const FileNode& first = map.At(slot);
      if (!linkSecondNames_ || !isFile || first.linkState != 1 ||
          (first.kind != kKindFile && first.kind != kKindDeletedFile)) {
        return Outcome::kNext;
      }
      FileNode copy = first;
      copy.parent = kNoSlot;
      copy.nextSibling = kNoSlot;
      copy.firstChild = kNoSlot;
      copy.lastChild = kNoSlot;
      slot = map.AddDetached(copy);
    }
    FileNode& node = map.At(slot);
    // Shards are only planned where no node has a damaged map to count.
    if (!shard_) volume_.CountDamagedMap(node);
    const FileNode& dir = map.At(dirSlot);
    node.anchor = dir.anchor;
    node.origin = dir.origin;
    node.placed = dir.placed;
    node.linkState = 1;
    const std::string_view rawText(name, entry.nameLength);
    if (shard_) {
      // Only UTF-8 names are linked in shards: they are stored as they are.
      node.rawName = NameRef{shard_->base, entry.nameLength};
      node.name = node.rawName;
      std::copy(rawText.begin(), rawText.end(), shard_->names);
      shard_->names += rawText.size();
      shard_->base += entry.nameLength;
      ++shard_->linkedEntries;
    } else if (volume_.utf8Names()) {
      map.SetName(node, rawText);
    } else {
      map.SetName(node, volume_.ShownName(rawText), rawText);
    }
    ++linked_;
    if (isFile) {
      if (shard_) {
        shard_->files += 1;
        shard_->fileBytes += node.size;
      } else {
        tree_.fileCount += 1;
        tree_.totalFileBytes += node.size;
      }
      node.kind = kKindFile;
      map.PushFront(dirSlot, slot);
      return Step() ? Outcome::kStop : Outcome::kNext;
    }
    (shard_ ? shard_->dirs : tree_.dirCount) += 1;
    node.kind = kKindDirectory;
    map.PushBack(dirSlot, slot);
    if (Step()) return Outcome::kStop;
    if (deferred_ && std::binary_search(deferFolders_.begin(), deferFolders_.end(), slot)) {
      deferred_->push_back(slot);
      return Outcome::kNext;
    }
    *child = slot;
    return Outcome::kDescend;
  }

  // One progress step; true when a stop is asked for. A shard only looks
  // at the stop flag: the progress is reported on the building thread.
  bool Step() { return shard_ ? volume_.operation_.StopRequested() : volume_.operation_.Step(); }

  ExtVolume& volume_;
  ExtFileSystem& fs_;
  FileTree& tree_;
  bool linkSecondNames_ = false;
  const PreparedDirectories* prepared_ = nullptr;
  LinkShard* shard_ = nullptr;
  std::span<const std::uint32_t> deferFolders_;
  std::vector<std::uint32_t>* deferred_ = nullptr;
  std::uint64_t linked_ = 0;
  std::vector<Frame> stack_;
  std::uint64_t budget_ = 0;
};


}  // namespace ferrox
