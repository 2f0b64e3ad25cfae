#include "cli/link_probe.h"

#include <algorithm>
#include <span>

#include "extfs/inode_metadata.h"
#include "extfs/symlink_target.h"
#include "volumes/ext_layout.h"

namespace ferrox::cli {
namespace {
constexpr std::uint64_t kWindowBlocks = 64;
}  // namespace

std::optional<std::string> LinkProbe::TargetOf(const FileNode& node) {
  if (node.kind != kKindFile && node.kind != kKindDeletedFile) return std::nullopt;
  if (node.origin != kOriginFileSystem && node.origin != kOriginDeletedInode) return std::nullopt;
  const std::uint32_t bs = volume_.blockSize;
  if (node.size == 0 || node.size >= bs || volume_.inodeSize == 0) return std::nullopt;
  // The tree build marked the links among the inodes it decoded; only the
  // deleted-inode scan's nodes have their inode looked at here.
  if (node.symlink) return ReadSymlinkTarget(volume_, node);
  if (node.origin != kOriginDeletedInode) return std::nullopt;
  const auto where = volume_.LocateInode(InodeNumber(node.inodeNumber));
  if (!where) return std::nullopt;
  const std::uint64_t block = where->tableBlock.value() + where->byteOffset / bs;
  const std::uint64_t within = where->byteOffset % bs;
  if (within + volume_.inodeSize > bs) return std::nullopt;
  if (block < windowStart_ || block >= windowStart_ + windowBlocks_) {
    // A window within the block's own group table, never past it.
    const std::uint64_t tableEnd = where->tableBlock.value() + (volume_.inodeTableSectors * 512 + bs - 1) / bs;
    const std::uint64_t blocks = std::clamp<std::uint64_t>(tableEnd > block ? tableEnd - block : 1, 1, kWindowBlocks);
    window_.resize(static_cast<std::size_t>(blocks * bs));
    windowStart_ = block;
    windowBlocks_ = 0;
    if (volume_.ReadBlocks(BlockNumber(block), window_.data(), static_cast<std::uint32_t>(window_.size()))) {
      windowBlocks_ = blocks;
    } else if (volume_.ReadBlocks(BlockNumber(block), window_.data(), bs)) {
      windowBlocks_ = 1;  // the window is cut short by what cannot be read
    } else {
      return std::nullopt;
    }
  }
  const std::uint64_t at = (block - windowStart_) * bs + within;
  const auto meta = DecodeInodeMetadata(std::span(window_).subspan(static_cast<std::size_t>(at), volume_.inodeSize));
  if (!meta || (meta->mode & kModeTypeMask) != kModeSymlink) return std::nullopt;
  return ReadSymlinkTarget(volume_, node);
}

}  // namespace ferrox::cli
