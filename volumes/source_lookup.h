#pragma once

#include <string>

#include "storage/disk_source.h"
#include "storage/lvm_records.h"
#include "storage/partition_record.h"

namespace ferrox {

// Record look-ups by the names the device tree shows; the first match in
// list order, or null.
DiskSource* FindSourceByDisplayName(const std::string& displayName);
LvmPhysicalVolume* FindPhysicalVolumeByDeviceName(const std::string& deviceName);
// The partition of `source` whose name or drive letter equals `text`.
PartitionRecord* FindPartitionByNodeText(DiskSource& source, const std::string& text);

}  // namespace ferrox
