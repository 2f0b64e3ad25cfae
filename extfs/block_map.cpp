/*
 * Walks a block map depth first without recursion, keeping one loaded indirect block and a read
 * position per open level. Next resumes from those positions, descends through Load until it
 * stands at the chain's data level, and pops a level once its entries are used up.
 */
#include "extfs/block_map.h"

#include <algorithm>

#include "extfs/ext_volume.h"
#include "storage/byte_reader.h"

namespace ferrox {

BlockMapCursor::BlockMapCursor(ExtVolume& volume, const std::array<std::uint32_t, 15>& pointers)
    : volume_(&volume), pointers_(pointers), perBlock_(volume.blockSize / 4) {}

void BlockMapCursor::Load(int level, std::uint32_t block) {
  Level& target = levels_[level];
  target.buffer.assign(volume_->blockSize, 0);
  target.index = 0;
  // A failed read leaves zeros: no pointers below this one.
  if (!volume_->ReadBlocks(BlockNumber(block), target.buffer.data(), volume_->blockSize)) {
    std::fill(target.buffer.begin(), target.buffer.end(), 0);
    ++failedBlocks_;
  }
}

bool BlockMapCursor::Next(std::uint32_t* block) {
  for (;;) {
    if (depth_ > 0) {
      Level& level = levels_[depth_ - 1];
      if (level.index >= perBlock_) {
        --depth_;
        continue;
      }
      // The index moves on before the pointer is used, so coming back from a deeper level
      // continues with the following entry.
      const std::uint32_t pointer = ByteReader(level.buffer).Le32(4ull * level.index++);
      if (pointer == 0) continue;
      if (depth_ == targetDepth_) {
        *block = pointer;
        return true;
      }
      Load(depth_, pointer);
      ++depth_;
      continue;
    }
    if (top_ >= 15) return false;
    const std::uint32_t index = top_++;
    const std::uint32_t pointer = pointers_[index];
    if (pointer == 0) continue;
    if (index < 12) {
      *block = pointer;
      return true;
    }
    // Pointers 12, 13 and 14 give 1, 2 and 3 levels.
    targetDepth_ = static_cast<int>(index) - 11;
    Load(0, pointer);
    depth_ = 1;
  }
}

void WalkBlockMap(ExtVolume& volume, const std::array<std::uint32_t, 15>& pointers,
                  const std::function<bool(std::uint32_t)>& visit) {
  BlockMapCursor cursor(volume, pointers);
  std::uint32_t block = 0;
  while (cursor.Next(&block)) {
    if (!visit(block)) return;
  }
}

}  // namespace ferrox
