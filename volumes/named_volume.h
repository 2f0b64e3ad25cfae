#pragma once

#include <string>

#include "storage/lvm_records.h"
#include "storage/partition_record.h"
#include "storage/source_lists.h"

namespace ferrox {

// What a volume name names: a partition of a source or a logical volume.
struct NamedExtVolume {
  const PartitionRecord* partition = nullptr;
  const LvmLogicalVolume* logicalVolume = nullptr;
  bool found() const { return partition || logicalVolume; }
};

// The naming rule of volumes outside the tree: `DISK,PARTITION` (source
// display name and partition name or mount point), `PVNAME,LVNAME`, or a
// bare image path (or display name) naming that source's only partition
// that opens as an EXT volume.
NamedExtVolume FindNamedVolume(SourceLists& lists, const std::string& text);

}  // namespace ferrox
