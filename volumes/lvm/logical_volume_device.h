#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "storage/device.h"
#include "storage/device_set.h"
#include "storage/lvm_records.h"
#include "storage/source_lists.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {

// A logical volume seen as one read-only device: byte 0 is the volume's
// first byte, and reads are mapped over its segments and stripes onto the
// devices of its physical volumes (see ReadLogicalVolume), so the
// superblock, descriptors and blocks of a file system on a striped or
// multi-segment volume are read from where the segments put them. Each
// physical volume's source is opened once, on the first read that needs
// it, and stays open as long as the device (or the set it was given)
// lives. The device keeps its own copy of the volume's record and shares
// the copies of its physical volumes, so it reads on any thread without
// touching the lists, and a group closed meanwhile frees nothing it reads.
class LogicalVolumeDevice : public Device {
 public:
  // Finds the physical volumes in `lists` (on the lists' thread) and opens
  // them into a set of its own.
  LogicalVolumeDevice(const SourceLists& lists, const LvmLogicalVolume& volume)
      : LogicalVolumeDevice(volume, FindHolders(lists, volume)) {}
  LogicalVolumeDevice(const LvmLogicalVolume& volume, LogicalVolumeHolders holders)
      : volume_(volume), holders_(std::move(holders)), devices_(ownDevices_) {}
  // Reads through `devices`, which an operation shares with its other
  // readers; it must outlive the device.
  LogicalVolumeDevice(const LvmLogicalVolume& volume, LogicalVolumeHolders holders, DeviceSet& devices)
      : volume_(volume), holders_(std::move(holders)), devices_(devices) {}

  // Reads the part of the request that lies inside the volume; a read that
  // fails (a segment on a volume that is not loaded, a refused layout)
  // delivers nothing.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;
  // The same mapping, each piece read past the cache of its device.
  std::size_t ReadDirect(std::uint64_t offset, void* buffer, std::size_t length) override;
  // The largest of its physical volumes' devices, so that a block of the
  // volume is whole on each of them.
  std::uint32_t LogicalBlockSize() const override;
  std::size_t WriteAt(std::uint64_t, const void*, std::size_t) override { return 0; }
  std::uint64_t Size() const override;
  // The set opens under its lock and its devices read by position.
  bool ConcurrentReads() const override { return true; }

  const LvmLogicalVolume& volume() const { return volume_; }
  const LogicalVolumeHolders& holders() const { return holders_; }

 private:
  std::size_t Read(std::uint64_t offset, void* buffer, std::size_t length, ReadPath path);

  const LvmLogicalVolume volume_;
  const LogicalVolumeHolders holders_;
  DeviceSet ownDevices_;
  DeviceSet& devices_;
};

}  // namespace ferrox
