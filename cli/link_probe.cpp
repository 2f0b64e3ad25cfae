#include "cli/link_probe.h"

#include <span>

#include "extfs/inode_metadata.h"
#include "extfs/symlink_target.h"
#include "volumes/ext_layout.h"

namespace ferrox::cli {

std::optional<std::string> LinkProbe::TargetOf(const FileNode& node) {
  if (node.kind != kKindFile && node.kind != kKindDeletedFile) return std::nullopt;
  if (node.origin != kOriginFileSystem && node.origin != kOriginDeletedInode) return std::nullopt;
  const std::uint32_t bs = volume_.blockSize;
  if (node.size == 0 || node.size >= bs || volume_.inodeSize == 0) return std::nullopt;
  const auto where = volume_.LocateInode(InodeNumber(node.inodeNumber));
  if (!where) return std::nullopt;
  const std::uint64_t block = where->tableBlock.value() + where->byteOffset / bs;
  const std::uint64_t within = where->byteOffset % bs;
  if (within + volume_.inodeSize > bs) return std::nullopt;
  if (block != cachedBlock_) {
    block_.resize(bs);
    cachedBlock_ = block;
    cachedRead_ = volume_.ReadBlocks(BlockNumber(block), block_.data(), bs);
  }
  if (!cachedRead_) return std::nullopt;
  const auto meta = DecodeInodeMetadata(std::span(block_).subspan(within, volume_.inodeSize));
  if (!meta || (meta->mode & kModeTypeMask) != kModeSymlink) return std::nullopt;
  return ReadSymlinkTarget(volume_, node);
}

}  // namespace ferrox::cli
