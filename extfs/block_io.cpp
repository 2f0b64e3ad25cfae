#include <cstdint>

#include "extfs/ext_volume.h"
#include "storage/checked_math.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {

bool ExtVolume::ReadBlocks(BlockNumber block, void* buffer, std::uint32_t byteCount) {
  if (byteCount == 0 || buffer == nullptr) return false;
  // Every block of the volume, the last one included, can be read; only the
  // first block is checked, a long read may run past the end.
  if (block.value() >= blocksCount) return false;
  // A damaged superblock can claim more blocks than 64-bit byte offsets
  // reach; such a block would wrap round to the start of the volume.
  std::uint64_t offset = 0;
  if (blockSize == 0 || !CheckedMul(block.value(), std::uint64_t{blockSize}, &offset)) return false;
  if (onLvm) {
    if (!logicalVolume) return false;
    return ReadLogicalVolume(*logicalVolume, offset, buffer, byteCount);
  }
  if (!device) return false;
  std::uint64_t at = 0;
  if (!CheckedMul(startSector, std::uint64_t{512}, &at) || !CheckedAdd(at, offset, &at)) return false;
  return device->ReadAt(at, buffer, byteCount) == byteCount;
}

}  // namespace ferrox
