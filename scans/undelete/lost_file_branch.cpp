/*
 * Builds a tree of the lost files from copies of the scans' nodes. BuildLostFileBranch resets the
 * side tables and hands over to BranchBuilder, whose Build orders the finds, works out a Placement
 * for each and adds them in passes. The passes share two tables, the folders made so far by path
 * and the names taken in each folder, so their order decides which node keeps a plain name and
 * which gets a number.
 */
#include "scans/undelete/lost_file_branch.h"

#include <algorithm>
#include <string>
#include <vector>

#include "extfs/export_names.h"
#include "extfs/ext_volume.h"
#include "scans/scan_roots.h"
#include "scans/undelete/undelete_writer.h"

namespace ferrox {
namespace {

// Where a find goes in the branch: the folders from the root down, and
// its own name.
struct Placement {
  // The three folder lists run in parallel: FolderFor reads them at the same index.
  std::vector<std::string> folders;
  std::vector<std::string> rawFolders;
  std::vector<std::uint32_t> folderInodes;
  std::string name;
  std::string rawName;
};

Placement PlaceOf(const LostFile& file) {
  Placement place;
  const TracedPath& path = file.path;
  if (!path.names.empty() && path.placed) {
    // For docs/old/a.txt this is 2: names 0 and 1 become folders and name 2 is the find's own.
    const std::size_t last = path.names.size() - 1;
    place.folders.assign(path.names.begin(), path.names.begin() + static_cast<std::ptrdiff_t>(last));
    for (std::size_t i = 0; i < last; ++i) {
      // The trace's other lists may be shorter than its names: the plain name stands in for a
      // missing raw one, 0 for a missing inode.
      place.rawFolders.push_back(i < path.rawNames.size() ? path.rawNames[i] : path.names[i]);
      place.folderInodes.push_back(i < path.inodes.size() ? path.inodes[i] : 0);
    }
    place.name = path.names.back();
    place.rawName = last < path.rawNames.size() ? path.rawNames[last] : place.name;
    return place;
  }
  // Without a place the traced folders are dropped: an unplaced docs/a.txt goes into the shared
  // folder as a.txt.
  place.folders = {std::string(kNamelessFolder)};
  place.rawFolders = place.folders;
  place.folderInodes = {0};
  if (path.names.empty()) {
    place.name = place.rawName = "#" + std::to_string(file.inode);
  } else {
    place.name = path.names.back();
    place.rawName = path.rawNames.empty() ? place.name : path.rawNames.back();
  }
  return place;
}

class BranchBuilder {
 public:
  BranchBuilder(ExtVolume& volume, const LostFileSet& set, LostFileBranch& branch)
      : volume_(volume), map_(volume.tree().inodes), set_(set), branch_(branch) {}

  std::uint32_t Build();

 private:
  std::uint32_t MakeRoot();
  // The folder of `place`, made with the folders above it as needed.
  std::uint32_t FolderFor(const Placement& place);
  // `wanted`, or its first numbered form no other child of `folder` has.
  std::string FreeName(std::uint32_t folder, const std::string& wanted);
  std::uint32_t Copy(std::uint32_t from, const std::string& name, const std::string& raw);
  // Copies of every node below `from`, under their own names, below `to`.
  void CopySubtree(std::uint32_t from, std::uint32_t to);
  // The copy of find `index` of the set in the folder of `place`.
  void AddFind(std::size_t index, const Placement& place);
  bool LiveFolder(std::uint32_t inode) const;

  ExtVolume& volume_;
  InodeMap& map_;
  const LostFileSet& set_;
  LostFileBranch& branch_;
  std::uint32_t root_ = kNoSlot;
  // Folder slots by wanted path from the root, before any numbering, so finds with the same traced
  // path meet in one folder.
  std::map<std::vector<std::string>, std::uint32_t> folders_;
  // Names in use below each folder's slot. A child added without an entry here could share its
  // name with a later one.
  std::map<std::uint32_t, std::set<std::string>> taken_;
};

std::uint32_t BranchBuilder::MakeRoot() {
  std::uint32_t slot = map_.Find(kLostFilesRootKey);
  if (slot != kNoSlot && map_.At(slot).origin == kOriginLostFiles) {
    // The root of an earlier build keeps its slot but loses its children and its place among the
    // roots, since Build appends it again.
    RemoveRoot(volume_, slot);
    map_.DetachChildren(slot);
    return slot;
  }
  FileNode root;
  root.inodeNumber = kLostFilesRootKey;
  root.kind = kKindDirectory;
  root.origin = kOriginLostFiles;
  root.placed = 1;
  map_.SetName(root, kLostFilesRootName);
  return map_.Insert(kLostFilesRootKey, root);
}

bool BranchBuilder::LiveFolder(std::uint32_t inode) const {
  // PlaceOf puts 0 where the trace gives no inode; such a folder counts as deleted.
  if (inode == 0) return false;
  const FileNode* node = map_.FindNode(inode);
  return node != nullptr && node->kind == kKindDirectory && node->origin == kOriginFileSystem &&
         node->parent != kNoSlot;
}

std::string BranchBuilder::FreeName(std::uint32_t folder, const std::string& wanted) {
  std::set<std::string>& taken = taken_[folder];
  // The insert both tests and reserves: the first "a.txt" gets the name, the second is refused and
  // goes on to number 2.
  if (taken.insert(wanted).second) return wanted;
  for (unsigned k = 2;; ++k) {
    std::string numbered = NumberedName(wanted, k);
    if (taken.insert(numbered).second) return numbered;
  }
}

std::uint32_t BranchBuilder::FolderFor(const Placement& place) {
  std::uint32_t at = root_;
  std::vector<std::string> key;
  for (std::size_t i = 0; i < place.folders.size(); ++i) {
    key.push_back(place.folders[i]);
    const auto found = folders_.find(key);
    if (found != folders_.end()) {
      at = found->second;
      continue;
    }
    FileNode folder;
    folder.inodeNumber = place.folderInodes[i];
    folder.kind = LiveFolder(folder.inodeNumber) ? kKindDirectory : kKindDeletedDirectory;
    folder.origin = kOriginLostFiles;
    folder.placed = 1;
    const std::string name = FreeName(at, place.folders[i]);
    // The raw form belongs to the unnumbered name, so a numbered folder uses its new name for
    // both.
    map_.SetName(folder, name, name == place.folders[i] ? place.rawFolders[i] : name);
    const std::uint32_t slot = map_.AddDetached(folder);
    map_.PushBack(at, slot);
    folders_[key] = slot;
    at = slot;
  }
  return at;
}

std::uint32_t BranchBuilder::Copy(std::uint32_t from, const std::string& name, const std::string& raw) {
  FileNode copy = map_.At(from);
  // The links describe the source's place in its own tree. Left in, they would tie the copy to the
  // source's children and siblings.
  copy.firstChild = kNoSlot;
  copy.lastChild = kNoSlot;
  copy.nextSibling = kNoSlot;
  copy.parent = kNoSlot;
  copy.anchor = kNoAnchor;
  copy.origin = kOriginLostFiles;
  copy.placed = 1;
  copy.linkState = 0;
  map_.SetName(copy, name, raw);
  return map_.AddDetached(copy);
}

void BranchBuilder::CopySubtree(std::uint32_t from, std::uint32_t to) {
  // Bounded by the nodes there were, whatever loops the links may hold.
  std::size_t budget = map_.nodeCount();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pending{{from, to}};
  while (!pending.empty()) {
    const auto [source, target] = pending.back();
    pending.pop_back();
    for (const std::uint32_t child : map_.Children(source)) {
      if (budget-- == 0) return;
      // Held as strings of their own, because Copy writes names into the map these are read from.
      const std::string name(map_.Name(map_.At(child)));
      const std::string raw(map_.RawName(map_.At(child)));
      const std::uint32_t copy = Copy(child, name, raw);
      map_.PushBack(target, copy);
      // Children keep their names even if two are alike; recording them makes FreeName number a
      // later find that wants the same one.
      taken_[target].insert(name);
      if (IsDirectoryKind(map_.At(child).kind)) pending.emplace_back(child, copy);
    }
  }
}

void BranchBuilder::AddFind(std::size_t index, const Placement& place) {
  const LostFile& file = set_.files[index];
  // Build lets in only finds that have a version to show, so there is a value to dereference.
  const LostFileVersion& version = file.versions[*ShownVersion(file)];
  if (map_.NodeAt(version.slot) == nullptr) return;
  const std::uint32_t folder = FolderFor(place);
  const std::string name = FreeName(folder, place.name);
  const std::uint32_t slot = Copy(version.slot, name, name == place.name ? place.rawName : name);
  map_.PushBack(folder, slot);
  branch_.findOf[slot] = index;
  if (!file.chosen && !version.noData && version.blocksReused != 0) branch_.reused->insert(slot);
  if (!file.folder) return;
  CopySubtree(version.slot, slot);
  std::vector<std::string> path = place.folders;
  path.push_back(place.name);
  // Paths that run through this folder now lead FolderFor into the copy. If the path is already
  // known, emplace keeps the earlier slot.
  folders_.emplace(std::move(path), slot);
}

std::uint32_t BranchBuilder::Build() {
  root_ = MakeRoot();
  // In path order, as the undelete writer goes: named finds first.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < set_.files.size(); ++i) {
    const LostFile& file = set_.files[i];
    if (file.kind != LostFileKind::kEarlierOfLive && ShownVersion(file)) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    const LostFile& x = set_.files[a];
    const LostFile& y = set_.files[b];
    const bool xNamed = x.path.placed && !x.path.names.empty();
    const bool yNamed = y.path.placed && !y.path.names.empty();
    if (xNamed != yNamed) return xNamed;
    // A path sorts before the longer ones it begins, {"a"} before {"a", "b"}, so an outer cut-off
    // folder is copied before one that lies inside it.
    if (x.path.names != y.path.names) return x.path.names < y.path.names;
    return x.inode < y.inode;
  });
  // places[k] belongs to order[k], not to files[k]; the passes below index both by k.
  std::vector<Placement> places;
  places.reserve(order.size());
  for (const std::size_t i : order) places.push_back(PlaceOf(set_.files[i]));
  // Cut-off folders first: a path that runs through one leads into its
  // copy. Then the folders the other finds need, so that no find takes a
  // folder's name.
  for (std::size_t k = 0; k < order.size(); ++k)
    if (set_.files[order[k]].folder) AddFind(order[k], places[k]);
  for (std::size_t k = 0; k < order.size(); ++k)
    if (!set_.files[order[k]].folder) FolderFor(places[k]);
  // With lost files "a" and "a/b.txt", folder "a" exists by now, so the file "a" is the one that
  // gets a number.
  for (std::size_t k = 0; k < order.size(); ++k)
    if (!set_.files[order[k]].folder) AddFind(order[k], places[k]);
  volume_.tree().roots.push_back(root_);
  branch_.root = root_;
  return root_;
}

}  // namespace

const LostFile* LostFileBranch::FindOf(const LostFileSet& set, std::uint32_t slot) const {
  const auto found = findOf.find(slot);
  // An index beyond the set's files gives null. The pointer returned leads into `set` and holds
  // only while its files stay as they are.
  if (found == findOf.end() || found->second >= set.files.size()) return nullptr;
  return &set.files[found->second];
}

std::optional<std::size_t> ShownVersion(const LostFile& file) {
  if (file.chosen) return file.chosen;
  if (const auto newest = file.NewestWithData()) return newest;
  if (file.versions.empty()) return std::nullopt;
  // Reached only when no state has data. The merge sorts versions newest first, so 0 is the
  // newest.
  return 0;
}

std::uint32_t BuildLostFileBranch(ExtVolume& volume, const LostFileSet& set, LostFileBranch* branch) {
  LostFileBranch local;
  LostFileBranch& out = branch != nullptr ? *branch : local;
  out.findOf.clear();
  // A new set, not a cleared one: whoever still shares the last build's set keeps it unchanged.
  out.reused = std::make_shared<std::set<std::uint32_t>>();
  BranchBuilder builder(volume, set, out);
  return builder.Build();
}

}  // namespace ferrox
