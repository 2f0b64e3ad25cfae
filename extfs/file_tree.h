#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "extfs/file_node.h"
#include "extfs/inode_map.h"

namespace ferrox {

// What SubtreeTotals found below a node: the bytes of its files, how many
// files and folders count, how many nodes of the subtree are marked
// incomplete, and the blocks the tree build could not read when any is (0
// when the subtree is whole).
struct SubtreeStats {
  std::uint64_t bytes = 0;
  std::uint64_t dirs = 0;
  std::uint64_t files = 0;
  std::uint64_t incomplete = 0;
  std::uint64_t unreadableBlocks = 0;
};

// What the tree build counted: the files and folders it linked and their
// bytes, and the blocks it could not read.
struct TreeTotals {
  std::uint64_t bytes = 0;
  std::uint32_t dirs = 0;
  std::uint32_t files = 0;
  std::uint64_t unreadableBlocks = 0;
};

// The file tree of an opened volume: the inode map that owns every node of
// all its trees, the roots to show, what the build counted, and the ways
// back from a displayed item to its node. Built by ExtVolume::BuildTree
// (and the scans); everything here belongs to one open.
class FileTree {
 public:
  InodeMap inodes;
  // The roots to show, in order (slots of inodes; the nodes themselves stay
  // in the map so that a root's children are its children).
  std::vector<std::uint32_t> roots;

  // The running build's counts (a scan may add to them).
  std::uint32_t dirCount = 0;
  std::uint32_t fileCount = 0;
  std::uint64_t totalFileBytes = 0;
  // The counts and the unreadable blocks as they stood when the file tree
  // was built.
  std::uint32_t savedDirCount = 0;
  std::uint32_t savedFileCount = 0;
  std::uint64_t treeUnreadableBlocks = 0;
  // Entries cut because they name their own folder or one above it: the
  // running count, and the count when the file tree was built.
  std::uint64_t cycleEntries = 0;
  std::uint64_t treeCycleEntries = 0;

  // The node a displayed item names by its tree, inode number and name:
  // in the file-system, scattered and deleted-inode trees by inode number,
  // in the journal tree the root (inode 3) or its child of that inode
  // number and name. The lost-file branch holds copies that share inode
  // numbers and names in different folders: there only `shownSlot`, the
  // slot the item was shown from, names its node, while it still is a node
  // of that inode number and name in a shown root of that origin.
  // kNoSlot / null when there is none.
  std::uint32_t FindNodeSlot(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name,
                             std::uint32_t shownSlot = kNoSlot) const;
  const FileNode* FindNode(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name,
                           std::uint32_t shownSlot = kNoSlot) const;
  // Sizes and counts below the node those name (the node's own size for a
  // file; nothing when there is no such node). In the lost-file branch
  // every file counts, at any depth: all of them are finds.
  SubtreeStats SubtreeTotals(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name,
                             std::uint32_t shownSlot = kNoSlot) const;
  TreeTotals Totals() const { return {totalFileBytes, dirCount, fileCount, treeUnreadableBlocks}; }

  // Inode numbers [first, first + count) lost with unread inode-table
  // blocks; kept in ascending order by the build.
  void NoteUnreadableInodes(std::uint64_t first, std::uint64_t count);
  // True when inode `number` lies in an inode-table block the last build
  // could not read: an entry naming it names something that was lost.
  bool InodeUnreadable(std::uint32_t number) const;

  // Damaged map blocks of a node's inode, counted once: when the node enters
  // a tree, so that stale inodes nobody names do not count.
  void NoteDamagedMap(std::uint32_t inodeNumber, std::uint32_t blocks) { damagedMaps_[inodeNumber] = blocks; }
  // True while a node's damaged map blocks wait to be counted.
  bool HasDamagedMaps() const { return !damagedMaps_.empty(); }
  // The damaged map blocks of `node` not yet counted (0 after the first call).
  std::uint32_t TakeDamagedMap(const FileNode& node);

  // Forgets the unreadable inodes and damaged maps of an earlier build.
  void ClearDamage();

 private:
  std::uint32_t LostFilesSlot(std::uint32_t inodeNumber, std::string_view name, std::uint32_t shownSlot) const;

  std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadableInodes_;
  // Damaged extent tree blocks of nodes not yet counted (inode -> blocks).
  std::map<std::uint32_t, std::uint32_t> damagedMaps_;
};

}  // namespace ferrox
