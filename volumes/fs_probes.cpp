#include "volumes/fs_probes.h"

#include <vector>

#include "storage/byte_reader.h"
#include "volumes/probe_reads.h"

namespace ferrox {

bool IsValidSuperblock(std::span<const std::uint8_t> superblock) {
  const ByteReader sb(superblock);
  if (sb.size() < 1024) return false;
  if (sb.Le16(56) != 0xEF53) return false;
  if (sb.Le32(72) != 0) return false;
  if (sb.Le16(88) < 128) return false;
  // The block size is a 32-bit value, as the reader holds it: a log block
  // size above 21 shifts it out to 0. Callers then rely on the size fitting
  // 32 bits when they multiply it by a block count.
  const std::uint32_t blockSize = 1024u << (sb.Le32(24) & 31);
  if (blockSize == 0) return false;
  const std::uint32_t blocksPerGroup = sb.Le32(32);
  if (blocksPerGroup == 0 || sb.Le32(40) == 0) return false;
  if (sb.Le32(16) > sb.Le32(0)) return false;
  const std::uint64_t blockCount = (static_cast<std::uint64_t>(sb.Le32(336)) << 32) | sb.Le32(4);
  const std::uint64_t freeBlocks = (static_cast<std::uint64_t>(sb.Le32(344)) << 32) | sb.Le32(12);
  if (freeBlocks >= blockCount) return false;
  // A file system may fit in one block group; it needs a block count and a
  // first data block inside it.
  return blockCount >= 1 && sb.Le32(20) < blockCount;
}

std::string ExtVariantName(std::span<const std::uint8_t> superblock) {
  const ByteReader sb(superblock);
  if ((sb.Le32(92) & 0x4) == 0) return "EXT2";
  return (sb.Le32(96) & 0x40) ? "EXT4" : "EXT3";
}

std::string SuperblockVolumeName(std::span<const std::uint8_t> superblock) {
  return ByteReader(superblock).CString(120, 16);
}

std::string ProbeExtAt(Device& device, std::uint64_t sector) {
  // A sector from a table or from LVM metadata may lie beyond any 64-bit
  // byte offset; it reads as zeros rather than wrapping around to the start.
  const auto superblock = ReadSectorBytes(device, sector, 1024);
  return IsValidSuperblock(superblock) ? ExtVariantName(superblock) : "";
}

}  // namespace ferrox
