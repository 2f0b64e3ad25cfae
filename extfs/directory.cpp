// Directory blocks: the live parser that links entries into the tree, the
// walk over a directory's data, and the collecting parser that also looks
// into the slack of entries (found_entries.h).
#include <algorithm>
#include <optional>

#include "extfs/data_runs.h"
#include "extfs/directory_walker.h"
#include "extfs/ext_volume.h"
#include "extfs/found_entries.h"
#include "extfs/inode.h"
#include "extfs/inode_data.h"
#include "extfs/node_runs.h"
#include "extfs/prepared_directories.h"
#include "extfs/prepared_entries.h"
#include "storage/text_format.h"
#include "volumes/dir_entry_rule.h"

namespace ferrox {

// When utf8Names_ is off and the conversion yields nothing, the stored bytes come back as they
// are, so the result is not sure to be UTF-8.
std::string ExtVolume::ShownName(std::string_view raw) const {
  if (utf8Names_) return std::string(raw);
  auto converted = AnsiToUtf8(raw);
  return converted ? *converted : std::string(raw);
}

// False means that the number has no node or that the node is no directory. The walker's own
// result is dropped, so a walk that was stopped still returns true here.
bool ExtVolume::LoadDirectory(InodeNumber number, const PreparedDirectories* prepared) {
  InodeMap& inodes = open_.tree.inodes;
  if (number.value() == 0) return false;
  const std::uint32_t slot = inodes.Find(number.value());
  if (slot == kNoSlot) return false;
  FileNode& node = inodes.At(slot);
  // An inode 2 of size 0 is accepted before the kind check below, whatever its kind, and nothing
  // is read for it.
  if (number.value() == 2 && node.size == 0) {
    node.anchor = kNoAnchor;
    return true;
  }
  if (node.kind != kKindDirectory && node.kind != kKindDeletedDirectory) return false;
  if (open_.fileSystem.blockSize() == 0) return true;
  // With an empty set taken as none, the parallel attempt is skipped and the walker reads each
  // folder itself. When LinkInParallel returns false, the single walk does the job.
  if (prepared != nullptr && prepared->empty()) prepared = nullptr;
  if (prepared != nullptr && LinkInParallel(slot, *prepared)) return true;
  DirectoryWalker(*this, /*linkSecondNames=*/true, prepared).Walk(slot);
  return true;
}

// `prepared` has to outlive the walk, because the walker's frames point into it instead of copying
// the entries.
void ExtVolume::LoadRootDirectory() {
  PreparedDirectories prepared;
  PrepareDirectories(DirectoryWalker::WalkBlockBudget(open_.fileSystem), open_.tree.inodes.Find(kRootDirectoryInode),
                     prepared);
  foldersReadAhead_ = prepared.directories.size();
  LoadDirectory(InodeNumber(kRootDirectoryInode), &prepared);
}

// Data shorter than one entry header counts as parsed, except that empty data for a directory with
// linkState 1 gives false. The walker is built without linkSecondNames, so a further name of an
// already linked file is passed over.
bool ExtVolume::ParseDirectoryBlock(std::uint32_t directorySlot, std::span<const std::uint8_t> data) {
  FileNode* dir = open_.tree.inodes.NodeAt(directorySlot);
  if (dir == nullptr || data.data() == nullptr) return false;
  if (data.empty() && dir->linkState == 1) return false;
  if (data.size() < kDirEntryHeader || open_.fileSystem.blockSize() == 0) return true;
  return DirectoryWalker(*this).WalkData(directorySlot, data);
}

bool ExtVolume::IsValidDirEntry(std::span<const std::uint8_t> bytes) const {
  return IsDirEntry(bytes, FoundEntryRule(open_.fileSystem.inodesCount()));
}

void ExtVolume::CollectDirEntries(std::span<const std::uint8_t> data,
                                  std::multimap<std::uint32_t, DirEntryRecord>* target, std::uint32_t parent) const {
  if (data.data() == nullptr || target == nullptr) return;
  CollectFoundEntries(*this, data, FoundEntries::kLiveAndRemoved, parent, *target);
}

}  // namespace ferrox
