#include "volumes/partition_walk.h"

namespace ferrox {

// Placeholder until the table walk lands: a source is recorded without
// partitions, which is what a source without a recognised table gives.
void WalkSource(Device& device, DiskSource& source, LvmPhysicalVolume& wholeSourcePv, const std::string& path) {
  (void)device;
  (void)wholeSourcePv;
  (void)path;
  if (source.bytesPerSector == 0) source.bytesPerSector = 512;
}

}  // namespace ferrox
