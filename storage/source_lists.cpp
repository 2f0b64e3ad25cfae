#include "storage/source_lists.h"

namespace ferrox {

std::vector<DiskSource> diskSources;
std::vector<LvmPhysicalVolume> physicalVolumes;
std::uint32_t lvmDiscovery = 0;

}  // namespace ferrox
