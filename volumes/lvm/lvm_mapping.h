#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "storage/device_set.h"
#include "storage/lvm_records.h"
#include "storage/partition_record.h"
#include "volumes/lvm/segment_layout.h"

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

// The first segment of `volume` whose bytes cannot be read from its areas
// (kReadable and segment 0 when every segment can), measured with the
// group's extent size.
struct LayoutFault {
  SegmentLayout layout = SegmentLayout::kReadable;
  std::size_t segment = 0;
};
LayoutFault CheckLogicalVolumeLayout(const LvmLogicalVolume& volume);

// Reads `length` bytes at byte `offset` of the logical volume, piecewise
// across its segments and physical volumes: a linear segment as one run on
// its volume, a striped one chunk by chunk (stripeSize sectors each) over
// its stripes in turn. True when the whole length was delivered: false for
// a request beyond sizeSectors, a volume with a segment that
// CheckLogicalVolumeLayout refuses, a segment whose physical volume is not
// loaded or cannot be opened, and a short device read (what was read is
// still in the buffer, the rest zeros). Extents inside the volume that no
// segment covers read as zeros. The physical volumes' devices come from
// `devices`, which opens each of them once for as long as it lives.
bool ReadLogicalVolume(const LvmLogicalVolume& volume, std::uint64_t offset, void* buffer, std::size_t length,
                       DeviceSet& devices);
// The same for one read on its own: the devices it needs are opened for
// this read and closed after it.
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
