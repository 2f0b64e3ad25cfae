#include "scans/deleted_inode_scan.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "extfs/ext_volume.h"
#include "extfs/inode_data.h"
#include "scans/block_usage.h"
#include "scans/orphan_lists.h"
#include "scans/reserved_inodes.h"
#include "scans/scan_roots.h"
#include "scans/slack_names.h"
#include "scans/stale_index.h"
#include "storage/byte_reader.h"

namespace ferrox {
namespace {

// Deleted folders nest no deeper than this when their path is rebuilt
// from slack names (a loop of names ends here too).
constexpr int kMaxFolderDepth = 64;

// Where folder `inode` lies: the names of the folders from the root of its
// tree down to it (none for the file-system root; the root's own name
// first for the tree of another root), or, for a deleted folder that slack
// names, its parent's names and that name.
class FolderPaths {
 public:
  FolderPaths(const ExtVolume& volume, const std::map<std::uint32_t, DeletedFolderName>& deletedFolders)
      : volume_(volume), deletedFolders_(deletedFolders) {}

  bool NamesOf(std::uint32_t inode, std::vector<std::string>* names, int depth = 0) const {
    if (depth > kMaxFolderDepth) return false;
    const InodeMap& map = volume_.tree().inodes;
    const std::uint32_t slot = map.Find(inode);
    const std::uint32_t rootSlot = volume_.tree().roots.empty() ? kNoSlot : volume_.tree().roots.front();
    if (slot != kNoSlot && slot == rootSlot) {
      names->clear();
      return true;
    }
    if (slot != kNoSlot && IsDirectoryKind(map.At(slot).kind) && map.At(slot).parent != kNoSlot) {
      std::vector<std::string> upward;
      std::uint32_t at = slot;
      // A tree is no deeper than the map is large.
      for (std::size_t guard = 0; at != kNoSlot && at != rootSlot && guard <= map.nodeCount(); ++guard) {
        upward.emplace_back(map.Name(map.At(at)));
        at = map.At(at).parent;
      }
      if (at != rootSlot && at != kNoSlot) return false;
      names->assign(upward.rbegin(), upward.rend());
      return true;
    }
    const auto named = deletedFolders_.find(inode);
    if (named == deletedFolders_.end() || named->second.parentInode == inode) return false;
    if (!NamesOf(named->second.parentInode, names, depth + 1)) return false;
    names->push_back(named->second.name);
    return true;
  }

 private:
  const ExtVolume& volume_;
  const std::map<std::uint32_t, DeletedFolderName>& deletedFolders_;
};

// The slack entry that best names inode `inode` of kind `kind`: one of
// that kind first, then any.
const DirEntryRecord* BestEntry(const std::multimap<std::uint32_t, DirEntryRecord>& entries, std::uint32_t inode,
                                std::uint16_t kind) {
  const auto range = entries.equal_range(inode);
  const DirEntryRecord* any = nullptr;
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.parent == inode) continue;
    if (it->second.kind == kind) return &it->second;
    if (!any) any = &it->second;
  }
  return any;
}

// Whether inode `inode` is an orphan that the file system never freed, and
// which list says so: it has no link left (a file in the middle of a
// truncate is listed too, and stays a live file), and a list names it, or
// none does but it also has no deletion time and a regular file's mode (a
// file open at its delete on a file system that keeps no orphan list).
OrphanList OrphanKindOf(ExtVolume& volume, std::uint32_t inode, const OrphanLists& lists) {
  const auto raw = ReadRawInode(volume.fileSystem(), inode);
  if (!raw || raw->empty()) return OrphanList::None;
  const ByteReader record(*raw);
  if (record.Le16(kInodeLinks) != 0) return OrphanList::None;
  const OrphanList listed = lists.ListOf(inode);
  if (listed != OrphanList::None) return listed;
  if (record.Le32(kInodeDeletionTime) == 0 && (record.Le16(kInodeMode) & kModeTypeMask) == kModeRegular) {
    return OrphanList::Unlisted;
  }
  return OrphanList::None;
}

// A node the scan lists: a deleted file no other list holds, or a live
// file that nothing reaches whose inode is an orphan (the last of the
// chain, whose i_dtime ends the chain with 0, an entry of the orphan file,
// an unlisted one). Such an orphan becomes a deleted file here: its last
// name is gone, and only an open descriptor kept it.
bool ClaimsNode(ExtVolume& volume, FileNode& node, const OrphanLists& lists, const ReservedInodes& reserved) {
  if (node.parent != kNoSlot) return false;
  if (node.kind == kKindDeletedFile) return true;
  if (node.kind != kKindFile || node.placed != 0 || reserved.Contains(node.inodeNumber)) return false;
  if (OrphanKindOf(volume, node.inodeNumber, lists) == OrphanList::None) return false;
  node.kind = kKindDeletedFile;
  return true;
}

void GatherFacts(ExtVolume& volume, std::uint32_t rootSlot, const OrphanLists& lists, LostFileFindings& findings) {
  findings.deletedFinds.clear();
  findings.deletedFolders.clear();
  const ReservedInodes reserved = ReservedInodes::Read(volume);
  findings.deletedUnreadable = 0;
  const auto entries = GatherSlackEntries(volume, reserved, volume.progressSink(), &findings.deletedUnreadable);
  InodeMap& map = volume.tree().inodes;
  // Deleted folders that slack names and no tree holds.
  for (const auto& [inode, entry] : entries) {
    if (entry.kind != kKindDeletedDirectory || findings.deletedFolders.count(inode) != 0) continue;
    const FileNode* node = map.FindNode(inode);
    // A folder still in use is no deleted one, wherever it hangs.
    if (node && (node->kind != kKindDeletedDirectory || node->parent != kNoSlot || node->placed != 0)) continue;
    const DirEntryRecord* best = BestEntry(entries, inode, kKindDeletedDirectory);
    if (best) findings.deletedFolders[inode] = DeletedFolderName{best->name, best->rawName, best->parent, {}, false};
  }
  const FolderPaths paths(volume, findings.deletedFolders);
  for (auto& [inode, folder] : findings.deletedFolders) folder.pathKnown = paths.NamesOf(inode, &folder.pathNames);
  BlockUsage usage(volume);
  for (const std::uint32_t slot : map.Children(rootSlot)) {
    FileNode& node = map.At(slot);
    DeletedFindFacts facts;
    facts.orphan = OrphanKindOf(volume, node.inodeNumber, lists);
    // An orphan's map is the one its inode holds now, blocks and all; taken
    // before a map from elsewhere may fill an empty one below.
    const OwnedBlocks owned = facts.orphan != OrphanList::None ? OwnedBlocks::MappedBy(volume, node) : OwnedBlocks();
    // A kernel delete of a file with index blocks leaves its tree behind.
    if (node.usesExtents && map.Extents(node).empty()) {
      const auto raw = ReadRawInode(volume.fileSystem(), node.inodeNumber);
      const auto stale = raw ? StaleIndexExtents(volume, *raw) : std::nullopt;
      if (stale && !stale->extents.empty()) {
        map.SetExtents(node, stale->extents);
        node.size = stale->sizeEstimate;
        findings.recoveredMaps.insert(node.inodeNumber);
      }
    }
    // Else the journal's newest copy of the inode may still hold its map.
    const auto journal = findings.journalFinds.find(node.inodeNumber);
    if (journal != findings.journalFinds.end() && NodeHoldsNoData(volume, node)) {
      const FileNode* copy = map.NodeAt(journal->second);
      if (copy && copy->origin == kOriginJournal && copy->inodeNumber == node.inodeNumber &&
          !NodeHoldsNoData(volume, *copy)) {
        node.usesExtents = copy->usesExtents;
        if (copy->usesExtents) {
          const std::vector<Extent> extents(map.Extents(*copy).begin(), map.Extents(*copy).end());
          map.SetExtents(node, extents);
        } else {
          map.SetBlockPointers(node, map.BlockPointers(*copy));
        }
        node.size = copy->size;
        findings.journalMaps.insert(node.inodeNumber);
      }
    }
    facts.sizeEstimated = findings.recoveredMaps.count(node.inodeNumber) != 0;
    facts.fromJournal = findings.journalMaps.count(node.inodeNumber) != 0;
    if (const DirEntryRecord* entry = BestEntry(entries, node.inodeNumber, kKindDeletedFile)) {
      facts.originalName = entry->name;
      facts.originalRawName = entry->rawName;
      facts.originalFolderInode = entry->parent;
      facts.folderKnown = paths.NamesOf(entry->parent, &facts.originalFolderNames);
      for (const std::string& name : facts.originalFolderNames) facts.originalFolder += "/" + name;
    }
    facts.noData = NodeHoldsNoData(volume, node);
    if (!facts.noData) {
      const BlockReuse reuse = CountReusedBlocks(volume, node, usage, owned);
      facts.dataBlocks = reuse.dataBlocks;
      facts.blocksReused = reuse.inUse;
    }
    findings.deletedFinds[node.inodeNumber] = std::move(facts);
  }
  findings.slackEntries = entries;
}

// Deleted inodes the tree build kept no node of, that the journal holds an
// in-use copy of. A kernel delete of a block-mapped file zeroes its size
// and i_block, which leaves nothing the build could decode; the journal's
// copy still gives the file's map. Each gets a node keyed by its inode, as
// the inode is now (deleted, no map), for the walk to list and the facts
// to fill from that copy. Only the inode's own record is read, to see that
// it is deleted now (no link, or a deletion time): one reused by another
// file, or still live, is left alone.
void AddJournalOnlyInodes(ExtVolume& volume, const LostFileFindings& findings) {
  InodeMap& map = volume.tree().inodes;
  for (const auto& [inode, copySlot] : findings.journalFinds) {
    if (inode == 0 || map.Find(inode) != kNoSlot) continue;
    const FileNode* copy = map.NodeAt(copySlot);
    if (!copy || copy->origin != kOriginJournal || copy->inodeNumber != inode) continue;
    const auto raw = ReadRawInode(volume.fileSystem(), inode);
    if (!raw || raw->empty()) continue;
    const ByteReader record(*raw);
    if (record.Le16(kInodeLinks) != 0 && record.Le32(kInodeDeletionTime) == 0) continue;
    FileNode node;
    node.inodeNumber = inode;
    node.kind = kKindDeletedFile;
    node.changeTime = record.Le32(kInodeChangeTime);
    node.symlink = copy->symlink != 0 || (record.Le16(kInodeMode) & kModeTypeMask) == kModeSymlink ? 1 : 0;
    node.usesExtents = (record.Le32(kInodeFlags) & kExtentsFlag) != 0 ? 1 : 0;
    if (!node.usesExtents) map.SetBlockPointers(node, {});
    map.Insert(inode, node);
  }
}

}  // namespace

bool ScanDeletedInodes(ExtVolume& volume, LostFileFindings* findings) {
  InodeMap& map = volume.tree().inodes;
  ProgressSink* sink = volume.progressSink();
  const std::uint32_t earlier = map.Find(kInodeRootKey);
  if (earlier != kNoSlot) RemoveRoot(volume, earlier);
  if (findings) {
    findings->deletedFinds.clear();
    findings->deletedFolders.clear();
  }
  std::uint32_t rootSlot = map.Find(kInodeRootKey);
  if (rootSlot == kNoSlot) {
    FileNode root;
    root.inodeNumber = kInodeRootKey;
    root.origin = kOriginDeletedInode;
    root.kind = kKindDirectory;
    map.SetName(root, "InodeRoot");
    rootSlot = map.Insert(kInodeRootKey, root);
  } else {
    FileNode& root = map.At(rootSlot);
    root.origin = kOriginDeletedInode;
    root.kind = kKindDirectory;
    map.SetName(root, "InodeRoot");
  }
  map.DetachChildren(rootSlot);
  if (findings) AddJournalOnlyInodes(volume, *findings);
  const OrphanLists orphans = ReadOrphanLists(volume);
  const ReservedInodes reserved = ReservedInodes::Read(volume);

  // The walk steps once per node, so the range is the node count (the
  // count of files and folders subtracted from it could underflow).
  if (sink) sink->Begin(map.size(), 1);
  bool stopped = false;
  const std::vector<std::uint32_t> slots(map.keyedSlots().begin(), map.keyedSlots().end());
  for (const std::uint32_t slot : slots) {
    FileNode& node = map.At(slot);
    // A node another list holds already belongs to a tree.
    if (slot != rootSlot && ClaimsNode(volume, node, orphans, reserved)) {
      node.origin = kOriginDeletedInode;
      map.SetName(node, "$$" + std::to_string(static_cast<std::int32_t>(node.inodeNumber)));
      map.PushBack(rootSlot, slot);
    }
    if (sink) {
      sink->Step();
      if (sink->StopRequested()) {
        stopped = true;
        break;
      }
    }
  }
  if (findings && !stopped) GatherFacts(volume, rootSlot, orphans, *findings);
  volume.tree().roots.push_back(rootSlot);
  return true;
}

}  // namespace ferrox
