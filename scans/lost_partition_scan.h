#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/device.h"
#include "storage/progress_sink.h"

namespace ferrox {

// The search for EXT file systems that no partition table lists, over one
// device (a disk, an image, a physical volume). Positions are sectors of
// that device.

enum class PartitionScanMode : std::uint32_t { kCylinder = 0, kSector = 1 };

struct PartitionScanRequest {
  PartitionScanMode mode = PartitionScanMode::kCylinder;
  // Cylinder mode: the geometry assumed; both must be above 0.
  std::uint32_t heads = 0;
  std::uint32_t sectorsPerTrack = 0;
  // File systems starting at one of these sectors are known already (the
  // table's partitions, earlier finds) and are not reported again.
  std::vector<std::uint64_t> knownStarts;
  // Sector mode reads the device in requests of this size.
  std::size_t chunkBytes = std::size_t{4} << 20;
};

// One file system found.
struct FoundExtPartition {
  std::uint64_t startSector = 0;
  // Its size from the superblock, clipped to the device when the file
  // system runs past the device's end (then `truncated`).
  std::uint64_t sectorCount = 0;
  bool truncated = false;
  std::string fsName;      // "EXT2", "EXT3", "EXT4"
  std::string volumeName;  // may be empty
  std::array<std::uint8_t, 16> uuid{};
  // Where the superblock that led to it lies; a backup copy when the
  // primary one is damaged.
  std::uint64_t superblockSector = 0;
  // 1: open from the primary superblock 2 sectors in; 0: from the copy at
  // superblockSector.
  std::uint32_t usePrimarySuperblock = 1;
};

struct PartitionScanOutcome {
  bool ran = false;      // false: the request could not be run (no geometry)
  bool stopped = false;  // the stop flag ended it early
  std::vector<FoundExtPartition> finds;  // in the order found, by start
  std::uint64_t bytesRead = 0;
  // Sectors of the scan's reads that could not be read (read as zeros and
  // passed over); a sector two reads touch counts twice.
  std::uint64_t unreadableSectors = 0;
};

// Runs the scan. Sector mode tests every 512-byte position of the device
// (the last one included); cylinder mode the first two tracks of every
// cylinder, the partial last one included, and the primary-superblock
// position 2 sectors after every 1 MiB boundary, where today's tools put
// partitions. Progress: sector mode a range of 10,000 with the position
// after each request, cylinder mode one step per cylinder; the stop flag
// is polled after each. Unreadable sectors read as zeros and are skipped,
// and counted in unreadableSectors.
PartitionScanOutcome ScanForExtPartitions(Device& device, const PartitionScanRequest& request,
                                          ProgressSink* sink = nullptr);

}  // namespace ferrox
