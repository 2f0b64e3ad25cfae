#include "scans/superblock_candidate.h"

#include "storage/byte_reader.h"
#include "volumes/fs_probes.h"

namespace ferrox {
namespace {

// Block sizes beyond 64 KiB do not exist on EXT.
constexpr std::uint32_t kMaxLogBlockSize = 6;
constexpr std::uint32_t kIncompat64Bit = 0x80;

}  // namespace

std::optional<SuperblockCandidate> ReadSuperblockCandidate(std::span<const std::uint8_t> bytes,
                                                           std::uint64_t foundSector) {
  if (!IsValidSuperblock(bytes)) return std::nullopt;
  const ByteReader sb(bytes);
  const std::uint32_t logBlockSize = sb.Le32(24);
  if (logBlockSize > kMaxLogBlockSize) return std::nullopt;

  SuperblockCandidate candidate;
  candidate.foundSector = foundSector;
  candidate.groupNumber = sb.Le16(90);
  candidate.blockSize = 1024ull << logBlockSize;
  candidate.blockCount = sb.Le32(4);
  if (sb.Le32(96) & kIncompat64Bit) candidate.blockCount |= static_cast<std::uint64_t>(sb.Le32(336)) << 32;

  const std::uint64_t blocksPerGroup = sb.Le32(32);
  const std::uint64_t firstDataBlock = sb.Le32(20);
  if (firstDataBlock >= candidate.blockCount) return std::nullopt;

  std::uint64_t distance = 2;  // the primary copy lies 1,024 bytes in
  if (candidate.groupNumber != 0) {
    // A backup sits at the first block of its group, which must be a
    // group of this file system.
    const std::uint64_t groups = (candidate.blockCount - firstDataBlock + blocksPerGroup - 1) / blocksPerGroup;
    if (candidate.groupNumber >= groups) return std::nullopt;
    const std::uint64_t block = firstDataBlock + candidate.groupNumber * blocksPerGroup;
    std::uint64_t byteDistance = 0;
    if (__builtin_mul_overflow(block, candidate.blockSize, &byteDistance)) return std::nullopt;
    // With 1,024-byte blocks the group's first block holds the copy at its
    // start; with larger blocks too (only group 0 keeps it 1,024 bytes in).
    distance = byteDistance / 512;
  }
  if (distance > foundSector) return std::nullopt;
  candidate.startSector = foundSector - distance;

  if (__builtin_mul_overflow(candidate.blockCount, candidate.blockSize / 512, &candidate.sectorCount)) {
    return std::nullopt;
  }
  std::uint64_t end = 0;
  if (__builtin_add_overflow(candidate.startSector, candidate.sectorCount, &end)) return std::nullopt;

  candidate.volumeName = SuperblockVolumeName(bytes);
  for (std::size_t i = 0; i < candidate.uuid.size(); ++i) candidate.uuid[i] = sb.U8(104 + i);
  return candidate;
}

}  // namespace ferrox
