/*
 * Serves an inode's record from a buffered run of table blocks: the inode is located, its block is
 * compared with the run held, and on a miss a new run is read starting at that block. Ascending
 * numbers therefore mostly reuse the buffer, while a step back before its start reloads it.
 */
#include "extfs/inode_window.h"

#include <algorithm>

#include "extfs/ext_volume.h"

namespace ferrox {

std::optional<std::span<const std::uint8_t>> InodeTableWindow::Record(std::uint32_t number) {
  const std::uint32_t bs = volume_.fileSystem().blockSize();
  if (bs == 0 || volume_.fileSystem().inodeSize() == 0) return std::nullopt;
  const auto where = volume_.LocateInode(InodeNumber(number));
  if (!where) return std::nullopt;
  const std::uint64_t block = where->tableBlock.value() + where->byteOffset / bs;
  const std::uint64_t within = where->byteOffset % bs;
  // A record never spans two blocks (the inode size divides the block).
  if (within + volume_.fileSystem().inodeSize() > bs) return std::nullopt;
  if (block < start_ || block - start_ >= blocks_) {
    const std::uint64_t tableBlocks =
        (static_cast<std::uint64_t>(volume_.fileSystem().inodeTableSectors) * 512 + bs - 1) / bs;
    const std::uint64_t tableEnd = where->tableBlock.value() + tableBlocks;
    // With 10 blocks left in the table the window is 10, with 500 it is 64; a block at or past the
    // computed end still gets 1.
    const std::uint64_t blocks = std::clamp<std::uint64_t>(tableEnd > block ? tableEnd - block : 1, 1, kWindowBlocks);
    bytes_.resize(static_cast<std::size_t>(blocks * bs));
    start_ = block;
    // Set to 0 before reading, so that a failed read leaves no block counted as held.
    blocks_ = 0;
    if (volume_.ReadBlocks(BlockNumber(block), bytes_.data(), static_cast<std::uint32_t>(bytes_.size()))) {
      blocks_ = blocks;
    } else if (volume_.ReadBlocks(BlockNumber(block), bytes_.data(), bs)) {
      blocks_ = 1;
    } else {
      return std::nullopt;
    }
  }
  return std::span<const std::uint8_t>(bytes_).subspan(static_cast<std::size_t>((block - start_) * bs + within),
                                                       volume_.fileSystem().inodeSize());
}

}  // namespace ferrox
