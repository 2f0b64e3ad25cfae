#pragma once

#include <cstdint>
#include <vector>

#include "storage/disk_source.h"
#include "storage/lvm_records.h"

namespace ferrox {

// Process-wide results of discovery, filled on the interface thread before
// any worker exists and read by everything after.
// Drives in ascending number, then images in the order opened.
extern std::vector<DiskSource> diskSources;
// LVM2 physical volumes in the order found.
extern std::vector<LvmPhysicalVolume> physicalVolumes;
// 0 nothing LVM found since the last reset, 1 a whole source is a physical
// volume, 2 a partition is.
extern std::uint32_t lvmDiscovery;

}  // namespace ferrox
