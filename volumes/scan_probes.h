#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "storage/device.h"
#include "storage/partition_record.h"
#include "volumes/dir_entry_rule.h"  // IsValidDirEntry, the probes' test of a root's entries

namespace ferrox {

// Probes of the lost-partition scan: given an EXT superblock found at some
// sector of a source, where does its file system start, and does a root
// directory really sit there?

// The limits that directory entries and group descriptors are checked
// against: the inode and block counts of the file system being confirmed.
struct ExtLimits {
  std::uint64_t inodeCount = 0;
  std::uint64_t blockCount = 0;
};

// The counts stated by a superblock (inode count; 64-bit block count).
ExtLimits LimitsOfSuperblock(std::span<const std::uint8_t> superblock);

// Returned by LocateExtPartition when no file system starts there.
inline constexpr std::uint64_t kNoExtPartition = 1;

// For `superblock`, found at sector `foundSector` of `device`: the first
// sector of its file system, or kNoExtPartition. Fills `record`'s
// altSuperblockSector / usePrimarySuperblock (the found copy is used when
// the primary one is damaged) and, on success, its fsName. Without limits
// the counts of the found superblock are used.
std::uint64_t LocateExtPartition(Device& device, std::span<const std::uint8_t> superblock, std::uint64_t foundSector,
                                 PartitionRecord& record);
std::uint64_t LocateExtPartition(Device& device, std::span<const std::uint8_t> superblock,
                                 std::uint64_t foundSector, PartitionRecord& record, const ExtLimits& limits);

// Checks that group 0's descriptor and the root directory of a file system
// starting at `startSector` look right. A backup superblock (group number
// not 0) passes at once.
bool ConfirmExtRoot(Device& device, std::span<const std::uint8_t> superblock, std::uint64_t startSector,
                    const ExtLimits& limits);

}  // namespace ferrox
