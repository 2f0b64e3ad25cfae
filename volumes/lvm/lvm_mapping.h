#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "storage/lvm_records.h"
#include "storage/partition_record.h"

namespace ferrox {

// The first record of physicalVolumes whose pvUuid equals `pvId` exactly;
// none for an empty id.
LvmPhysicalVolume* FindPhysicalVolume(const std::string& pvId);

struct LogicalVolumeLocation {
  LvmPhysicalVolume* physicalVolume = nullptr;  // of the first segment
  std::uint64_t startSector = 0;                // absolute on that volume's device
};
// Where the first segment starts; nothing without segments or when its
// physical volume is not loaded.
std::optional<LogicalVolumeLocation> LogicalVolumeStart(const LvmLogicalVolume& volume);

// Reads `length` bytes at byte `offset` of the logical volume, piecewise
// across its segments and physical volumes; every segment is read as one
// linear run on its first stripe. True when the whole length was delivered:
// false for a request beyond sizeSectors, a segment whose physical volume is
// not loaded or cannot be opened, and a short device read (what was read is
// still in the buffer, the rest zeros). Extents inside the volume that no
// segment covers read as zeros.
bool ReadLogicalVolume(const LvmLogicalVolume& volume, std::uint64_t offset, void* buffer, std::size_t length);

// What the two texts of a device-tree item (its parent's column 0 and its
// own) name: a partition, a logical volume or a scanned partition.
// Without logical-volume mode (and for an item not ending in "scan"): the
// first partition named (or mounted as) the item under the source whose
// display name is the parent that opens as an EXT volume (OpensAsExtVolume). Otherwise: under the physical volume
// whose deviceName is the parent, the first logical volume of that name,
// else the first scanned partition with that name or mount point.
using NamedVolume = std::variant<std::monostate, PartitionRecord*, LvmLogicalVolume*>;
NamedVolume FindVolumeByNames(const std::string& parentText, const std::string& itemText, bool logicalVolumeMode);

}  // namespace ferrox
