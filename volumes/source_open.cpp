#include "volumes/source_open.h"

#include <cerrno>
#include <cstring>

#include "storage/device.h"
#include "storage/notifier.h"
#include "volumes/partition_walk.h"

namespace ferrox {
namespace {

void ShowQueryFailure(int errorNumber) {
  Notify(std::strerror(errorNumber), "Error", MessageButtons::kOk, MessageIcon::kInformation);
}

// Devices without any geometry (loop, device-mapper, some virtual disks)
// answer "not supported"; that is no failure worth a message box.
bool IsUnsupportedQuery(int errorNumber) {
  return errorNumber == ENOTTY || errorNumber == EINVAL || errorNumber == EOPNOTSUPP;
}

}  // namespace

void EnumerateDrives(SourceLists& lists, const SystemRoots& roots) {
  const auto candidates = ListDriveCandidates(roots);
  for (const auto& candidate : candidates) {
    auto device = OpenDevice(candidate.path);
    if (!device) continue;

    DiskSource source;
    LvmPhysicalVolume pv;
    source.driveNumber = std::to_string(candidate.number);
    // sysfs gives its strings as text; only descriptor blocks carry digit
    // pairs.
    source.productId = PlainDescriptorString(candidate.model);
    source.vendorId = PlainDescriptorString(candidate.vendor);
    source.productRevision = PlainDescriptorString(candidate.revision);
    source.path = candidate.path;
    source.sizeBytes = device->Size();
    source.fixedMedia = candidate.removable ? 0 : 1;

    int errorNumber = 0;
    if (const auto geometry = device->Geometry(&errorNumber)) {
      source.cylinders = static_cast<std::uint32_t>(geometry->cylinders);
      source.tracksPerCylinder = geometry->tracksPerCylinder;
      source.sectorsPerTrack = geometry->sectorsPerTrack;
    } else if (errorNumber != 0 && !IsUnsupportedQuery(errorNumber)) {
      ShowQueryFailure(errorNumber);
    }

    pv.devicePath = source.path;
    // The node of a whole-drive physical volume is named by deviceName and
    // found again by it; an empty name would make such drives nameless and
    // indistinguishable, so a drive uses its path like an image does.
    pv.deviceName = source.path;
    pv.sizeBytes = source.sizeBytes;
    pv.cylinders = source.cylinders;
    pv.tracksPerCylinder = source.tracksPerCylinder;
    pv.sectorsPerTrack = source.sectorsPerTrack;
    pv.onPhysicalDrive = 1;
    WalkSource(lists, *device, source, pv, source.path);
    if (source.wholeSourceLvm) {
      lists.physicalVolumes.push_back(std::move(pv));
    } else {
      lists.diskSources.push_back(std::move(source));
    }
  }
  AssignDriveLetters(lists, roots);
}

void AssignDriveLetters(SourceLists& lists, const SystemRoots& roots) {
  const auto drives = ListDriveCandidates(roots);
  for (const auto& volume : ListMountedVolumes(roots, drives)) {
    const std::string number = std::to_string(volume.diskNumber);
    for (auto& source : lists.diskSources) {
      if (source.driveNumber != number) continue;
      for (auto& partition : source.partitions) {
        if (partition.startSector == volume.startByte / 512) partition.driveLetter = volume.mountPoint;
      }
      break;  // only the first source with that number
    }
  }
}

std::optional<std::size_t> OpenImage(SourceLists& lists, const std::string& path) {
  DeviceSet devices;
  return OpenImage(lists, path, devices);
}

std::optional<std::size_t> OpenImage(SourceLists& lists, const std::string& path, DeviceSet& devices) {
  Device* device = devices.Open(path);
  if (!device) return std::nullopt;

  const std::uint64_t size = device->Size();
  lists.lvmDiscovery = 0;
  const std::size_t volumesBefore = lists.physicalVolumes.size();

  DiskSource source;
  source.path = path;
  source.vendorId = path;
  source.bytesPerSector = 512;
  source.sizeBytes = size;

  LvmPhysicalVolume pv;
  pv.devicePath = path;
  pv.deviceName = path;
  pv.sizeBytes = size;

  WalkSource(lists, *device, source, pv, path);
  if (source.wholeSourceLvm) {
    lists.physicalVolumes.push_back(std::move(pv));
  } else {
    lists.diskSources.push_back(std::move(source));
  }
  return lists.physicalVolumes.size() - volumesBefore;
}

}  // namespace ferrox
