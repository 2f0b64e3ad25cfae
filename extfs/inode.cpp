#include "extfs/inode.h"

#include <algorithm>
#include <cstring>

#include "extfs/ext_volume.h"
#include "extfs/extent_walk.h"
#include "storage/byte_reader.h"

namespace ferrox {

std::uint16_t InodeKind(std::uint16_t mode, std::uint16_t links, std::uint32_t dtime) {
  const bool deleted = links == 0 && dtime != 0;
  // The type bits are tested one at a time, so a symbolic link (0xA000)
  // and a socket (0xC000) count as files, a block device (0x6000) as a
  // directory, a character device (0x2000) or FIFO (0x1000) as other.
  if (mode & kModeRegular) return deleted ? kKindDeletedFile : kKindFile;
  if (mode & kModeDirectory) return deleted ? kKindDeletedDirectory : kKindDirectory;
  return kKindOther;
}

bool ExtVolume::DecodeInode(std::span<const std::uint8_t> raw, InodeNumber number, DecodedInode& out) {
  const ByteReader inode(raw.first(std::min(raw.size(), kInodeCoreBytes)));
  const std::uint32_t sizeLow = inode.Le32(kInodeSizeLo);
  const std::uint16_t links = inode.Le16(kInodeLinks);
  if (sizeLow == 0 && inode.Le32(kInodeBlock) == 0 && links == 0) return false;

  out.inodeNumber = number.value();
  out.kind = InodeKind(inode.Le16(kInodeMode), links, inode.Le32(kInodeDeletionTime));
  out.size = InodeSize(inode);
  out.changeTime = inode.Le32(kInodeChangeTime);
  out.extents.clear();
  out.damagedMapBlocks = 0;
  out.blockPointers.fill(0);
  out.usesExtents = (inode.Le32(kInodeFlags) & kExtentsFlag) != 0;
  out.symlink = (inode.Le16(kInodeMode) & kModeTypeMask) == kModeSymlink;
  if (!out.usesExtents) {
    for (std::uint32_t i = 0; i < kBlockPointers; ++i) out.blockPointers[i] = inode.Le32(kInodeBlock + 4 * i);
    return true;
  }
  static const ExtentWalkRules kLive;
  const ExtentWalkResult walked = WalkExtentTree(inode.Slice(kInodeBlock, kInodeBlockBytes),
                                                 open_.fileSystem.blockSize(), diskBlocks_, kLive, out.extents);
  if (!walked.rootSound) return false;
  out.damagedMapBlocks = walked.damagedBlocks;
  return true;
}

std::optional<InodeRecord> ExtVolume::ReadInode(InodeNumber number) {
  ExtFileSystem& fs = open_.fileSystem;
  const auto where = fs.LocateInode(number);
  if (!where) return std::nullopt;
  if (where->tableBlock.value() >= fs.blocksCount() + fs.inodeTableSectors / 2 + 1) return std::nullopt;
  std::vector<std::uint8_t> table(static_cast<std::size_t>(fs.inodeTableSectors) * 512, 0);
  if (table.empty()) return std::nullopt;
  fs.ReadBlocks(where->tableBlock, table.data(), static_cast<std::uint32_t>(table.size()));
  const std::uint16_t inodeSize = fs.inodeSize();
  const ByteReader reader(table);
  InodeRecord out;
  const auto record = reader.Slice(where->byteOffset, inodeSize);
  out.bytes.assign(record.begin(), record.end());
  out.bytes.resize(inodeSize, 0);
  out.core.fill(0);
  std::copy_n(out.bytes.begin(), std::min<std::size_t>(out.bytes.size(), out.core.size()), out.core.begin());
  out.extentHeader.fill(0);
  out.leafEntries.clear();
  out.indexEntries.clear();
  const ByteReader core(out.core.data(), out.core.size());
  if ((core.Le32(kInodeFlags) & kExtentsFlag) == 0) return out;
  std::copy_n(out.core.begin() + kInodeBlock, kExtentHeaderBytes, out.extentHeader.begin());
  const ByteReader root = core.Sub(kInodeBlock, kInodeBlockBytes);
  if (root.Le16(kEhMagic) != kExtentMagic) return out;
  const std::uint16_t entries = root.Le16(kEhEntries);
  if (entries > kInodeExtentRootEntries) return std::nullopt;
  auto& target = root.Le16(kEhDepth) > 0 ? out.indexEntries : out.leafEntries;
  for (std::uint16_t i = 0; i < entries; ++i) {
    std::array<std::uint8_t, 12> entry{};
    std::copy_n(out.core.begin() + kInodeBlock + kExtentHeaderBytes + kExtentEntryBytes * i, kExtentEntryBytes,
                entry.begin());
    target.push_back(entry);
  }
  return out;
}

}  // namespace ferrox
