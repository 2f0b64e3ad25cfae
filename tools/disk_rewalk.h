#pragma once

#include "storage/disk_source.h"

namespace ferrox {

// Walks `disk` again after its partition tables were written: its
// partitions become what the walk finds now (the physical volumes its
// partitions held are replaced by those found now), and its regions and
// the scan's finds that start where no walked partition does are kept
// after them. False when the disk cannot be opened (nothing changed).
bool RewalkDisk(DiskSource& disk);

}  // namespace ferrox
