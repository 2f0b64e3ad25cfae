#include "cli/link_probe.h"

#include "extfs/inode_metadata.h"
#include "extfs/symlink_target.h"
#include "volumes/ext_layout.h"

namespace ferrox::cli {

std::optional<std::string> LinkProbe::TargetOfCandidate(const FileNode& node) {
  if (node.kind != kKindFile && node.kind != kKindDeletedFile) return std::nullopt;
  if (node.origin != kOriginFileSystem && node.origin != kOriginDeletedInode) return std::nullopt;
  const std::uint32_t bs = volume_.blockSize();
  if (node.size == 0 || node.size >= bs) return std::nullopt;
  // The tree build marked the links among the inodes it decoded; only the
  // deleted-inode scan's nodes have their inode looked at here.
  if (node.symlink) return ReadSymlinkTarget(volume_, node);
  if (node.origin != kOriginDeletedInode) return std::nullopt;
  const auto record = window_.Record(node.inodeNumber);
  const auto meta = record ? DecodeInodeMetadata(*record) : std::nullopt;
  if (!meta || (meta->mode & kModeTypeMask) != kModeSymlink) return std::nullopt;
  return ReadSymlinkTarget(volume_, node);
}

}  // namespace ferrox::cli
