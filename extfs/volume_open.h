#pragma once

#include "extfs/ext_volume.h"
#include "storage/lvm_records.h"
#include "storage/partition_record.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {

// The opening thread's work for one open request: configures the volume,
// builds its trees and tells the user how it went ("success" or "error").
// A partition whose source cannot be opened shows nothing; a failed
// logical-volume build shows nothing beyond its own message.
bool OpenPartitionVolume(ExtVolume& volume, const PartitionRecord& record);
bool OpenLogicalVolumeVolume(ExtVolume& volume, const LvmLogicalVolume& logicalVolume,
                             const LogicalVolumeHolders& holders);
// The same with the physical volumes found in `lists` first (on the lists'
// thread).
bool OpenLogicalVolumeVolume(ExtVolume& volume, const SourceLists& lists, const LvmLogicalVolume& logicalVolume);

// What an open request names: a partition (scanned partitions and regions
// included) or a logical volume with the physical volumes it lies on.
struct ExtVolumeTarget {
  const PartitionRecord* partition = nullptr;
  const LvmLogicalVolume* logicalVolume = nullptr;
  const LogicalVolumeHolders* holders = nullptr;
};

// The one open path of the workbench and the command line: the partition
// or the logical volume the target names; false when it names neither.
bool OpenExtVolume(ExtVolume& volume, const ExtVolumeTarget& target);

}  // namespace ferrox
