#include "volumes/source_lookup.h"

namespace ferrox {
namespace {

template <class Lists>
auto* SourceNamed(Lists& lists, const std::string& displayName) {
  decltype(lists.diskSources.data()) none = nullptr;
  for (auto& source : lists.diskSources) {
    if (source.displayName() == displayName) return &source;
  }
  return none;
}

template <class Lists>
auto* VolumeNamed(Lists& lists, const std::string& deviceName) {
  decltype(lists.physicalVolumes.data()) none = nullptr;
  for (auto& volume : lists.physicalVolumes) {
    if (volume.deviceName == deviceName) return &volume;
  }
  return none;
}

}  // namespace

DiskSource* FindSourceByDisplayName(SourceLists& lists, const std::string& displayName) {
  return SourceNamed(lists, displayName);
}

const DiskSource* FindSourceByDisplayName(const SourceLists& lists, const std::string& displayName) {
  return SourceNamed(lists, displayName);
}

LvmPhysicalVolume* FindPhysicalVolumeByDeviceName(SourceLists& lists, const std::string& deviceName) {
  return VolumeNamed(lists, deviceName);
}

const LvmPhysicalVolume* FindPhysicalVolumeByDeviceName(const SourceLists& lists, const std::string& deviceName) {
  return VolumeNamed(lists, deviceName);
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
