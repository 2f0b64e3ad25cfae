#include "scans/undelete/lost_files.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <tuple>

#include "extfs/ext_volume.h"
#include "extfs/inode_data.h"
#include "extfs/inode_window.h"
#include "scans/block_usage.h"
#include "scans/deleted_inode_scan.h"
#include "scans/scan_roots.h"
#include "scans/scattered_file_scan.h"
#include "scans/undelete/block_claims.h"
#include "scans/undelete/freed_folder_blocks.h"
#include "storage/byte_reader.h"

namespace ferrox {
namespace {

bool SequenceAfter(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

// Newest first: the inode table's state, then journal copies by sequence.
bool NewerThan(const LostFileVersion& a, const LostFileVersion& b) {
  if (!a.sequence || !b.sequence) return !a.sequence && b.sequence;
  return SequenceAfter(*a.sequence, *b.sequence);
}

// What the inode table says of an inode now, for telling its owners apart.
struct CurrentInode {
  bool read = false;
  std::uint32_t generation = 0;
  std::uint32_t creationTime = 0;
};

class Merge {
 public:
  Merge(ExtVolume& volume, LostFileSet& set) : volume_(volume), set_(set), usage_(volume), claims_(volume, usage_),
                                               names_(volume), inodes_(volume) {}

  void Run();

 private:
  const CurrentInode& Current(std::uint32_t inode);
  // The file of `inode` whose owner matches the copy, made when missing.
  LostFile& FileFor(std::uint32_t inode, std::uint32_t generation, LostFileKind kind);
  void AddDeletedFinds();
  void AddJournalFinds();
  void AddCutOffFinds();
  void GatherNames();
  // Deleted folders' freed blocks are swept only when names are missing:
  // the sweep reads the free space of their groups.
  void NameFromFreedBlocks();
  void Settle(LostFile& file);
  void NameFile(LostFile& file);
  // States of one inode and generation that their own times name
  // differently are two files (tools that reuse an inode without a new
  // generation): each name keeps its states.
  std::vector<LostFile> SplitByName(LostFile& file);
  static void AddSource(LostFile& file, const std::string& source);

  ExtVolume& volume_;
  LostFileSet& set_;
  BlockUsage usage_;
  BlockClaims claims_;
  NameTraces names_;
  InodeTableWindow inodes_;
  std::map<std::uint32_t, CurrentInode> current_;
  std::map<std::tuple<std::uint32_t, std::uint32_t, LostFileKind>, std::size_t> index_;
};

void Merge::AddSource(LostFile& file, const std::string& source) {
  if (std::find(file.sources.begin(), file.sources.end(), source) == file.sources.end()) file.sources.push_back(source);
}

const CurrentInode& Merge::Current(std::uint32_t inode) {
  auto [it, made] = current_.try_emplace(inode);
  if (made) {
    // Near inode numbers share their table blocks: read a window at a time.
    const auto raw = inodes_.Record(inode);
    if (raw && raw->size() >= kInodeGeneration + 4) {
      const ByteReader record(*raw);
      it->second.read = true;
      it->second.generation = record.Le32(kInodeGeneration);
      it->second.creationTime = InodeCreationTime(record);
    }
  }
  return it->second;
}

LostFile& Merge::FileFor(std::uint32_t inode, std::uint32_t generation, LostFileKind kind) {
  const auto key = std::make_tuple(inode, generation, kind);
  const auto found = index_.find(key);
  if (found != index_.end()) return set_.files[found->second];
  index_[key] = set_.files.size();
  LostFile& file = set_.files.emplace_back();
  file.inode = inode;
  file.generation = generation;
  file.kind = kind;
  return file;
}

void Merge::AddDeletedFinds() {
  const InodeMap& map = volume_.nodes();
  const std::uint32_t root = map.Find(kInodeRootKey);
  if (root == kNoSlot) return;
  for (const std::uint32_t slot : map.Children(root)) {
    const FileNode& node = map.At(slot);
    const DeletedFindFacts* facts = set_.findings.DeletedFacts(node.inodeNumber);
    LostFile& file = FileFor(node.inodeNumber, Current(node.inodeNumber).generation, LostFileKind::kDeleted);
    AddSource(file, "inode");
    // An orphan still holds its blocks: the bitmap marks them for it.
    if (facts != nullptr && facts->orphan != OrphanList::None) {
      file.holdsItsBlocks = true;
      AddSource(file, std::string("orphan-") + OrphanListName(facts->orphan));
    }
    LostFileVersion version;
    version.slot = slot;
    version.source = set_.findings.journalMaps.count(node.inodeNumber) != 0 ? VersionSource::kJournal
                                                                            : VersionSource::kInodeTable;
    version.size = node.size;
    version.noData = facts != nullptr ? facts->noData : NodeHoldsNoData(volume_, node);
    version.mapDamaged = node.incomplete != 0;
    // A map the deleted-inode scan filled from the journal is that copy's
    // state: the journal's own find of it stands for it.
    if (version.source == VersionSource::kJournal) continue;
    if (set_.findings.recoveredMaps.count(node.inodeNumber) != 0) AddSource(file, "stale-index");
    file.versions.push_back(version);
  }
}

void Merge::AddJournalFinds() {
  const InodeMap& map = volume_.nodes();
  const std::uint32_t root = map.Find(kJournalRootKey);
  if (root == kNoSlot) return;
  for (const std::uint32_t slot : map.Children(root)) {
    const FileNode& node = map.At(slot);
    const auto facts = set_.journal.findFacts.find(slot);
    if (facts == set_.journal.findFacts.end()) continue;
    const JournalFindFacts& copy = facts->second;
    claims_.AddJournalClaim(node, {node.inodeNumber, copy.generation}, copy.sequence);
    const CurrentInode& now = Current(node.inodeNumber);
    const bool sameOwner = now.read && now.generation == copy.generation &&
                           (now.creationTime == 0 || copy.creationTime == 0 || now.creationTime == copy.creationTime);
    const FileNode* live = map.FindNode(node.inodeNumber);
    const bool liveNow = live != nullptr && live->kind == kKindFile && live->origin == kOriginFileSystem &&
                         live->parent != kNoSlot;
    LostFileKind kind = LostFileKind::kDeleted;
    if (liveNow && sameOwner) kind = LostFileKind::kEarlierOfLive;
    // A live slot with another owner, or a deleted inode whose copy is of
    // an earlier owner, is a lost file of its own.
    const std::uint32_t generation = sameOwner ? now.generation : copy.generation;
    LostFile& file = FileFor(node.inodeNumber, generation, kind);
    AddSource(file, "journal");
    LostFileVersion version;
    version.slot = slot;
    version.source = VersionSource::kJournal;
    version.sequence = copy.sequence;
    version.size = node.size;
    version.mapDamaged = node.incomplete != 0 || copy.mapShort;
    file.versions.push_back(version);
  }
}

void Merge::AddCutOffFinds() {
  const InodeMap& map = volume_.nodes();
  const std::uint32_t root = map.Find(kScatteredRootKey);
  if (root == kNoSlot || map.At(root).origin != kOriginScattered) return;
  for (const std::uint32_t slot : map.Children(root)) {
    const FileNode& node = map.At(slot);
    // Deleted folders the scan attached are made where their files need
    // them; only inodes in use are finds of their own.
    if (node.kind != kKindFile && node.kind != kKindDirectory) continue;
    LostFile& file = FileFor(node.inodeNumber, Current(node.inodeNumber).generation, LostFileKind::kCutOff);
    AddSource(file, "scattered");
    file.folder = IsDirectoryKind(node.kind);
    file.holdsItsBlocks = true;
    LostFileVersion version;
    version.slot = slot;
    version.source = VersionSource::kScattered;
    version.size = node.size;
    file.versions.push_back(version);
  }
}

void Merge::GatherNames() {
  names_.AddEntries(set_.findings.slackEntries, NameSource::kSlack);
  names_.AddJournal(set_.journal.entries);
}

void Merge::NameFromFreedBlocks() {
  auto unnamed = [](const LostFile& f) {
    return f.kind != LostFileKind::kEarlierOfLive && f.HasData() && (f.path.names.empty() || !f.path.placed);
  };
  if (std::none_of(set_.files.begin(), set_.files.end(), unnamed)) return;
  // Deleted folders that no tree holds: their freed blocks at home.
  std::set<std::uint32_t> folders;
  const InodeMap& map = volume_.nodes();
  for (const std::uint32_t slot : map.keyedSlots()) {
    const FileNode& node = map.At(slot);
    if (node.kind == kKindDeletedDirectory && node.inodeNumber > 2) folders.insert(node.inodeNumber);
  }
  names_.AddEntries(GatherFreedFolderEntries(volume_, usage_, folders, &set_.sweepUnreadable),
                    NameSource::kFreedFolderBlock);
  for (LostFile& file : set_.files)
    if (unnamed(file)) NameFile(file);
}

void Merge::Settle(LostFile& file) {
  const InodeMap& map = volume_.nodes();
  const FileNode* own = file.holdsItsBlocks ? map.FindNode(file.inode) : nullptr;
  for (LostFileVersion& version : file.versions) {
    if (version.noData) continue;
    const FileNode& node = map.At(version.slot);
    if (file.folder) continue;  // a cut-off folder's files are in use: nothing of it is reused
    const BlockClaims::Count count = claims_.CountReused(node, {file.inode, file.generation}, version.sequence, own);
    version.blocksTotal = count.total;
    version.blocksReused = count.reused;
    if (count.total == 0 && !node.heldInNode && node.size != 0) version.noData = true;
  }
  std::stable_sort(file.versions.begin(), file.versions.end(), NewerThan);
  // An older state of a live file is one only where its blocks are free:
  // a block the live file uses holds the new bytes.
  if (file.kind == LostFileKind::kEarlierOfLive) {
    std::erase_if(file.versions, [](const LostFileVersion& v) { return !v.Intact(); });
  }
  for (std::size_t i = 0; i < file.versions.size(); ++i) {
    if (file.versions[i].Intact()) {
      file.chosen = i;
      break;
    }
  }
  NameFile(file);
}

void Merge::NameFile(LostFile& file) {
  const InodeMap& map = volume_.nodes();
  // Names from the trace nearest the state that is written.
  const auto state = file.chosen ? file.chosen : file.NewestWithData();
  const std::optional<std::uint32_t> sequence =
      state ? file.versions[*state].sequence : (file.versions.empty() ? std::nullopt : file.versions.front().sequence);
  if (file.kind == LostFileKind::kEarlierOfLive) {
    // Beside the live file, at its place in the tree.
    if (auto live = TreePathOf(volume_, map.Find(file.inode)); live && !live->names.empty()) file.path = *live;
    return;
  }
  // The inode's owner now was named last by the blocks on the disk; an
  // earlier owner by the entries of its own time.
  const CurrentInode& now = Current(file.inode);
  const bool currentOwner = now.read && now.generation == file.generation && !file.earlierOwner;
  if (auto traced = names_.PathOf(file.inode, file.folder, currentOwner ? std::nullopt : sequence, !currentOwner)) {
    file.path = *traced;
  }
}

std::vector<LostFile> Merge::SplitByName(LostFile& file) {
  std::vector<LostFile> split;
  if (file.kind != LostFileKind::kDeleted || file.versions.size() < 2) return split;
  std::stable_sort(file.versions.begin(), file.versions.end(), NewerThan);
  // Each state's name at its own time; the unnamed go with the newest name.
  std::vector<std::string> names;
  std::string newest;
  for (const LostFileVersion& version : file.versions) {
    const auto path = names_.PathOf(file.inode, file.folder, version.sequence, version.sequence.has_value());
    names.push_back(path && !path->names.empty() ? path->names.back() : std::string());
    if (newest.empty()) newest = names.back();
  }
  std::map<std::string, std::vector<LostFileVersion>> byName;
  std::vector<std::string> order;
  for (std::size_t i = 0; i < file.versions.size(); ++i) {
    const std::string& key = names[i].empty() ? newest : names[i];
    if (byName.find(key) == byName.end()) order.push_back(key);
    byName[key].push_back(file.versions[i]);
  }
  if (order.size() < 2) return split;
  file.versions = std::move(byName[order.front()]);
  for (std::size_t i = 1; i < order.size(); ++i) {
    LostFile other = file;
    other.earlierOwner = true;
    other.versions = std::move(byName[order[i]]);
    split.push_back(std::move(other));
  }
  return split;
}

void Merge::Run() {
  AddDeletedFinds();
  AddJournalFinds();
  AddCutOffFinds();
  GatherNames();
  std::vector<LostFile> split;
  for (LostFile& file : set_.files) {
    auto more = SplitByName(file);
    std::move(more.begin(), more.end(), std::back_inserter(split));
  }
  std::move(split.begin(), split.end(), std::back_inserter(set_.files));
  for (LostFile& file : set_.files) Settle(file);
  std::erase_if(set_.files, [](const LostFile& f) { return f.versions.empty(); });
  NameFromFreedBlocks();
}

}  // namespace

std::optional<std::size_t> LostFile::NewestWithData() const {
  for (std::size_t i = 0; i < versions.size(); ++i)
    if (!versions[i].noData) return i;
  return std::nullopt;
}

void GatherLostFiles(ExtVolume& volume, LostFileSet* set) {
  if (set == nullptr) return;
  set->files.clear();
  set->stopped = false;
  ProgressSink* sink = volume.progressSink();
  auto stopped = [&] { return sink != nullptr && sink->StopRequested(); };
  set->journalRan = false;
  if (HasJournalNode(volume)) {
    JournalScanOptions options;
    options.includeLiveSlots = true;
    set->journalRan = ScanJournal(volume, &set->journal, options);
    if (set->journal.stopped || stopped()) {
      set->stopped = true;
      return;
    }
  }
  set->findings.journalFinds = set->journalRan ? set->journal.newestFindOf : std::map<std::uint32_t, std::uint32_t>{};
  ScanDeletedInodes(volume, &set->findings);
  if (stopped()) {
    set->stopped = true;
    return;
  }
  ScanScatteredFiles(volume, &set->findings);
  if (stopped()) {
    set->stopped = true;
    return;
  }
  Merge merge(volume, *set);
  merge.Run();
  if (stopped()) {
    set->stopped = true;
    set->files.clear();
  }
}

}  // namespace ferrox
