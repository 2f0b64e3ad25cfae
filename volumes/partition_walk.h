#pragma once

#include <string>

#include "storage/device.h"
#include "storage/disk_source.h"
#include "storage/lvm_records.h"
#include "storage/source_lists.h"

namespace ferrox {

// Reads the first sectors of an open source once and records what it holds:
// MBR (with EBR chains and a GPT behind a protective entry), an Apple map, a
// file system or an LVM2 physical volume covering the whole source. Fills
// source.partitions and bytesPerSector, may set wholeSourceLvm (then
// `wholeSourcePv` receives the parsed label), appends partition physical
// volumes to lists.physicalVolumes and updates lists.lvmDiscovery. Never
// writes.
void WalkSource(SourceLists& lists, Device& device, DiskSource& source, LvmPhysicalVolume& wholeSourcePv,
                const std::string& path);

}  // namespace ferrox
