#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

// One partition, region or scanned partition of a source.
struct PartitionRecord {
  std::string diskPath;     // path of the source that holds it
  std::string driveLetter;  // mount point of the partition, when mounted
  std::string name;         // "Partition%d", a GPT or Apple entry name
  std::string label;        // volume label or a fixed type description
  std::string typeText;     // Apple partition type ("Apple_HFS", ...)
  std::string fsName;       // "EXT2", "EXT3", "EXT4", "EXT", "HFS", ...
  std::int32_t hfsKind = 0;
  std::uint64_t sectorCount = 0;
  std::uint64_t startSector = 0;
  std::uint8_t entryKind = 0;
  std::uint8_t typeByte = 0;
  std::uint32_t foundByScan = 0;
  std::uint32_t isLvmPv = 0;
  std::uint64_t altSuperblockSector = 0;
  // 1: the EXT superblock lies 2 sectors after startSector;
  // 0: use altSuperblockSector instead.
  std::uint32_t usePrimarySuperblock = 1;
  // 1: a file system found by the lost-partition scan that runs past the
  // end of its source; sectorCount is clipped to the source.
  std::uint32_t scanTruncated = 0;
};

}  // namespace ferrox
