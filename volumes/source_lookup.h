#pragma once

#include <string>

#include "storage/disk_source.h"
#include "storage/lvm_records.h"
#include "storage/partition_record.h"
#include "storage/source_lists.h"

namespace ferrox {

// Record look-ups by the names the device tree shows; the first match in
// list order, or null.
DiskSource* FindSourceByDisplayName(SourceLists& lists, const std::string& displayName);
const DiskSource* FindSourceByDisplayName(const SourceLists& lists, const std::string& displayName);
LvmPhysicalVolume* FindPhysicalVolumeByDeviceName(SourceLists& lists, const std::string& deviceName);
const LvmPhysicalVolume* FindPhysicalVolumeByDeviceName(const SourceLists& lists, const std::string& deviceName);
// The partition of `source` whose name or drive letter equals `text`.
PartitionRecord* FindPartitionByNodeText(DiskSource& source, const std::string& text);

}  // namespace ferrox
