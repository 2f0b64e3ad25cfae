/*
 * Takes a link's text from its inode or from one data block, then puts both through the same final
 * checks.
 */
#include "extfs/symlink_target.h"

#include <algorithm>
#include <vector>

#include "extfs/data_runs.h"
#include "extfs/ext_volume.h"
#include "extfs/inode_data.h"

namespace ferrox {

std::optional<std::string> ReadSymlinkTarget(ExtVolume& volume, const FileNode& node) {
  constexpr std::uint64_t kLongestTarget = 4095;
  const std::uint32_t bs = volume.fileSystem().blockSize();
  // Bounding the size first lets one block-sized buffer hold the whole text: with 1,024-byte
  // blocks, 1,023 passes and 1,024 does not.
  if (node.size == 0 || node.size >= bs || node.size > kLongestTarget) return std::nullopt;
  std::string target;
  if (const auto held = DataHeldInNode(volume, node)) {
    if (!held->complete) return std::nullopt;
    target.assign(held->bytes.begin(), held->bytes.end());
  } else {
    // Stays 0, meaning no block to read, when the first extent is absent, unwritten or starts past
    // logical block 0.
    std::uint64_t block = 0;
    if (node.usesExtents) {
      const auto extents = volume.tree().inodes.Extents(node);
      if (!extents.empty() && extents.front().logicalBlock == 0 && !extents.front().unwritten) {
        block = extents.front().start;
      }
    } else {
      block = volume.tree().inodes.BlockPointers(node)[0];
    }
    if (block == 0 || BlocksInsideVolume(volume.fileSystem(), block, 1) != 1) return std::nullopt;
    std::vector<std::uint8_t> data(bs);
    if (!volume.ReadBlocks(BlockNumber(block), data.data(), bs)) return std::nullopt;
    target.assign(reinterpret_cast<const char*>(data.data()), static_cast<std::size_t>(node.size));
  }
  // The minimum only ever shortens: growing the text would pad it with NULs, which the next check
  // refuses.
  target.resize(std::min(target.size(), static_cast<std::size_t>(node.size)));
  if (target.empty() || target.find('\0') != std::string::npos) return std::nullopt;
  return target;
}

}  // namespace ferrox
