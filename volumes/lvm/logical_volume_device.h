#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/device.h"
#include "storage/device_set.h"
#include "storage/lvm_records.h"

namespace ferrox {

// A logical volume seen as one read-only device: byte 0 is the volume's
// first byte, and reads are mapped over its segments and stripes onto the
// devices of its physical volumes (see ReadLogicalVolume), so the
// superblock, descriptors and blocks of a file system on a striped or
// multi-segment volume are read from where the segments put them. Each
// physical volume's source is opened once, on the first read that needs
// it, and stays open as long as the device (or the set it was given)
// lives. `volume` must outlive the device.
class LogicalVolumeDevice : public Device {
 public:
  // Opens the physical volumes into a set of its own.
  explicit LogicalVolumeDevice(const LvmLogicalVolume& volume) : volume_(volume), devices_(ownDevices_) {}
  // Reads through `devices`, which an operation shares with its other
  // readers; it must outlive the device.
  LogicalVolumeDevice(const LvmLogicalVolume& volume, DeviceSet& devices) : volume_(volume), devices_(devices) {}

  // Reads the part of the request that lies inside the volume; a read that
  // fails (a segment on a volume that is not loaded, a refused layout)
  // delivers nothing.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;
  std::size_t WriteAt(std::uint64_t, const void*, std::size_t) override { return 0; }
  std::uint64_t Size() const override;

  const LvmLogicalVolume& volume() const { return volume_; }

 private:
  const LvmLogicalVolume& volume_;
  DeviceSet ownDevices_;
  DeviceSet& devices_;
};

}  // namespace ferrox
