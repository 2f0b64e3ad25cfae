/*
 * Configures an ExtVolume from a partition record or a logical volume, builds its trees and
 * reports the outcome; both routes reach NotifyTreeBuilt only after their earlier steps have
 * succeeded.
 */
#include "extfs/volume_open.h"

#include "extfs/read_failures.h"
#include "storage/notifier.h"

namespace ferrox {

bool OpenPartitionVolume(ExtVolume& volume, const PartitionRecord& record) {
  if (!volume.ConfigureForPartition(record)) return false;
  if (!volume.BuildTree()) {
    Notify("error", kApplicationTitle);
    return false;
  }
  NotifyTreeBuilt(volume);
  return true;
}

bool OpenLogicalVolumeVolume(ExtVolume& volume, const LvmLogicalVolume& logicalVolume,
                             const LogicalVolumeHolders& holders) {
  volume.ConfigureForLogicalVolume(logicalVolume);
  // Zero means success here, unlike the bool results on the partition path.
  if (volume.OpenLogicalVolume(holders) != 0) return false;
  NotifyTreeBuilt(volume);
  return true;
}

bool OpenLogicalVolumeVolume(ExtVolume& volume, const SourceLists& lists, const LvmLogicalVolume& logicalVolume) {
  return OpenLogicalVolumeVolume(volume, logicalVolume, FindHolders(lists, logicalVolume));
}

bool OpenExtVolume(ExtVolume& volume, const ExtVolumeTarget& target) {
  // A partition wins when both kinds are set. A logical volume given without holders falls through
  // to false, with no notification.
  if (target.partition) return OpenPartitionVolume(volume, *target.partition);
  if (target.logicalVolume && target.holders)
    return OpenLogicalVolumeVolume(volume, *target.logicalVolume, *target.holders);
  return false;
}

}  // namespace ferrox
