// Directory blocks parsed into the entries the tree walk links.
#include "extfs/prepared_entries.h"

#include <algorithm>

#include "extfs/ext_file_system.h"
#include "extfs/file_tree.h"
#include "extfs/inode_data.h"
#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"

namespace ferrox {

namespace {

bool IsDotName(std::span<const std::uint8_t> name) {
  return (name.size() == 1 && name[0] == '.') || (name.size() == 2 && name[0] == '.' && name[1] == '.');
}

// One entry's part of PrepareEntries.
void PrepareEntry(ExtFileSystem& fs, const FileTree& tree, std::uint32_t dirSlot, const ByteReader& entry,
                  PreparedEntryList& out) {
  const std::uint32_t inode = entry.Le32(kDeInode);
  const std::uint8_t nameLength = entry.U8(kDeNameLength);
  const std::uint8_t fileType = entry.U8(kDeFileType);
  if (inode < 2) return;
  // A name that would run past the block read is no entry.
  if (!entry.Has(kDirEntryHeader, nameLength)) return;
  bool isFile = fileType == kDirEntryFile || fileType == kDirEntrySymlink;
  if (!isFile && fileType != kDirEntryDirectory && fileType != kDirEntryUnknown) return;
  const auto raw = entry.Slice(kDirEntryHeader, nameLength);
  const std::uint32_t slot = tree.inodes.Find(inode);
  if (slot == kNoSlot) {
    // The entry names an inode whose table block could not be read: the
    // folder lists less than it holds.
    if (tree.InodeUnreadable(inode)) out.entries.push_back(PreparedEntry{kNoSlot, 0, 0, 0});
    return;
  }
  if (slot == dirSlot) return;
  // Without the filetype feature an entry does not say what it names: the
  // inode's mode does (a device, FIFO or socket is passed over, as its
  // entry type would be).
  if (fileType == kDirEntryUnknown) {
    const auto record = ReadRawInode(fs, inode);
    if (!record) return;
    const std::uint16_t type = ByteReader(*record).Le16(kInodeMode) & kModeTypeMask;
    if (type != kModeRegular && type != kModeSymlink && type != kModeDirectory) return;
    isFile = type != kModeDirectory;
  }
  if (!isFile && IsDotName(raw)) return;
  out.entries.push_back(PreparedEntry{slot, static_cast<std::uint32_t>(out.names.size()), nameLength, isFile});
  out.names.append(reinterpret_cast<const char*>(raw.data()), raw.size());
}

}  // namespace

void PrepareEntries(ExtFileSystem& fs, const FileTree& tree, std::uint32_t dirSlot, std::span<const std::uint8_t> data,
                    std::uint32_t blockSize, PreparedEntryList& out) {
  if (blockSize == 0) return;
  // Entries never cross a block boundary: each block is parsed on its own,
  // so garbage in one block does not hide the blocks after it.
  for (std::size_t blockStart = 0; blockStart < data.size(); blockStart += blockSize) {
    const std::size_t blockEnd = std::min<std::size_t>(data.size(), blockStart + blockSize);
    std::size_t offset = blockStart;
    while (blockEnd - offset >= kDirEntryHeader) {
      const ByteReader entry(data.data() + offset, blockEnd - offset);
      PrepareEntry(fs, tree, dirSlot, entry, out);
      const std::uint16_t recLen = entry.Le16(kDeRecordLength);
      if (recLen <= kDirEntryHeader) break;
      offset += recLen;
      if (offset >= blockEnd) break;
    }
  }
}

}  // namespace ferrox
