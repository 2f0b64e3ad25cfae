#pragma once

#include <string>

#include "storage/disk_source.h"
#include "storage/source_lists.h"

namespace ferrox {

// Walks `disk` again after its partition tables were written: its
// partitions become what the walk finds now (the physical volumes its
// partitions held are replaced by those found now), and its regions and
// the scan's finds that start where no walked partition does are kept
// after them. False when the disk cannot be opened (nothing changed).
bool RewalkDisk(SourceLists& lists, DiskSource& disk);

// Asks the kernel to read the partition table of the block device at
// `path` again, so that its partition devices follow what was written.
// Nothing for an image file; a device that does not take the request (a
// loop device without partition scanning, a disk whose partitions are in
// use) keeps its old view, which is no failure of the write.
void RereadKernelPartitions(const std::string& path);

}  // namespace ferrox
