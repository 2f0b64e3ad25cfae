#include "scans/scattered_file_scan.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "extfs/ext_volume.h"
#include "extfs/inode_data.h"
#include "scans/reserved_inodes.h"
#include "scans/scan_roots.h"
#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"

namespace ferrox {
namespace {

constexpr std::uint32_t kRootInode = 2;
// "." takes the first 12 bytes of a directory's first block; ".." follows.
constexpr std::size_t kDotDotOffset = 12;

bool IsDotEntry(const ByteReader& block, std::size_t offset, std::string_view name) {
  return block.U8(offset + kDeNameLength) == name.size() && block.Matches(offset + kDirEntryHeader, name);
}

// Puts every node an earlier run attached or linked back to the state the
// tree build left it in: out of every list, unnamed, of no tree.
void UndoEarlierRun(ExtVolume& volume, std::uint32_t rootSlot, LostFileFindings* findings) {
  InodeMap& map = volume.tree().inodes;
  if (rootSlot != kNoSlot) map.DetachChildren(rootSlot);
  const std::size_t count = map.nodeCount();
  for (std::uint32_t slot = 0; slot < count; ++slot) {
    if (slot != rootSlot && map.At(slot).origin == kOriginScattered) map.DetachChildren(slot);
  }
  for (std::uint32_t slot = 0; slot < count; ++slot) {
    FileNode& node = map.At(slot);
    if (node.linkState == 2) node.linkState = 0;
    if (slot == rootSlot || node.origin != kOriginScattered) continue;
    node.origin = kOriginNone;
    node.anchor = kNoAnchor;
    node.linkState = 0;
    node.placed = 0;
    map.SetName(node, "");
    if (findings) {
      const auto kind = findings->scatteredKinds.find(slot);
      if (kind != findings->scatteredKinds.end()) node.kind = kind->second;
    }
  }
  if (findings) findings->scatteredKinds.clear();
}

class ScatteredScan {
 public:
  ScatteredScan(ExtVolume& volume, std::uint32_t rootSlot)
      : volume_(volume), map_(volume.tree().inodes), rootSlot_(rootSlot), reserved_(ReservedInodes::Read(volume)) {}

  // The ".." blocks the climbs could not read.
  std::uint64_t unreadableBlocks() const { return unreadable_; }

  // Phase 1; false when stopped.
  bool AttachOrphanTops() {
    ProgressSink* sink = volume_.progressSink();
    const std::vector<std::uint32_t> slots(map_.keyedSlots().begin(), map_.keyedSlots().end());
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const FileNode& node = map_.At(slots[i]);
      if (IsCandidateDirectory(slots[i]) && node.linkState == 0) Climb(slots[i]);
      if (sink) {
        sink->SetPosition(i);
        if (sink->StopRequested()) return false;
      }
    }
    return true;
  }

  // Loads the subtrees beneath the tops; then the directories passed on a
  // climb that none of them reached become tops of their own. False when
  // stopped.
  bool LoadSubtrees() {
    ProgressSink* sink = volume_.progressSink();
    std::size_t loaded = 0;
    for (int round = 0;; ++round) {
      const std::vector<std::uint32_t> tops = map_.Children(rootSlot_);
      // One step per subtree and one per entry the loading links, which
      // names at most every node that no tree holds yet.
      if (sink && round == 0) sink->Begin(tops.size() + UnplacedNodes(), 1);
      for (std::size_t i = loaded; i < tops.size(); ++i) {
        const FileNode& top = map_.At(tops[i]);
        if (IsDirectoryKind(top.kind)) volume_.LoadDirectory(InodeNumber(top.inodeNumber));
        if (sink) {
          sink->Step();
          if (sink->StopRequested()) return false;
        }
      }
      loaded = tops.size();
      bool more = false;
      for (const std::uint32_t slot : passed_) {
        const FileNode& node = map_.At(slot);
        if (node.linkState == 2 && node.parent == kNoSlot && node.placed == 0) more = Attach(slot) || more;
      }
      if (!more) return true;
    }
  }

  std::uint64_t UnplacedNodes() const {
    std::uint64_t count = 0;
    for (const std::uint32_t slot : map_.keyedSlots()) {
      const FileNode& node = map_.At(slot);
      if (node.parent == kNoSlot && node.placed == 0) ++count;
    }
    return count;
  }

  // Phase 2: in-use files nothing holds.
  bool AttachLooseFiles() {
    ProgressSink* sink = volume_.progressSink();
    const std::vector<std::uint32_t> slots(map_.keyedSlots().begin(), map_.keyedSlots().end());
    for (const std::uint32_t slot : slots) {
      const FileNode& node = map_.At(slot);
      if (node.kind != kKindFile || node.origin == kOriginScattered || node.linkState == 1) continue;
      if (node.parent != kNoSlot || node.placed != 0 || reserved_.Contains(node.inodeNumber)) continue;
      Attach(slot);
      if (sink && sink->StopRequested()) return false;
    }
    return true;
  }

 private:
  bool IsCandidateDirectory(std::uint32_t slot) const {
    const FileNode& node = map_.At(slot);
    return IsDirectoryKind(node.kind) && node.parent == kNoSlot && node.placed == 0 &&
           node.inodeNumber > kRootInode && !reserved_.Contains(node.inodeNumber) && slot != rootSlot_;
  }

  // True when `node` belongs to the tree of the file system.
  static bool InFileSystemTree(const FileNode& node) {
    return node.origin == kOriginFileSystem && (node.placed == 1 || node.inodeNumber == kRootInode);
  }

  void Climb(std::uint32_t start) {
    std::set<std::uint32_t> thisClimb{start};
    std::uint32_t current = start;
    for (;;) {
      const std::uint32_t parentInode = ParentOfDirectory(volume_, map_.At(current), &unreadable_);
      const std::uint32_t parent = parentInode == 0 ? kNoSlot : map_.Find(parentInode);
      if (parent == kNoSlot || parent == current || !IsDirectoryKind(map_.At(parent).kind) ||
          InFileSystemTree(map_.At(parent)) || thisClimb.count(parent) != 0) {
        // The parent is gone, is no folder, holds the subtree's cut-off
        // point, or the climb has come round to itself: `current` tops an
        // orphan subtree.
        Attach(current);
        return;
      }
      FileNode& up = map_.At(parent);
      if (up.linkState != 0 || !IsCandidateDirectory(parent)) return;  // an earlier climb's top or path
      up.linkState = 2;
      passed_.push_back(parent);
      thisClimb.insert(parent);
      current = parent;
    }
  }

  bool Attach(std::uint32_t slot) {
    FileNode& node = map_.At(slot);
    if (node.linkState == 1 || node.inodeNumber <= kRootInode || node.parent != kNoSlot) return false;
    if (!map_.PushBack(rootSlot_, slot)) return false;
    node.linkState = 1;
    node.origin = kOriginScattered;
    node.placed = 1;
    map_.SetName(node, "#" + std::to_string(counter_++));
    return true;
  }

  ExtVolume& volume_;
  InodeMap& map_;
  std::uint32_t rootSlot_;
  ReservedInodes reserved_;
  std::vector<std::uint32_t> passed_;
  int counter_ = 0;
  std::uint64_t unreadable_ = 0;  // ".." blocks that could not be read
};

}  // namespace

std::uint32_t ParentOfDirectory(ExtVolume& volume, BlockNumber block, std::uint64_t* unreadable) {
  const std::uint32_t bytes = volume.blockSize();
  if (block.value() == 0 || bytes < kDotDotOffset + kDirEntryHeader + 2 ||
      block.value() >= volume.fileSystem().blocksCount()) {
    return 0;
  }
  std::vector<std::uint8_t> data(bytes, 0);
  if (!volume.ReadBlocks(block, data.data(), bytes)) {
    if (unreadable) ++*unreadable;
    return 0;
  }
  const ByteReader reader(data);
  if (!IsDotEntry(reader, 0, ".") || !IsDotEntry(reader, kDotDotOffset, "..")) return 0;
  return reader.Le32(kDotDotOffset + kDeInode);
}

std::uint32_t ParentOfDirectory(ExtVolume& volume, const FileNode& node, std::uint64_t* unreadable) {
  if (node.usesExtents) {
    for (const Extent& extent : volume.tree().inodes.Extents(node)) {
      if (extent.logicalBlock == 0 && extent.length != 0 && !extent.unwritten) {
        return ParentOfDirectory(volume, BlockNumber(extent.start), unreadable);
      }
    }
    return 0;
  }
  if (const auto held = DataHeldInNode(volume, node)) {
    return ByteReader(held->bytes).Le32(0);
  }
  return ParentOfDirectory(volume, BlockNumber(volume.tree().inodes.BlockPointers(node)[0]), unreadable);
}

bool ScanScatteredFiles(ExtVolume& volume, LostFileFindings* findings) {
  InodeMap& map = volume.tree().inodes;
  const std::uint32_t rootSlot = map.Find(kScatteredRootKey);
  UndoEarlierRun(volume, rootSlot, findings);
  if (rootSlot != kNoSlot) RemoveRoot(volume, rootSlot);
  volume.tree().dirCount = volume.tree().savedDirCount;
  volume.tree().fileCount = volume.tree().savedFileCount;
  if (rootSlot == kNoSlot) return true;
  {
    FileNode& root = map.At(rootSlot);
    root.placed = 1;
    root.linkState = 1;
  }
  volume.operation().Begin(map.size(), 1);
  // The deleted nodes an orphan folder may name: the linking makes them
  // live ones, which a later run must undo.
  std::map<std::uint32_t, std::uint16_t> deletedKinds;
  for (const std::uint32_t slot : map.keyedSlots()) {
    const FileNode& node = map.At(slot);
    if ((node.kind == kKindDeletedFile || node.kind == kKindDeletedDirectory) && node.parent == kNoSlot) {
      deletedKinds[slot] = node.kind;
    }
  }

  // The subtrees' loading counts its unreadable folder blocks in the file
  // system's count, which this scan then reports as its own.
  const std::uint64_t unreadableBefore = volume.fileSystem().unreadableBlocks;
  volume.fileSystem().unreadableBlocks = 0;
  ScatteredScan scan(volume, rootSlot);
  const bool attached = scan.AttachOrphanTops();
  if (attached && scan.LoadSubtrees()) scan.AttachLooseFiles();
  const std::uint64_t unreadable = scan.unreadableBlocks() + volume.fileSystem().unreadableBlocks;
  volume.fileSystem().unreadableBlocks = unreadableBefore;
  if (findings) findings->scatteredUnreadable = unreadable;
  if (!attached) return true;
  if (findings) {
    for (const auto& [slot, kind] : deletedKinds)
      if (map.At(slot).origin == kOriginScattered) findings->scatteredKinds[slot] = kind;
  }
  volume.tree().roots.push_back(rootSlot);
  return true;
}

}  // namespace ferrox
