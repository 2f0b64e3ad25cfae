#include "volumes/image_sources.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "storage/device_set.h"
#include "storage/notifier.h"
#include "volumes/fs_probes.h"
#include "volumes/lvm/lvm_mapping.h"
#include "volumes/source_open.h"

namespace ferrox {
namespace {

constexpr const char* kChooseImageText = "请选择镜像文件";
constexpr const char* kAlreadyLoadedText = "已经加载此文件";
constexpr const char* kErrorCaption = "error";

SourceCloseOutcome RefuseInUse() {
  Notify(kSourceInUseText, kSourceRefusalCaption, MessageButtons::kOk);
  return SourceCloseOutcome::kInUse;
}

// Which of the records an open added get nodes: the LVM discovery of the
// walk decides (1: the whole image is a physical volume; 2: partitions of
// it are; 0: nothing LVM).
void ChooseShownRecords(const SourceLists& lists, bool sourceAdded, std::size_t volumesAdded, ImageOpenResult& result) {
  const std::size_t volumeCount = lists.physicalVolumes.size();
  switch (lists.lvmDiscovery) {
    case 1:
      if (volumeCount != 0) result.shownVolumes.push_back(volumeCount - 1);
      break;
    case 2:
      if (sourceAdded) result.shownSource = lists.diskSources.size() - 1;
      for (std::size_t i = volumeCount - volumesAdded; i < volumeCount; ++i) result.shownVolumes.push_back(i);
      break;
    default:
      if (sourceAdded) result.shownSource = lists.diskSources.size() - 1;
      break;
  }
}

}  // namespace

std::string CanonicalSourcePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(path, error);
  if (!error) return canonical.string();
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  return absolute.lexically_normal().string();
}

bool IsLoadedPath(const SourceLists& lists, const std::string& path) {
  const std::string wanted = CanonicalSourcePath(path);
  for (const auto& source : lists.diskSources) {
    if (source.path == path || CanonicalSourcePath(source.path) == wanted) return true;
  }
  for (const auto& volume : lists.physicalVolumes) {
    if (volume.devicePath == path || CanonicalSourcePath(volume.devicePath) == wanted) return true;
  }
  return false;
}

ImageOpenResult OpenImageSource(SourceLists& lists, const std::string& path, DeviceSet& devices) {
  ImageOpenResult result;
  if (path.empty()) {
    Notify(kChooseImageText, kErrorCaption, MessageButtons::kOk);
    result.outcome = ImageOpenOutcome::kRefused;
    return result;
  }
  if (IsLoadedPath(lists, path)) {
    Notify(kAlreadyLoadedText, kErrorCaption, MessageButtons::kOk);
    result.outcome = ImageOpenOutcome::kRefused;
    return result;
  }
  const std::size_t sourcesBefore = lists.diskSources.size();
  const auto added = OpenImage(lists, path, devices);
  if (!added) return result;
  result.outcome = ImageOpenOutcome::kAdded;
  ChooseShownRecords(lists, lists.diskSources.size() > sourcesBefore, std::min(*added, lists.physicalVolumes.size()),
                     result);
  return result;
}

SourceCloseOutcome CloseImageSource(SourceLists& lists, const std::string& path) {
  const auto source = std::find_if(lists.diskSources.begin(), lists.diskSources.end(),
                                   [&path](const DiskSource& candidate) { return candidate.path == path; });
  if (source == lists.diskSources.end() || !source->driveNumber.empty()) return SourceCloseOutcome::kNotClosable;
  if (lists.InUse(source->path)) return RefuseInUse();
  lists.diskSources.erase(source);
  return SourceCloseOutcome::kClosed;
}

SourceCloseOutcome CloseGroupVolumes(SourceLists& lists, const std::string& vgId,
                                     const std::set<std::string>& deviceNames) {
  auto shown = [&](const LvmPhysicalVolume& volume) {
    return volume.vgId == vgId && deviceNames.count(volume.deviceName) != 0;
  };
  const bool inUse =
      std::any_of(lists.physicalVolumes.begin(), lists.physicalVolumes.end(),
                  [&](const LvmPhysicalVolume& volume) { return shown(volume) && lists.InUse(volume.devicePath); });
  if (inUse) return RefuseInUse();
  std::erase_if(lists.physicalVolumes, shown);
  return SourceCloseOutcome::kClosed;
}

std::optional<std::string> ProbeLogicalVolumeType(const SourceLists& lists, const LvmLogicalVolume& volume,
                                                  DeviceSet& devices) {
  if (volume.segments.empty()) return std::nullopt;
  const auto location = LogicalVolumeStart(lists, volume);
  if (!location || location->startSector > UINT64_MAX - 2) return std::nullopt;
  Device* device = devices.Open(location->physicalVolume->devicePath);
  if (!device) return std::string();
  return ProbeExtAt(*device, location->startSector + 2);
}

}  // namespace ferrox
