#include "volumes/lvm/logical_volume_device.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "storage/checked_math.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {

std::uint64_t LogicalVolumeDevice::Size() const {
  return SaturatingMul(volume_.sizeSectors, std::uint64_t{512});
}

std::uint32_t LogicalVolumeDevice::LogicalBlockSize() const {
  std::uint32_t size = 512;
  for (const auto& path : holders_.Paths()) {
    if (Device* device = devices_.Open(path)) size = std::max(size, device->LogicalBlockSize());
  }
  return size;
}

std::size_t LogicalVolumeDevice::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  return Read(offset, buffer, length, ReadPath::kCached);
}

std::size_t LogicalVolumeDevice::ReadDirect(std::uint64_t offset, void* buffer, std::size_t length) {
  return Read(offset, buffer, length, ReadPath::kDirect);
}

std::size_t LogicalVolumeDevice::Read(std::uint64_t offset, void* buffer, std::size_t length, ReadPath path) {
  if (buffer == nullptr || length == 0) return 0;
  std::memset(buffer, 0, length);
  const std::uint64_t size = Size();
  if (offset >= size) return 0;
  const std::size_t inside = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset));
  if (!ReadLogicalVolume(volume_, holders_, offset, buffer, inside, devices_, path)) {
    std::memset(buffer, 0, length);
    return 0;
  }
  return inside;
}

}  // namespace ferrox
