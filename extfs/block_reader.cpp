/*
 * Wraps a file system's ReadBlocks as a BlockReader that holds a reference, so `fs` must outlive
 * the reader.
 */
#include "extfs/block_reader.h"

#include "extfs/ext_file_system.h"

namespace ferrox {

BlockReader VolumeBlockReader(ExtFileSystem& fs) {
  return [&fs](std::uint64_t block, std::span<std::uint8_t> out) {
    return fs.ReadBlocks(BlockNumber(block), out.data(), static_cast<std::uint32_t>(out.size()));
  };
}

}  // namespace ferrox
