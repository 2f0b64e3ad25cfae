#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/partition_record.h"

namespace ferrox {

// One segment of a logical volume as the metadata describes it.
struct LvmSegment {
  std::int32_t startExtent = 0;
  std::uint32_t extentCount = 0;
  std::int32_t stripeCount = 0;
  std::string pvId;  // uuid of the first stripe's physical volume, no dashes
  std::uint64_t pvStartExtent = 0;
};

struct LvmLogicalVolume {
  std::string name;
  std::uint64_t sizeSectors = 0;
  std::int32_t segmentCount = 0;
  std::string fsType;
  std::vector<LvmSegment> segments;
};

// One LVM2 physical volume with its own copy of its group's metadata. A
// volume group is the set of these records that share one vgId.
struct LvmPhysicalVolume {
  std::string devicePath;
  std::string deviceName;
  std::uint64_t sizeBytes = 0;
  std::uint32_t cylinders = 0;
  std::uint32_t tracksPerCylinder = 0;
  std::uint32_t sectorsPerTrack = 0;
  std::vector<PartitionRecord> scannedPartitions;
  std::vector<LvmLogicalVolume> logicalVolumes;
  std::string pvUuid;
  std::string vgId;
  std::uint32_t extentSize = 0;
  std::uint64_t deviceSectors = 0;
  std::uint64_t dataStartSector = 0;
  std::uint32_t physicalExtentCount = 0;
  std::uint64_t partitionStartSector = 0;
  std::uint32_t inPartition = 0;
  // 1 when the volume lies on a physical drive, 0 on an image file (which
  // may live anywhere, /dev/shm included), as the source it was found on.
  std::uint32_t onPhysicalDrive = 0;
};

}  // namespace ferrox
