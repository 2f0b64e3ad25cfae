#pragma once

#include <cstdint>
#include <vector>

#include "storage/device.h"

namespace ferrox {

// The sectors that hold a disk's partition tables, found the way the
// partition walk finds them: sector 0 when it carries the boot signature,
// every EBR of the extended partitions' chains (each once, at most as many
// links as the walk follows), and for a GPT (behind a protective entry, or
// at sector 1 by its signature) its header, its entry array, the backup
// header its AlternateLBA names and that header's own entry array. Only
// sectors inside the device, each once, ascending.
struct TableSectorList {
  std::vector<std::uint64_t> sectors;
  bool readFailed = false;  // a table sector inside the device could not be read
  bool hasGpt = false;      // a GPT header (primary or backup) was seen
};
TableSectorList FindTableSectors(Device& device);

// True when the disk carries a GPT: a protective entry in sector 0, or the
// signature "EFI PART" in sector 1 or in the last sector.
bool DiskHasGpt(Device& device);

}  // namespace ferrox
