#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "storage/device_set.h"
#include "storage/lvm_records.h"
#include "storage/partition_record.h"
#include "storage/source_lists.h"
#include "volumes/lvm/segment_layout.h"

namespace ferrox {

// The first record of lists.physicalVolumes whose pvUuid equals `pvId`
// exactly; none for an empty id.
LvmPhysicalVolume* FindPhysicalVolume(SourceLists& lists, const std::string& pvId);
const LvmPhysicalVolume* FindPhysicalVolume(const SourceLists& lists, const std::string& pvId);

// The physical volumes a logical volume's segments lie on, copied out of
// the lists once on the lists' thread: all a read of the volume needs of
// them, whatever happens to the lists meanwhile (a group closed, an image
// opened). The copies are shared by every device and operation that reads
// the volume and never change.
struct LogicalVolumeHolders {
  // The extent size that measures the volume's segments (0: none known).
  std::uint32_t extentSize = 0;
  // The loaded physical volumes its segments and stripes name, each once
  // (their own logical-volume and scanned-partition lists left out).
  std::vector<std::shared_ptr<const LvmPhysicalVolume>> volumes;

  // The copy whose pvUuid is `pvId`; none for an empty id.
  const LvmPhysicalVolume* Find(const std::string& pvId) const;
  // The device paths of the copies, each once, in order.
  std::vector<std::string> Paths() const;
};
LogicalVolumeHolders FindHolders(const SourceLists& lists, const LvmLogicalVolume& volume);

struct LogicalVolumeLocation {
  const LvmPhysicalVolume* physicalVolume = nullptr;  // of the first segment
  std::uint64_t startSector = 0;                      // absolute on that volume's device
};
// Where the first segment starts; nothing without segments or when its
// physical volume is not loaded.
std::optional<LogicalVolumeLocation> LogicalVolumeStart(const SourceLists& lists, const LvmLogicalVolume& volume);
std::optional<LogicalVolumeLocation> LogicalVolumeStart(const LogicalVolumeHolders& holders,
                                                        const LvmLogicalVolume& volume);

// The first segment of `volume` whose bytes cannot be read from its areas
// (kReadable and segment 0 when every segment can), measured with the
// group's extent size.
struct LayoutFault {
  SegmentLayout layout = SegmentLayout::kReadable;
  std::size_t segment = 0;
};
LayoutFault CheckLogicalVolumeLayout(const SourceLists& lists, const LvmLogicalVolume& volume);
LayoutFault CheckLogicalVolumeLayout(const LogicalVolumeHolders& holders, const LvmLogicalVolume& volume);

// Reads `length` bytes at byte `offset` of the logical volume, piecewise
// across its segments and physical volumes: a linear segment as one run on
// its volume, a striped one chunk by chunk (stripeSize sectors each) over
// its stripes in turn. True when the whole length was delivered: false for
// a request beyond sizeSectors, a volume with a segment that
// CheckLogicalVolumeLayout refuses, a segment whose physical volume is not
// loaded or cannot be opened, and a short device read (what was read is
// still in the buffer, the rest zeros). Extents inside the volume that no
// segment covers read as zeros. The physical volumes are those of
// `holders`; their devices come from `devices`, which opens each of them
// once for as long as it lives, and are read by `path`. Never touches
// the lists.
bool ReadLogicalVolume(const LvmLogicalVolume& volume, const LogicalVolumeHolders& holders, std::uint64_t offset,
                       void* buffer, std::size_t length, DeviceSet& devices, ReadPath path = ReadPath::kCached);
// The same for one read on its own, on the lists' thread: the holders are
// found in `lists`, the devices opened for this read and closed after it.
bool ReadLogicalVolume(const SourceLists& lists, const LvmLogicalVolume& volume, std::uint64_t offset, void* buffer,
                       std::size_t length);

// What the two texts of a device-tree item (its parent's column 0 and its
// own) name: a partition, a logical volume or a scanned partition.
// Without logical-volume mode (and for an item not ending in "scan"): the
// first partition named (or mounted as) the item under the source whose
// display name is the parent that opens as an EXT volume (OpensAsExtVolume). Otherwise: under the physical volume
// whose deviceName is the parent, the first logical volume of that name,
// else the first scanned partition with that name or mount point.
using NamedVolume = std::variant<std::monostate, PartitionRecord*, LvmLogicalVolume*>;
NamedVolume FindVolumeByNames(SourceLists& lists, const std::string& parentText, const std::string& itemText,
                              bool logicalVolumeMode);

}  // namespace ferrox
