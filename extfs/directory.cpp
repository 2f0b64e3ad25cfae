// Directory blocks: the live parser that links entries into the tree, the
// walk over a directory's data, and the collecting parser that also looks
// into the slack of entries.
#include <algorithm>
#include <optional>

#include "extfs/data_runs.h"
#include "extfs/directory_walker.h"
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

std::string_view AsText(std::span<const std::uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

std::string ExtVolume::ShownName(std::string_view raw) const {
  if (utf8Names_) return std::string(raw);
  auto converted = AnsiToUtf8(raw);
  return converted ? *converted : std::string(raw);
}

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
  if (prepared != nullptr && LinkInParallel(slot, *prepared)) return true;
  DirectoryWalker(*this, /*linkSecondNames=*/true, prepared).Walk(slot);
  return true;
}

void ExtVolume::LoadRootDirectory() {
  PreparedDirectories prepared;
  PrepareDirectories(DirectoryWalker::WalkBlockBudget(open_.fileSystem), open_.tree.inodes.Find(kRootDirectoryInode),
                     prepared);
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
