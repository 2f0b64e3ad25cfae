// The file tree's look-ups: from a displayed item back to its node, the
// totals below a node, and the inodes the build could not read.
#include "extfs/file_tree.h"

#include <algorithm>

namespace ferrox {

namespace {

constexpr std::uint32_t kJournalRootKey = 3;

// Sizes above these count as damage in the subtree totals.
constexpr std::uint64_t kTopLevelSizeLimit = 10073741824000ull;
constexpr std::uint64_t kNestedSizeLimit = 1073741824000ull;

bool IsFileKind(std::uint16_t kind) { return kind == kKindFile || kind == kKindDeletedFile; }
bool IsFolderKind(std::uint16_t kind) { return kind == kKindDirectory || kind == kKindDeletedDirectory; }

}  // namespace

std::uint32_t FileTree::LostFilesSlot(std::uint32_t inodeNumber, std::string_view name, std::uint32_t shownSlot) const {
  const FileNode* node = inodes.NodeAt(shownSlot);
  if (node == nullptr || node->origin != kOriginLostFiles || node->inodeNumber != inodeNumber ||
      inodes.Name(*node) != name) {
    return kNoSlot;
  }
  // A copy of an earlier run stays allocated but hangs below no shown root.
  std::uint32_t top = shownSlot;
  for (std::size_t guard = 0; inodes.At(top).parent != kNoSlot; ++guard) {
    if (guard > inodes.nodeCount()) return kNoSlot;
    top = inodes.At(top).parent;
  }
  if (inodes.At(top).origin != kOriginLostFiles || std::find(roots.begin(), roots.end(), top) == roots.end()) {
    return kNoSlot;
  }
  return shownSlot;
}

std::uint32_t FileTree::FindNodeSlot(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name,
                                     std::uint32_t shownSlot) const {
  switch (origin) {
    case kOriginFileSystem:
    case kOriginScattered:
    case kOriginDeletedInode:
      return inodes.Find(inodeNumber);
    case kOriginLostFiles:
      return LostFilesSlot(inodeNumber, name, shownSlot);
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

const FileNode* FileTree::FindNode(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name,
                                   std::uint32_t shownSlot) const {
  return inodes.NodeAt(FindNodeSlot(origin, inodeNumber, name, shownSlot));
}

SubtreeStats FileTree::SubtreeTotals(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name,
                                     std::uint32_t shownSlot) const {
  SubtreeStats stats;
  const std::uint32_t start = FindNodeSlot(origin, inodeNumber, name, shownSlot);
  const bool everyLevel = origin == kOriginLostFiles;
  const FileNode* node = inodes.NodeAt(start);
  if (node == nullptr) return stats;
  stats.incomplete = node->incomplete;
  if (IsFileKind(node->kind)) {
    stats.bytes = node->size;
    return stats;
  }
  if (!IsFolderKind(node->kind)) return stats;
  // The first level counts deleted files and folders too; below it only
  // live ones count (every one in the lost-file branch), against a
  // tighter size limit.
  struct Pending {
    std::uint32_t slot;
    bool top;
  };
  std::vector<Pending> pending{{start, true}};
  while (!pending.empty()) {
    const Pending dir = pending.back();
    pending.pop_back();
    for (std::uint32_t s = inodes.At(dir.slot).firstChild; s != kNoSlot; s = inodes.At(s).nextSibling) {
      const FileNode& child = inodes.At(s);
      stats.incomplete += child.incomplete;
      const bool all = dir.top || everyLevel;
      const bool file = all ? IsFileKind(child.kind) : child.kind == kKindFile;
      const bool folder = all ? IsFolderKind(child.kind) : child.kind == kKindDirectory;
      if (file) {
        if (child.size <= (dir.top ? kTopLevelSizeLimit : kNestedSizeLimit)) {
          stats.bytes += child.size;
          ++stats.files;
        }
      } else if (folder) {
        ++stats.dirs;
        pending.push_back({s, false});
      }
    }
  }
  return stats;
}

void FileTree::NoteUnreadableInodes(std::uint64_t first, std::uint64_t count) {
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

bool FileTree::InodeUnreadable(std::uint32_t number) const {
  auto after = std::upper_bound(unreadableInodes_.begin(), unreadableInodes_.end(), number,
                                [](std::uint64_t n, const auto& range) { return n < range.first; });
  if (after == unreadableInodes_.begin()) return false;
  --after;
  return number < after->first + after->second;
}

std::uint32_t FileTree::TakeDamagedMap(const FileNode& node) {
  if (!node.incomplete) return 0;
  const auto found = damagedMaps_.find(node.inodeNumber);
  if (found == damagedMaps_.end()) return 0;
  const std::uint32_t blocks = found->second;
  damagedMaps_.erase(found);
  return blocks;
}

void FileTree::ClearDamage() {
  unreadableInodes_.clear();
  damagedMaps_.clear();
}

}  // namespace ferrox
