#include "volumes/scan_probes.h"

#include <vector>

#include "storage/byte_reader.h"
#include "storage/checked_math.h"
#include "volumes/ext_layout.h"
#include "volumes/fs_probes.h"
#include "volumes/probe_reads.h"

namespace ferrox {
namespace {

// Block sizes beyond 64 KiB do not exist on EXT; refusing them keeps a
// forged log block size from turning into a huge read.
constexpr unsigned kMaxLogBlockSize = 6;

// start × 512 + block × blockSize, or false when it does not fit 64 bits.
bool BlockByteOffset(std::uint64_t startSector, std::uint64_t block, std::uint64_t blockSize, std::uint64_t& offset) {
  std::uint64_t blockBytes = 0;
  if (!CheckedMul(block, blockSize, &blockBytes)) return false;
  return SectorByteOffset(startSector, blockBytes, offset);
}

bool ReadBlock(Device& device, std::uint64_t startSector, std::uint64_t block, std::uint64_t blockSize,
               std::vector<std::uint8_t>& out) {
  std::uint64_t offset = 0;
  if (!BlockByteOffset(startSector, block, blockSize, offset)) return false;
  out = ReadFixed(device, offset, static_cast<std::size_t>(blockSize));
  return true;
}

// The first data block of an inode: its first block pointer, or for an
// inode mapped by extents the start of its first extent, since there the
// pointer field holds the extent header instead.
std::uint64_t FirstDataBlock(const ByteReader& inode) {
  if ((inode.Le32(kInodeFlags) & kExtentsFlag) == 0) return inode.Le32(kInodeBlock);
  const ByteReader header = inode.Sub(kInodeBlock, kInodeBlockBytes);
  // A leaf header (depth 0) with at least one extent.
  if (header.Le16(kEhMagic) != kExtentMagic || header.Le16(kEhEntries) == 0 || header.Le16(kEhDepth) != 0) return 0;
  return ExtentLeafStart(header.Sub(kExtentHeaderBytes, kExtentEntryBytes));
}

}  // namespace

ExtLimits LimitsOfSuperblock(std::span<const std::uint8_t> superblock) {
  const ByteReader sb(superblock);
  return {sb.Le32(kSbInodesCount), ExtBlocksCount(sb)};
}

std::uint64_t LocateExtPartition(Device& device, std::span<const std::uint8_t> superblock, std::uint64_t foundSector,
                                 PartitionRecord& record) {
  return LocateExtPartition(device, superblock, foundSector, record, LimitsOfSuperblock(superblock));
}

std::uint64_t LocateExtPartition(Device& device, std::span<const std::uint8_t> superblock,
                                 std::uint64_t foundSector, PartitionRecord& record, const ExtLimits& limits) {
  const ByteReader sb(superblock);
  const std::uint64_t group = sb.Le16(kSbBlockGroupNumber);
  std::uint64_t start = 0;
  if (group == 0) {
    // The primary superblock lies 1,024 bytes (2 sectors) into its volume.
    if (foundSector < 2) return kNoExtPartition;
    start = foundSector - 2;
  } else {
    // A backup copy sits at the first block of its group.
    std::uint64_t groupBlocks = 0;
    std::uint64_t block = 0;
    std::uint64_t bytes = 0;
    if (!CheckedMul(group, std::uint64_t{sb.Le32(kSbBlocksPerGroup)}, &groupBlocks)) return kNoExtPartition;
    if (!CheckedAdd(groupBlocks, std::uint64_t{sb.Le32(kSbFirstDataBlock)}, &block)) return kNoExtPartition;
    if (!CheckedMul(block, ExtBlockSize(sb), &bytes)) return kNoExtPartition;
    const std::uint64_t distance = bytes / 512;
    if (distance > foundSector) return kNoExtPartition;
    start = foundSector - distance;
  }

  record.altSuperblockSector = 0;
  record.usePrimarySuperblock = 1;
  if (!IsValidSuperblock(ReadSectorBytes(device, start + 2, 1024))) {
    // The primary copy is damaged: the reader must use the one found.
    record.altSuperblockSector = foundSector;
    record.usePrimarySuperblock = 0;
  }
  if (!ConfirmExtRoot(device, superblock, start, limits)) return kNoExtPartition;
  record.fsName = ExtVariantName(superblock);
  return start;
}

bool ConfirmExtRoot(Device& device, std::span<const std::uint8_t> superblock, std::uint64_t startSector,
                    const ExtLimits& limits) {
  const ByteReader sb(superblock);
  if (sb.Le16(kSbBlockGroupNumber) != 0) return true;
  if ((sb.Le32(kSbLogBlockSize) & 31) > kMaxLogBlockSize) return false;
  const std::uint64_t blockSize = ExtBlockSize(sb);

  // Group descriptors follow the block that holds the superblock.
  std::vector<std::uint8_t> block;
  if (!ReadBlock(device, startSector, std::uint64_t{sb.Le32(kSbFirstDataBlock)} + 1, blockSize, block)) return false;
  const ByteReader descriptor(block);
  const std::uint64_t inodeTable = descriptor.Le32(kGdInodeTableLo);
  if (descriptor.Le32(kGdBlockBitmapLo) > limits.blockCount || descriptor.Le32(kGdInodeBitmapLo) > limits.blockCount ||
      inodeTable > limits.blockCount) {
    return false;
  }

  // Inode 2, the root directory, is the second slot of the first table block.
  if (!ReadBlock(device, startSector, inodeTable, blockSize, block)) return false;
  const ByteReader root(ByteReader(block).Sub(sb.Le16(kSbInodeSize), kGoodOldInodeSize));
  const std::uint64_t rootDataBlock = FirstDataBlock(root);
  if ((root.Le16(kInodeMode) & (kModeRegular | kModeDirectory)) == 0) return false;
  if (root.Le32(kInodeSizeLo) == 0 && root.Le32(kInodeSizeHi) == 0 && root.Le16(kInodeLinks) == 0) return false;

  if (!ReadBlock(device, startSector, rootDataBlock, blockSize, block)) return false;
  const ByteReader entries(block);
  return IsValidDirEntry(entries.Slice(0, 12), limits.inodeCount) && entries.Matches(8, ".") &&
         IsValidDirEntry(entries.Slice(12, 12), limits.inodeCount) && entries.Matches(20, "..");
}

}  // namespace ferrox
