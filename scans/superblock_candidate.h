#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ferrox {

// What the lost-partition scan learns from the bytes at one sector before
// it reads anything else: whether they hold an EXT superblock and, if so,
// where that superblock's file system starts and how long it is.

inline constexpr std::size_t kSuperblockBytes = 1024;

// The cheap first filter, run on every 512-byte position: the EXT magic
// 0xEF53 at byte 56. `sector` must hold at least 58 bytes.
inline bool HasExtMagic(const std::uint8_t* sector) { return sector[56] == 0x53 && sector[57] == 0xEF; }

struct SuperblockCandidate {
  std::uint64_t foundSector = 0;  // where the superblock was read
  std::uint32_t groupNumber = 0;  // 0 for the primary copy, else a backup's group
  std::uint64_t blockSize = 0;
  std::uint64_t blockCount = 0;   // high half only under the 64-bit feature
  std::uint64_t startSector = 0;  // first sector of its file system
  std::uint64_t sectorCount = 0;  // blockCount blocks in sectors
  std::string volumeName;
  std::array<std::uint8_t, 16> uuid{};
};

// The candidate test on the bytes at `foundSector` (up to 1,024 of them;
// missing bytes read as zero): the superblock test the partition walk uses,
// a block size EXT can have, a group number inside the file system, and a
// start and size that fit 64 bits. A backup copy (group number not 0) gives
// the start of the file system it belongs to, never its own. Nothing when
// the bytes are no such superblock.
std::optional<SuperblockCandidate> ReadSuperblockCandidate(std::span<const std::uint8_t> bytes,
                                                           std::uint64_t foundSector);

}  // namespace ferrox
