#include <cstdio>

#include "extfs/ext_volume.h"
#include "storage/notifier.h"
#include "storage/source_lists.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {

int ExtVolume::OpenLogicalVolume() {
  roots.clear();
  inodes.Clear();
  onLvm = 1;
  if (logicalVolume == nullptr) return -1;
  if (logicalVolume->segments.empty()) return 0;
  const LvmSegment& first = logicalVolume->segments.front();
  const LvmPhysicalVolume* physical = FindPhysicalVolume(first.pvId);
  if (physical == nullptr) {
    std::string text = "%s没有加载";
    text.replace(text.find("%s"), 2, first.pvId);
    Notify(text, kApplicationTitle);
    return -1;
  }
  lvStartSector = physical->dataStartSector + first.pvStartExtent * physical->extentSize;
  lvDevice = OpenDevice(physical->devicePath, DeviceAccess::kReadOnly);
  if (!lvDevice) return -1;
  if (!ReadSuperblock() || !LoadGroupEntries()) {
    lvDevice.reset();
    return -1;
  }
  return BuildLogicalVolumeTree();
}

}  // namespace ferrox
