#include "volumes/fs_probes.h"

#include <vector>

#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"
#include "volumes/probe_reads.h"

namespace ferrox {

bool IsValidSuperblock(std::span<const std::uint8_t> superblock) {
  const ByteReader sb(superblock);
  if (sb.size() < kSuperblockSize) return false;
  if (sb.Le16(kSbMagic) != kExtMagic) return false;
  if (sb.Le32(kSbCreatorOs) != 0) return false;
  if (sb.Le16(kSbInodeSize) < kGoodOldInodeSize) return false;
  // The block size is a 32-bit value, as the reader holds it: a log block
  // size above 21 shifts it out to 0. Callers then rely on the size fitting
  // 32 bits when they multiply it by a block count.
  const auto blockSize = static_cast<std::uint32_t>(ExtBlockSize(sb));
  if (blockSize == 0) return false;
  const std::uint32_t blocksPerGroup = sb.Le32(kSbBlocksPerGroup);
  if (blocksPerGroup == 0 || sb.Le32(kSbInodesPerGroup) == 0) return false;
  if (sb.Le32(kSbFreeInodes) > sb.Le32(kSbInodesCount)) return false;
  const std::uint64_t blockCount = ExtBlocksCount(sb);
  const std::uint64_t freeBlocks =
      (static_cast<std::uint64_t>(sb.Le32(kSbFreeBlocksHi)) << 32) | sb.Le32(kSbFreeBlocksLo);
  if (freeBlocks >= blockCount) return false;
  // A file system may fit in one block group; it needs a block count and a
  // first data block inside it.
  return blockCount >= 1 && sb.Le32(kSbFirstDataBlock) < blockCount;
}

std::string ExtVariantName(std::span<const std::uint8_t> superblock) {
  const ByteReader sb(superblock);
  if ((sb.Le32(kSbFeatureCompat) & kCompatHasJournal) == 0) return "EXT2";
  return (sb.Le32(kSbFeatureIncompat) & kIncompatExtents) ? "EXT4" : "EXT3";
}

std::string SuperblockVolumeName(std::span<const std::uint8_t> superblock) {
  return ByteReader(superblock).CString(kSbVolumeName, kSbVolumeNameBytes);
}

std::string ProbeExtAt(Device& device, std::uint64_t sector) {
  // A sector from a table or from LVM metadata may lie beyond any 64-bit
  // byte offset; it reads as zeros rather than wrapping around to the start.
  const auto superblock = ReadSectorBytes(device, sector, 1024);
  return IsValidSuperblock(superblock) ? ExtVariantName(superblock) : "";
}

}  // namespace ferrox
