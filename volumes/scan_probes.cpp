#include "volumes/scan_probes.h"

#include <vector>

#include "storage/byte_reader.h"
#include "volumes/fs_probes.h"
#include "volumes/probe_reads.h"

namespace ferrox {
namespace {

// Block sizes beyond 64 KiB do not exist on EXT; refusing them keeps a
// forged log block size from turning into a huge read.
constexpr unsigned kMaxLogBlockSize = 6;

std::uint64_t BlockSizeOf(const ByteReader& sb) { return 1024ull << (sb.Le32(24) & 31); }

// start × 512 + block × blockSize, or false when it does not fit 64 bits.
bool BlockByteOffset(std::uint64_t startSector, std::uint64_t block, std::uint64_t blockSize, std::uint64_t& offset) {
  std::uint64_t blockBytes = 0;
  if (__builtin_mul_overflow(block, blockSize, &blockBytes)) return false;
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
// inode mapped by extents (flag 0x80000) the start of its first extent, since
// there the pointer field holds the extent header instead.
std::uint64_t FirstDataBlock(const ByteReader& inode) {
  constexpr std::uint32_t kExtentsFlag = 0x80000;
  if ((inode.Le32(32) & kExtentsFlag) == 0) return inode.Le32(40);
  const ByteReader header = inode.Sub(40, 60);
  // A leaf header (magic 0xF30A, depth 0) with at least one extent.
  if (header.Le16(0) != 0xF30A || header.Le16(2) == 0 || header.Le16(6) != 0) return 0;
  const ByteReader extent = header.Sub(12, 12);
  return (std::uint64_t{extent.Le16(6)} << 32) | extent.Le32(8);
}

}  // namespace

ExtLimits LimitsOfSuperblock(std::span<const std::uint8_t> superblock) {
  const ByteReader sb(superblock);
  return {sb.Le32(0), (static_cast<std::uint64_t>(sb.Le32(336)) << 32) | sb.Le32(4)};
}

std::uint64_t LocateExtPartition(Device& device, std::span<const std::uint8_t> superblock, std::uint64_t foundSector,
                                 PartitionRecord& record) {
  return LocateExtPartition(device, superblock, foundSector, record, LimitsOfSuperblock(superblock));
}

std::uint64_t LocateExtPartition(Device& device, std::span<const std::uint8_t> superblock,
                                 std::uint64_t foundSector, PartitionRecord& record, const ExtLimits& limits) {
  const ByteReader sb(superblock);
  const std::uint64_t group = sb.Le16(90);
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
    if (__builtin_mul_overflow(group, std::uint64_t{sb.Le32(32)}, &groupBlocks)) return kNoExtPartition;
    if (__builtin_add_overflow(groupBlocks, std::uint64_t{sb.Le32(20)}, &block)) return kNoExtPartition;
    if (__builtin_mul_overflow(block, BlockSizeOf(sb), &bytes)) return kNoExtPartition;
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
  if (sb.Le16(90) != 0) return true;
  if ((sb.Le32(24) & 31) > kMaxLogBlockSize) return false;
  const std::uint64_t blockSize = BlockSizeOf(sb);

  // Group descriptors follow the block that holds the superblock.
  std::vector<std::uint8_t> block;
  if (!ReadBlock(device, startSector, std::uint64_t{sb.Le32(20)} + 1, blockSize, block)) return false;
  const ByteReader descriptor(block);
  const std::uint64_t inodeTable = descriptor.Le32(8);
  if (descriptor.Le32(0) > limits.blockCount || descriptor.Le32(4) > limits.blockCount ||
      inodeTable > limits.blockCount) {
    return false;
  }

  // Inode 2, the root directory, is the second slot of the first table block.
  if (!ReadBlock(device, startSector, inodeTable, blockSize, block)) return false;
  const ByteReader root(ByteReader(block).Sub(sb.Le16(88), 128));
  const std::uint64_t rootDataBlock = FirstDataBlock(root);
  if ((root.Le16(0) & 0xC000) == 0) return false;
  if (root.Le32(4) == 0 && root.Le32(108) == 0 && root.Le16(26) == 0) return false;

  if (!ReadBlock(device, startSector, rootDataBlock, blockSize, block)) return false;
  const ByteReader entries(block);
  return IsValidDirEntry(entries.Slice(0, 12), limits.inodeCount) && entries.Matches(8, ".") &&
         IsValidDirEntry(entries.Slice(12, 12), limits.inodeCount) && entries.Matches(20, "..");
}

bool IsValidDirEntry(std::span<const std::uint8_t> entry, std::uint64_t inodeCount) {
  const ByteReader view(entry);
  const std::uint8_t fileType = view.U8(7);
  if (fileType != 1 && fileType != 2 && fileType != 7) return false;
  const std::uint8_t nameLength = view.U8(6);
  if (nameLength == 0) return false;
  const std::uint16_t recordLength = view.Le16(4);
  if (recordLength <= nameLength || recordLength <= 8 || recordLength % 4 != 0) return false;
  const std::uint32_t inode = view.Le32(0);
  return inode <= inodeCount && inode != 0 && inode != 3 && inode != 4 && inode != 5;
}

}  // namespace ferrox
