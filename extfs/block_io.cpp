#include <cstdint>

#include "extfs/ext_volume.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {

bool ExtVolume::ReadBlocks(BlockNumber block, void* buffer, std::uint32_t byteCount) {
  if (byteCount == 0 || buffer == nullptr) return false;
  // Every block of the volume, the last one included, can be read; only the
  // first block is checked, a long read may run past the end.
  if (block.value() >= blocksCount) return false;
  // A damaged superblock can claim more blocks than 64-bit byte offsets
  // reach; such a block would wrap round to the start of the volume.
  if (blockSize == 0 || block.value() > UINT64_MAX / blockSize) return false;
  const std::uint64_t offset = block.value() * blockSize;
  if (onLvm) {
    if (!logicalVolume) return false;
    return ReadLogicalVolume(*logicalVolume, offset, buffer, byteCount);
  }
  if (!device) return false;
  if (startSector > (UINT64_MAX - offset) / 512) return false;
  return device->ReadAt(startSector * 512 + offset, buffer, byteCount) == byteCount;
}

}  // namespace ferrox
