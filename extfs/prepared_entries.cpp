// Directory blocks parsed into the entries the tree walk links.
#include "extfs/prepared_entries.h"

#include <algorithm>

#include "extfs/dir_block_entries.h"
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

// One entry's part of PrepareEntries, for an entry the linked rule took.
void PrepareEntry(ExtFileSystem& fs, const FileTree& tree, std::uint32_t dirSlot, const DirEntryView& entry,
                  PreparedEntryList& out) {
  const std::uint32_t inode = entry.fields.inode;
  const std::uint8_t fileType = entry.fields.fileType;
  bool isFile = fileType == kDirEntryFile || fileType == kDirEntrySymlink;
  const std::uint32_t slot = tree.inodes.Find(inode);
  if (slot == kNoSlot) {
    // The entry names an inode whose table block could not be read: the
    // folder lists less than it holds.
    if (tree.InodeUnreadable(inode)) out.entries.push_back(PreparedEntry{kNoSlot, 0, 0, 0});
    return;
  }
  if (slot == dirSlot) {
    if (!IsDotName(entry.name)) ++out.selfEntries;
    return;
  }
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
  if (!isFile && IsDotName(entry.name)) return;
  out.entries.push_back(
      PreparedEntry{slot, static_cast<std::uint32_t>(out.names.size()), entry.fields.nameLength, isFile});
  out.names.append(reinterpret_cast<const char*>(entry.name.data()), entry.name.size());
}

}  // namespace

void PrepareEntries(ExtFileSystem& fs, const FileTree& tree, std::uint32_t dirSlot, std::span<const std::uint8_t> data,
                    std::uint32_t blockSize, PreparedEntryList& out) {
  if (blockSize == 0) return;
  // Entries never cross a block boundary: each block is parsed on its own,
  // so garbage in one block does not hide the blocks after it. The loop is
  // DirBlockEntries' over the lenient chain and the linked rule, written
  // out: it runs for every entry of the tree, and the iterator's options,
  // read at run time, cost it a few percent.
  for (std::size_t blockStart = 0; blockStart < data.size(); blockStart += blockSize) {
    const auto block = data.subspan(blockStart, std::min<std::size_t>(data.size() - blockStart, blockSize));
    std::size_t offset = 0;
    while (block.size() - offset >= kDirEntryHeader) {
      const ByteReader entry(block.subspan(offset));
      const DirEntryFields fields = ReadDirEntryFields(entry);
      if (IsDirEntry(fields, entry.size(), LinkedEntryRule())) {
        PrepareEntry(fs, tree, dirSlot, DirEntryView{fields, entry.Slice(kDirEntryHeader, fields.nameLength), false},
                     out);
      }
      if (!StepDirChain(DirChain::kLenient, fields.recordLength, offset, block.size())) break;
    }
  }
}

}  // namespace ferrox
