#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "storage/lvm_records.h"
#include "storage/partition_record.h"

namespace ferrox {

// The first record of physicalVolumes whose pvUuid equals `pvId` exactly.
LvmPhysicalVolume* FindPhysicalVolume(const std::string& pvId);

struct LogicalVolumeLocation {
  LvmPhysicalVolume* physicalVolume = nullptr;  // of the first segment
  std::uint64_t startSector = 0;                // absolute on that volume's device
};
// Where the first segment starts; nothing without segments or when its
// physical volume is not loaded.
std::optional<LogicalVolumeLocation> LogicalVolumeStart(const LvmLogicalVolume& volume);

// Reads `length` bytes at byte `offset` of the logical volume, piecewise
// across its segments and physical volumes. True when the whole length was
// delivered.
bool ReadLogicalVolume(const LvmLogicalVolume& volume, std::uint64_t offset, void* buffer, std::size_t length);

// What the two texts of a device-tree item (its parent's column 0 and its
// own) name: a partition, a logical volume or a scanned partition.
using NamedVolume = std::variant<std::monostate, PartitionRecord*, LvmLogicalVolume*>;
NamedVolume FindVolumeByNames(const std::string& parentText, const std::string& itemText, bool logicalVolumeMode);

}  // namespace ferrox
