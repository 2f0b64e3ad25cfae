/*
 * Turns the parent and item texts of a chosen node into a byte range on a device. For reading, the
 * node is looked up in the source lists, its device is opened, the range is cut to the device's
 * real size, and the paths read are then leased. For writing, only a range is worked out from the
 * recorded disk size, and no device is opened. Both report an unknown name as false.
 */
#include "tools/image_source.h"

#include <algorithm>

#include "volumes/lvm/logical_volume_device.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {
namespace {

DiskSource* FindDisk(SourceLists& lists, const std::string& displayName) {
  for (auto& disk : lists.diskSources) {
    if (disk.displayName() == displayName) return &disk;
  }
  return nullptr;
}

const PartitionRecord* FindPartition(const DiskSource& disk, const std::string& text) {
  for (const auto& partition : disk.partitions) {
    // The empty check keeps a partition without a drive letter from matching an empty text by its
    // letter.
    if ((!partition.driveLetter.empty() && partition.driveLetter == text) || partition.name == text) return &partition;
  }
  return nullptr;
}

LvmPhysicalVolume* FindVolumeByDeviceName(SourceLists& lists, const std::string& deviceName) {
  for (auto& volume : lists.physicalVolumes) {
    if (volume.deviceName == deviceName) return &volume;
  }
  return nullptr;
}

// A byte range of a device, cut to the device's end.
void Place(ImageSource& source, const std::string& path, std::uint64_t offset, std::uint64_t size) {
  const std::uint64_t deviceSize = source.device->Size();
  // The offset is cut first so the subtraction below cannot wrap. On a 1000-byte device, offset
  // 900 with size 300 gives 100 bytes, and offset 1200 gives an empty range at 1000.
  source.offset = std::min(offset, deviceSize);
  source.size = std::min(size, deviceSize - source.offset);
  source.reads.push_back(ByteRange{path, source.offset, source.size});
}

// Sector counts from records are trusted only as far as 64 bits reach.
std::uint64_t SectorBytes(std::uint64_t sectors) {
  // 2^55 sectors would wrap to 0 bytes; they become UINT64_MAX instead, which the callers then cut
  // to the device or disk size.
  return sectors > UINT64_MAX / 512 ? UINT64_MAX : sectors * 512;
}

// The named node, opened, without its lease.
bool OpenNamedNode(SourceLists& lists, const std::string& parentText, const std::string& itemText, bool lvmSource,
                   ImageSource& source) {
  if (parentText.empty() || parentText == "LVM") {
    if (lvmSource) {
      const LvmPhysicalVolume* volume = FindVolumeByDeviceName(lists, itemText);
      if (!volume) return false;
      source.device = OpenDevice(volume->devicePath);
      if (!source.device) return false;
      Place(source, volume->devicePath, SectorBytes(volume->partitionStartSector), volume->sizeBytes);
      return true;
    }
    const DiskSource* disk = FindDisk(lists, itemText);
    if (!disk) return false;
    source.device = OpenDevice(disk->path);
    if (!source.device) return false;
    Place(source, disk->path, 0, disk->sizeBytes);
    return true;
  }
  if (lvmSource) {
    LvmPhysicalVolume* volume = FindVolumeByDeviceName(lists, parentText);
    if (!volume) return false;
    // Logical volumes are tried before scanned finds, so a name both share resolves to the logical
    // volume.
    for (auto& logical : volume->logicalVolumes) {
      if (logical.name != itemText) continue;
      LogicalVolumeHolders holders = FindHolders(lists, logical);
      // Every physical volume a segment lies on is read, whole as far as
      // the guards are concerned.
      for (const auto& path : holders.Paths()) source.reads.push_back(ByteRange{path, 0, 0});
      // The holders are moved away here, so their paths have to be collected before this.
      source.device = std::make_unique<LogicalVolumeDevice>(logical, std::move(holders));
      source.logicalVolume = true;
      source.offset = 0;
      source.size = source.device->Size();
      return true;
    }
    // A file system the lost-partition scan found on the physical volume:
    // a stretch of the device the volume lies on.
    for (const auto& partition : volume->scannedPartitions) {
      if (partition.name != itemText && (partition.driveLetter.empty() || partition.driveLetter != itemText)) continue;
      source.device = OpenDevice(volume->devicePath);
      if (!source.device) return false;
      Place(source, volume->devicePath, SectorBytes(partition.startSector), SectorBytes(partition.sectorCount));
      return true;
    }
    return false;
  }
  const DiskSource* disk = FindDisk(lists, parentText);
  if (!disk) return false;
  const PartitionRecord* partition = FindPartition(*disk, itemText);
  if (!partition) return false;
  source.device = OpenDevice(disk->path);
  if (!source.device) return false;
  Place(source, disk->path, SectorBytes(partition->startSector), SectorBytes(partition->sectorCount));
  return true;
}

}  // namespace

bool ResolveImageSource(SourceLists& lists, const std::string& parentText, const std::string& itemText, bool lvmSource,
                        ImageSource& source) {
  // Clearing first means a failed lookup leaves no device or range from an earlier call.
  source = ImageSource{};
  if (!OpenNamedNode(lists, parentText, itemText, lvmSource, source)) return false;
  std::vector<std::string> paths;
  for (const auto& read : source.reads) paths.push_back(read.path);
  // The lease covers each path in the reads, which for a logical volume can be several disks.
  source.lease = lists.Lease(paths);
  return true;
}

bool ResolveImageTarget(SourceLists& lists, const std::string& parentText, const std::string& itemText,
                        ByteRange& target) {
  target = ByteRange{};
  if (parentText.empty()) {
    const DiskSource* disk = FindDisk(lists, itemText);
    if (!disk) return false;
    target = ByteRange{disk->path, 0, disk->sizeBytes};
    return true;
  }
  const DiskSource* disk = FindDisk(lists, parentText);
  if (!disk) return false;
  const PartitionRecord* partition = FindPartition(*disk, itemText);
  if (!partition) return false;
  const std::uint64_t start = SectorBytes(partition->startSector);
  // A start at or past the disk's end is refused here, not turned into an empty range as for a
  // source, and this keeps the subtraction below from wrapping. On a 1048576-byte disk, sector
  // 2048 is refused, while 100 sectors from sector 2000 (byte 1024000) are cut from 51200 to 24576
  // bytes.
  if (start >= disk->sizeBytes) return false;
  target = ByteRange{disk->path, start, std::min(SectorBytes(partition->sectorCount), disk->sizeBytes - start)};
  return true;
}

}  // namespace ferrox
