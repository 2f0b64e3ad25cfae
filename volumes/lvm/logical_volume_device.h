#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/device.h"
#include "storage/lvm_records.h"

namespace ferrox {

// A logical volume seen as one read-only device: byte 0 is the volume's
// first byte, and every read goes through ReadLogicalVolume, so the
// superblock and descriptors of a file system on a striped or multi-segment
// volume are read from where the segments put them. `volume` must outlive
// the device.
class LogicalVolumeDevice : public Device {
 public:
  explicit LogicalVolumeDevice(const LvmLogicalVolume& volume) : volume_(volume) {}

  // Reads the part of the request that lies inside the volume; a read that
  // fails (a segment on a volume that is not loaded, a refused layout)
  // delivers nothing.
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override;
  std::size_t WriteAt(std::uint64_t, const void*, std::size_t) override { return 0; }
  std::uint64_t Size() const override;

 private:
  const LvmLogicalVolume& volume_;
};

}  // namespace ferrox
