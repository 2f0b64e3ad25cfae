#include "volumes/lvm/lvm_mapping.h"

#include "storage/source_lists.h"

namespace ferrox {

// Placeholders until the logical-volume mapping lands.
LvmPhysicalVolume* FindPhysicalVolume(const std::string& pvId) {
  for (auto& volume : physicalVolumes) {
    if (volume.pvUuid == pvId) return &volume;
  }
  return nullptr;
}

std::optional<LogicalVolumeLocation> LogicalVolumeStart(const LvmLogicalVolume&) { return std::nullopt; }

bool ReadLogicalVolume(const LvmLogicalVolume&, std::uint64_t, void*, std::size_t) { return false; }

NamedVolume FindVolumeByNames(const std::string&, const std::string&, bool) { return std::monostate{}; }

}  // namespace ferrox
