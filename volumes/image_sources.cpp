#include "volumes/image_sources.h"

#include <algorithm>

#include "storage/device_set.h"
#include "storage/notifier.h"
#include "storage/source_lists.h"
#include "volumes/fs_probes.h"
#include "volumes/lvm/lvm_mapping.h"
#include "volumes/source_open.h"

namespace ferrox {
namespace {

constexpr const char* kChooseImageText = "请选择镜像文件";
constexpr const char* kAlreadyLoadedText = "已经加载此文件";
constexpr const char* kErrorCaption = "error";

}  // namespace

bool IsLoadedPath(const std::string& path) {
  for (const auto& source : diskSources) {
    if (source.path == path) return true;
  }
  for (const auto& volume : physicalVolumes) {
    if (volume.devicePath == path) return true;
  }
  return false;
}

ImageOpenResult OpenImageSource(const std::string& path, DeviceSet& devices) {
  ImageOpenResult result;
  if (path.empty()) {
    Notify(kChooseImageText, kErrorCaption, MessageButtons::kOk);
    result.outcome = ImageOpenOutcome::kRefused;
    return result;
  }
  if (IsLoadedPath(path)) {
    Notify(kAlreadyLoadedText, kErrorCaption, MessageButtons::kOk);
    result.outcome = ImageOpenOutcome::kRefused;
    return result;
  }
  const std::size_t sourcesBefore = diskSources.size();
  const auto added = OpenImage(path, devices);
  if (!added) return result;
  result.outcome = ImageOpenOutcome::kAdded;
  result.sourceAdded = diskSources.size() > sourcesBefore;
  result.volumesAdded = std::min(*added, physicalVolumes.size());
  return result;
}

bool CloseImageSource(const std::string& path) {
  const auto source = std::find_if(diskSources.begin(), diskSources.end(),
                                   [&path](const DiskSource& candidate) { return candidate.path == path; });
  if (source == diskSources.end() || !source->driveNumber.empty()) return false;
  diskSources.erase(source);
  return true;
}

void CloseGroupVolumes(const std::string& vgId, const std::set<std::string>& deviceNames) {
  std::erase_if(physicalVolumes, [&](const LvmPhysicalVolume& volume) {
    return volume.vgId == vgId && deviceNames.count(volume.deviceName) != 0;
  });
}

std::optional<std::string> ProbeLogicalVolumeType(const LvmLogicalVolume& volume, DeviceSet& devices) {
  if (volume.segments.empty()) return std::nullopt;
  const auto location = LogicalVolumeStart(volume);
  if (!location || location->startSector > UINT64_MAX - 2) return std::nullopt;
  Device* device = devices.Open(location->physicalVolume->devicePath);
  if (!device) return std::string();
  return ProbeExtAt(*device, location->startSector + 2);
}

}  // namespace ferrox
