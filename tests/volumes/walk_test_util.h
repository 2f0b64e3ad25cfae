#pragma once

#include <memory>
#include <string>
#include <vector>

#include "storage/disk_source.h"
#include "storage/lvm_records.h"
#include "storage/memory_device.h"
#include "storage/source_lists.h"
#include "volumes/partition_walk.h"

namespace ferrox::testing {

// Walks a source the way opening an image does and returns it.
inline DiskSource WalkDevice(SourceLists& lists, Device& device, const std::string& path,
                             LvmPhysicalVolume* wholePv = nullptr) {
  DiskSource source;
  source.path = path;
  source.vendorId = path;
  source.bytesPerSector = 512;
  source.sizeBytes = device.Size();
  LvmPhysicalVolume pv;
  WalkSource(lists, device, source, wholePv ? *wholePv : pv, path);
  return source;
}

inline DiskSource WalkImage(SourceLists& lists, const std::string& path) {
  auto device = OpenDevice(path);
  if (!device) return {};
  return WalkDevice(lists, *device, path);
}

// Serves `bytes` as the source at `path` while alive, for the readers that
// open a source by path (a logical volume's physical volumes).
class ScopedMemorySource {
 public:
  ScopedMemorySource(std::string path, std::vector<std::uint8_t> bytes)
      : path_(std::move(path)), bytes_(std::make_shared<std::vector<std::uint8_t>>(std::move(bytes))) {
    previous_ = SetDeviceOpener(
        [path = path_, bytes = bytes_](const std::string& wanted, DeviceAccess access) -> std::unique_ptr<Device> {
          if (wanted == path) return std::make_unique<MemoryDevice>(bytes);
          return OpenPosixDevice(wanted, access);
        });
  }
  ~ScopedMemorySource() { SetDeviceOpener(std::move(previous_)); }
  ScopedMemorySource(const ScopedMemorySource&) = delete;
  ScopedMemorySource& operator=(const ScopedMemorySource&) = delete;

  MemoryDevice device() const { return MemoryDevice(bytes_); }
  std::vector<std::uint8_t>& bytes() { return *bytes_; }

 private:
  std::string path_;
  std::shared_ptr<std::vector<std::uint8_t>> bytes_;
  DeviceOpener previous_;
};

}  // namespace ferrox::testing
