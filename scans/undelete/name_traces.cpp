/*
 * Collects directory entries by the inode number they name and rebuilds paths of lost files from
 * them. All entries must be added before a path is asked for, because the newest journal sequence
 * seen so far fixes which moment the names read from disk stand for. A lookup ranks the names of
 * the inode by nearness to the wanted state, then climbs from each candidate's parent, ranking
 * again at each level, until it meets the root or a folder that the tree still reaches.
 */
#include "scans/undelete/name_traces.h"

#include <algorithm>

#include "extfs/ext_volume.h"

namespace ferrox {
namespace {

constexpr std::uint32_t kRootInode = 2;
// Deeper paths, or loops of names, are not rebuilt.
constexpr int kMaxDepth = 64;

// The unsigned difference read as signed keeps the distance right across a wrap: 2 and 0xFFFFFFFE
// are 4 apart. The 64-bit type lets the most negative 32-bit value be negated without overflow.
std::uint64_t Distance(std::uint32_t a, std::uint32_t b) {
  const std::int64_t d = static_cast<std::int32_t>(a - b);
  return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

// Wraps as well, so 1 comes after 0xFFFFFFFF; equal sequences are not after each other.
bool After(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

// A trace on the disk ranks before journal copies of the same distance: it
// holds every entry of its block, the copies what was logged.
int SourceRank(NameSource source) {
  switch (source) {
    case NameSource::kFreedFolderBlock:
      return 0;
    case NameSource::kSlack:
      return 1;
    default:
      return 2;
  }
}

}  // namespace

void NameTraces::AddEntries(const std::multimap<std::uint32_t, DirEntryRecord>& entries, NameSource source) {
  for (const auto& [inode, entry] : entries) {
    // A freed folder block that nothing ties to its folder still names
    // the inode, in no known folder.
    if ((entry.parent == 0 && source != NameSource::kFreedFolderBlock) || entry.parent == inode) continue;
    // The sequence 0 is only a filler, since ranking places every trace that is not from the
    // journal at the moment after the newest transaction.
    traces_.emplace(inode, NameTrace{entry.name, entry.rawName, entry.parent, IsDirectoryKind(entry.kind), source, 0});
  }
}

void NameTraces::AddJournal(const std::vector<JournalDirEntry>& entries) {
  for (const JournalDirEntry& e : entries) {
    if (e.entry.parent == 0 || e.entry.parent == e.entry.inodeNumber) continue;
    traces_.emplace(e.entry.inodeNumber, NameTrace{e.entry.name, e.entry.rawName, e.entry.parent,
                                                   IsDirectoryKind(e.entry.kind), NameSource::kJournal, e.sequence});
    // The flag lets the first entry set the value unconditionally; compared with the initial 0, a
    // sequence such as 0x90000000 would count as older and be ignored.
    if (!anyJournal_ || After(e.sequence, newestSequence_)) newestSequence_ = e.sequence;
    anyJournal_ = true;
  }
}

std::vector<const NameTrace*> NameTraces::Ranked(std::uint32_t inode, bool folder,
                                                 std::optional<std::uint32_t> sequence, bool notLater) const {
  std::vector<const NameTrace*> ranked;
  const auto range = traces_.equal_range(inode);
  for (auto it = range.first; it != range.second; ++it) {
    // An inode number may have served both a file and a folder, so only traces of the wanted kind
    // compete.
    if (it->second.folder == folder) ranked.push_back(&it->second);
  }
  // The disk's blocks hold the state after the newest transaction.
  const std::uint32_t now = newestSequence_ + 1;
  const std::uint32_t wanted = sequence.value_or(now);
  // A name the inode had at or before the wanted state comes first (the
  // nearest of them); a name given after it may be a later owner's.
  auto at = [&](const NameTrace* t) { return t->source == NameSource::kJournal ? t->sequence : now; };
  // With 30 wanted, journal names from 20, 28 and 31 rank 28, 20, 31: the later one goes last
  // although it is nearest. Full ties keep the order in which the traces were added.
  std::stable_sort(ranked.begin(), ranked.end(), [&](const NameTrace* a, const NameTrace* b) {
    const bool aLater = After(at(a), wanted);
    const bool bLater = After(at(b), wanted);
    if (aLater != bLater) return bLater;
    const std::uint64_t da = Distance(at(a), wanted);
    const std::uint64_t db = Distance(at(b), wanted);
    if (da != db) return da < db;
    return SourceRank(a->source) < SourceRank(b->source);
  });
  if (notLater) std::erase_if(ranked, [&](const NameTrace* t) { return After(at(t), wanted); });
  return ranked;
}

std::optional<TracedPath> TreePathOf(const ExtVolume& volume, std::uint32_t slot) {
  const InodeMap& map = volume.tree().inodes;
  const std::uint32_t rootSlot = volume.tree().roots.empty() ? kNoSlot : volume.tree().roots.front();
  if (slot == kNoSlot || rootSlot == kNoSlot || map.At(slot).origin != kOriginFileSystem) return std::nullopt;
  TracedPath path;
  std::uint32_t at = slot;
  // The climb fails at a node without a parent, and the step count, bounded by the number of
  // nodes, ends it if parent links form a loop.
  for (std::size_t guard = 0; at != rootSlot; ++guard) {
    if (at == kNoSlot || guard > map.nodeCount()) return std::nullopt;
    path.names.emplace_back(map.Name(map.At(at)));
    path.rawNames.emplace_back(map.RawName(map.At(at)));
    path.inodes.push_back(map.At(at).inodeNumber);
    at = map.At(at).parent;
  }
  std::reverse(path.names.begin(), path.names.end());
  std::reverse(path.rawNames.begin(), path.rawNames.end());
  std::reverse(path.inodes.begin(), path.inodes.end());
  path.placed = true;
  return path;
}

std::optional<TracedPath> NameTraces::FolderPath(std::uint32_t folder, std::optional<std::uint32_t> sequence,
                                                 int depth) const {
  if (folder == kRootInode) {
    TracedPath root;
    root.placed = true;
    return root;
  }
  if (depth > kMaxDepth) return std::nullopt;
  const std::uint32_t slot = volume_.tree().inodes.Find(folder);
  if (slot != kNoSlot && volume_.tree().inodes.At(slot).kind == kKindDirectory) {
    // A folder still reachable in the tree gives its present path, whatever state was wanted;
    // traces serve only when this fails.
    if (auto live = TreePathOf(volume_, slot)) return live;
  }
  for (const NameTrace* trace : Ranked(folder, true, sequence)) {
    // A journal name moves the wanted state to its own transaction for the folders above; a disk
    // name passes the caller's on. If the parent leads nowhere, the next best name is tried.
    auto above = FolderPath(trace->parent, trace->source == NameSource::kJournal ? trace->sequence : sequence, depth + 1);
    if (!above) continue;
    above->names.push_back(trace->name);
    above->rawNames.push_back(trace->rawName);
    above->inodes.push_back(folder);
    return above;
  }
  return std::nullopt;
}

std::optional<TracedPath> NameTraces::PathOf(std::uint32_t inode, bool folder,
                                             std::optional<std::uint32_t> sequence, bool earlierOwner) const {
  const auto ranked = Ranked(inode, folder, sequence, earlierOwner);
  if (ranked.empty()) return std::nullopt;
  for (const NameTrace* trace : ranked) {
    auto path = FolderPath(trace->parent, trace->source == NameSource::kJournal ? trace->sequence : sequence, 0);
    if (!path) continue;
    path->names.push_back(trace->name);
    path->rawNames.push_back(trace->rawName);
    path->inodes.push_back(inode);
    path->source = trace->source;
    return path;
  }
  // No candidate's folder could be traced, so the best-ranked name is returned alone, with
  // `placed` left false.
  TracedPath unplaced;
  unplaced.names = {ranked.front()->name};
  unplaced.rawNames = {ranked.front()->rawName};
  unplaced.inodes = {inode};
  unplaced.source = ranked.front()->source;
  return unplaced;
}

}  // namespace ferrox
