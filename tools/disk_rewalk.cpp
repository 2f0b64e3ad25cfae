/*
 * Rebuilds a disk's record from a fresh walk into a scratch source, then merges in the older
 * entries worth keeping. Refreshing the kernel's own view of the partitions is a separate step,
 * which neither function triggers for the other.
 */
#include "tools/disk_rewalk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "storage/device.h"
#include "storage/lvm_records.h"
#include "storage/source_lists.h"
#include "volumes/partition_walk.h"

namespace ferrox {

bool RewalkDisk(SourceLists& lists, DiskSource& disk) {
  const auto device = OpenDevice(disk.path);
  if (!device) return false;
  DiskSource walked;
  walked.path = disk.path;
  walked.bytesPerSector = disk.bytesPerSector;
  LvmPhysicalVolume wholeSource;
  // Old volumes go before the walk adds its own to the same lists; erased afterwards, the new ones
  // would match this test too and be lost.
  std::erase_if(lists.physicalVolumes, [&](const LvmPhysicalVolume& volume) {
    return volume.inPartition != 0 && volume.devicePath == disk.path;
  });
  WalkSource(lists, *device, walked, wholeSource, disk.path);

  std::set<std::uint64_t> starts;
  for (const auto& partition : walked.partitions) starts.insert(partition.startSector);
  std::vector<PartitionRecord> partitions = std::move(walked.partitions);
  for (auto& partition : disk.partitions) {
    const bool region = partition.foundByScan == 0 && partition.name.starts_with("Region ");
    // A find at sector 2048 is dropped when a walked partition starts there; one at 4096 with no
    // such match stays.
    const bool keptFind = partition.foundByScan != 0 && !starts.contains(partition.startSector);
    if (region || keptFind) partitions.push_back(std::move(partition));
  }
  disk.partitions = std::move(partitions);
  if (walked.bytesPerSector != 0) disk.bytesPerSector = walked.bytesPerSector;
  return true;
}

void RereadKernelPartitions(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::ioctl(fd, BLKRRPART);
  ::close(fd);
}

}  // namespace ferrox
