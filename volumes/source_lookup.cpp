#include "volumes/source_lookup.h"

#include "storage/source_lists.h"

namespace ferrox {

DiskSource* FindSourceByDisplayName(const std::string& displayName) {
  for (auto& source : diskSources) {
    if (source.displayName() == displayName) return &source;
  }
  return nullptr;
}

LvmPhysicalVolume* FindPhysicalVolumeByDeviceName(const std::string& deviceName) {
  for (auto& volume : physicalVolumes) {
    if (volume.deviceName == deviceName) return &volume;
  }
  return nullptr;
}

PartitionRecord* FindPartitionByNodeText(DiskSource& source, const std::string& text) {
  for (auto& partition : source.partitions) {
    // An empty drive letter is no name: it must not match a node whose
    // text happens to be empty too.
    if (partition.name == text || (!partition.driveLetter.empty() && partition.driveLetter == text)) {
      return &partition;
    }
  }
  return nullptr;
}

}  // namespace ferrox
