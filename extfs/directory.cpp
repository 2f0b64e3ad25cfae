// Directory blocks: the live parser that links entries into the tree, the
// walk over a directory's data, and the collecting parser that also looks
// into the slack of entries.
#include <algorithm>
#include <optional>

#include "extfs/data_runs.h"
#include "extfs/ext_volume.h"
#include "extfs/inode.h"
#include "extfs/inode_data.h"
#include "extfs/node_runs.h"
#include "extfs/prepared_directories.h"
#include "extfs/prepared_entries.h"
#include "storage/byte_reader.h"
#include "storage/text_format.h"
#include "volumes/scan_probes.h"

namespace ferrox {

namespace {

// Below this many open directories a walk reads runs of 100 blocks; deeper
// ones read block by block so that a deep tree holds little memory.
constexpr std::size_t kDeepWalk = 32;
// How many entries ahead the walk fetches the node an entry names.
constexpr std::size_t kLinkAhead = 8;

std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::string ExtVolume::ShownName(std::string_view raw) const {
  if (utf8Names_) return std::string(raw);
  auto converted = AnsiToUtf8(raw);
  return converted ? *converted : std::string(raw);
}

// Walks directories depth first without recursion: one frame per open
// directory holds where its entries continue, so a subdirectory is loaded
// as soon as its entry is met, exactly as a recursive walk would. A folder
// found among `prepared` is not read again: its entries were prepared by
// the same rules, so the walk links the same tree either way.
class DirectoryWalker {
 public:
  // `linkSecondNames`: the file-system tree's own walk, where a file met
  // under a second name (a hard link) is listed there too.
  explicit DirectoryWalker(ExtVolume& volume, bool linkSecondNames = false,
                           const PreparedDirectories* prepared = nullptr)
      : volume_(volume),
        fs_(volume.open_.fileSystem),
        tree_(volume.open_.tree),
        linkSecondNames_(linkSecondNames),
        prepared_(prepared) {
    budget_ = WalkBlockBudget(fs_);
  }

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
    frame.next = 0;
    return true;
  }

  void Unreadable(Frame& frame, std::uint64_t blocks) {
    fs_.unreadableBlocks += blocks;
    tree_.inodes.At(frame.slot).incomplete = 1;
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
    volume_.CountDamagedMap(node);
    const FileNode& dir = map.At(dirSlot);
    node.anchor = dir.anchor;
    node.origin = dir.origin;
    node.placed = dir.placed;
    node.linkState = 1;
    const std::string_view rawText(name, entry.nameLength);
    if (volume_.utf8Names()) {
      map.SetName(node, rawText);
    } else {
      map.SetName(node, volume_.ShownName(rawText), rawText);
    }
    if (isFile) {
      tree_.fileCount += 1;
      tree_.totalFileBytes += node.size;
      node.kind = kKindFile;
      map.PushFront(dirSlot, slot);
      return volume_.operation_.Step() ? Outcome::kStop : Outcome::kNext;
    }
    tree_.dirCount += 1;
    node.kind = kKindDirectory;
    map.PushBack(dirSlot, slot);
    if (volume_.operation_.Step()) return Outcome::kStop;
    *child = slot;
    return Outcome::kDescend;
  }

  ExtVolume& volume_;
  ExtFileSystem& fs_;
  FileTree& tree_;
  bool linkSecondNames_ = false;
  const PreparedDirectories* prepared_ = nullptr;
  std::vector<Frame> stack_;
  std::uint64_t budget_ = 0;
};

bool ExtVolume::LoadDirectory(InodeNumber number, const PreparedDirectories* prepared) {
  InodeMap& inodes = open_.tree.inodes;
  if (number.value() == 0) return false;
  const std::uint32_t slot = inodes.Find(number.value());
  if (slot == kNoSlot) return false;
  FileNode& node = inodes.At(slot);
  if (number.value() == 2 && node.size == 0) {
    node.anchor = kNoAnchor;
    return true;
  }
  if (node.kind != kKindDirectory && node.kind != kKindDeletedDirectory) return false;
  if (open_.fileSystem.blockSize() == 0) return true;
  if (prepared != nullptr && prepared->empty()) prepared = nullptr;
  DirectoryWalker(*this, /*linkSecondNames=*/true, prepared).Walk(slot);
  return true;
}

void ExtVolume::LoadRootDirectory() {
  PreparedDirectories prepared;
  PrepareDirectories(DirectoryWalker::WalkBlockBudget(open_.fileSystem), prepared);
  foldersReadAhead_ = prepared.directories.size();
  LoadDirectory(InodeNumber(kRootDirectoryInode), &prepared);
}

bool ExtVolume::ParseDirectoryBlock(std::uint32_t directorySlot, std::span<const std::uint8_t> data) {
  FileNode* dir = open_.tree.inodes.NodeAt(directorySlot);
  if (dir == nullptr || data.data() == nullptr) return false;
  if (data.empty() && dir->linkState == 1) return false;
  if (data.size() < kDirEntryHeader || open_.fileSystem.blockSize() == 0) return true;
  return DirectoryWalker(*this).WalkData(directorySlot, data);
}

bool ExtVolume::IsValidDirEntry(std::span<const std::uint8_t> bytes) const {
  // The probes' rule, against this volume's inode count.
  return ::ferrox::IsValidDirEntry(bytes, open_.fileSystem.inodesCount());
}

void ExtVolume::CollectDirEntries(std::span<const std::uint8_t> data,
                                  std::multimap<std::uint32_t, DirEntryRecord>* target, std::uint32_t parent) const {
  if (data.data() == nullptr || target == nullptr || data.size() <= 7) return;
  const ByteReader block(data);
  std::uint64_t offset = 0;
  for (;;) {
    const auto entryBytes = block.Slice(offset, block.size() - offset);
    if (!IsValidDirEntry(entryBytes)) return;
    const ByteReader entry(entryBytes);
    const std::uint32_t inode = entry.Le32(kDeInode);
    const std::uint16_t recLen = entry.Le16(kDeRecordLength);
    const std::uint8_t nameLength = entry.U8(kDeNameLength);
    const std::uint8_t fileType = entry.U8(kDeFileType);
    const std::uint32_t used = kDirEntryHeader + ((nameLength + 3u) & ~3u);
    // The slack after the entry's own bytes may hold entries deleted after
    // it; they are searched first, by the same rules. The region is clipped
    // to the data, so a long rec_len never reads beyond it.
    if (used < recLen) CollectDirEntries(entry.Slice(used, recLen - used), target, parent);
    const auto raw = entry.Slice(kDirEntryHeader, nameLength);
    if (inode < 2) return;
    const std::string rawText(AsText(raw));
    auto record = [&](std::uint16_t kind) {
      const auto range = target->equal_range(inode);
      for (auto it = range.first; it != range.second; ++it) {
        if (it->second.rawName == rawText) return;
      }
      target->emplace(inode, DirEntryRecord{inode, ShownName(rawText), rawText, kind, parent});
    };
    if (fileType == kDirEntryFile || fileType == kDirEntrySymlink) {
      record(kKindDeletedFile);
    } else if (fileType == kDirEntryDirectory) {
      if (rawText == ".") {
        parent = inode;
      } else if (rawText != "..") {
        record(kKindDeletedDirectory);
      }
    }
    if (recLen < 9) return;
    offset += recLen;
    if (offset >= block.size() || block.size() - offset < 8) return;
  }
}

}  // namespace ferrox
