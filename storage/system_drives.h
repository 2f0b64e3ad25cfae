#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ferrox {

// Where the operating system's views live; tests point these at a fake tree.
struct SystemRoots {
  std::string sysfs = "/sys";
  std::string dev = "/dev";
  std::string mountinfo = "/proc/self/mountinfo";
};

// A whole-disk block device that takes a drive number.
struct DriveCandidate {
  int number = 0;          // 0..15 in name order
  std::string kernelName;  // "sda", "nvme0n1"
  std::string path;        // dev root + "/" + kernelName
  std::string vendor;      // raw sysfs strings (descriptor decoding is the caller's)
  std::string model;
  std::string revision;
  bool removable = false;
};

// The block devices under sysfs/block that count as drives: whole disks
// with a device link, md arrays, device-mapper devices that are no LVM2
// logical volume, loop devices with a backing file; never ram, zram, sr,
// nbd or a device of size 0. Hardware disks come first by name, the others
// after them by name; at most 16, numbered in that order.
std::vector<DriveCandidate> ListDriveCandidates(const SystemRoots& roots);

// One mounted file system that lives on one of the drives.
struct MountedVolume {
  std::string mountPoint;  // the "letter" text shown on the partition
  int diskNumber = 0;      // DriveCandidate::number of the disk holding it
  std::uint64_t startByte = 0;
};

// Mounted block devices from mountinfo, each resolved to its disk and start
// (sysfs start x 512; 0 for a file system on the whole disk). The first
// mount of a device wins; bind mounts of it are passed over.
std::vector<MountedVolume> ListMountedVolumes(const SystemRoots& roots, const std::vector<DriveCandidate>& drives);

}  // namespace ferrox
