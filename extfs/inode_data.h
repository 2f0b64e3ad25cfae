#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "extfs/file_node.h"
#include "volumes/ext_layout.h"

namespace ferrox {

class ExtFileSystem;
class ExtVolume;

// The data of an inode that keeps its bytes in the inode itself instead of
// in data blocks: a fast symbolic link (its target, `size` bytes of
// i_block) or an inode with inline data (i_block, then the value of the
// "system.data" attribute in the inode's extra space). Nothing for any
// other inode, whose i_block holds block pointers or an extent root.
// `complete` is false when the inode claims more bytes than it holds.
struct InodeHeldData {
  std::vector<std::uint8_t> bytes;
  bool complete = true;
};
std::optional<InodeHeldData> DataHeldInInode(std::span<const std::uint8_t> rawInode);

// The raw record of inode `number` (inodeSize bytes), read from the one
// block of the inode table that holds it. Nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadRawInode(ExtFileSystem& fs, std::uint32_t number);

// DataHeldInInode for a node of the tree. A node that keeps the bytes
// itself (taken from an older copy of its inode) gives those. Otherwise only block-mapped nodes smaller
// than an inode can keep their data in it; for those the inode is read
// again, and used only when its i_block still matches the node's pointers
// (so a node taken from an older copy of the inode is not mixed up with
// what the inode holds now).
std::optional<InodeHeldData> DataHeldInNode(ExtVolume& volume, const FileNode& node);

// True when nothing of the node's data is left to read: its map names no
// block (no extent, every block pointer zero) and the inode holds no bytes
// of its own. A kernel delete leaves a file like this, whatever its size.
bool NodeHoldsNoData(ExtVolume& volume, const FileNode& node);

}  // namespace ferrox
