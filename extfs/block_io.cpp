#include <cstdint>

#include "extfs/ext_volume.h"
#include "storage/checked_math.h"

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
  if (!volumeDevice_) return false;
  return volumeDevice_->ReadAt(offset, buffer, byteCount) == byteCount;
}

}  // namespace ferrox
