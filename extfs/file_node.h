#pragma once

#include <cstdint>

namespace ferrox {

// Kinds of a node, as the file list shows them.
enum NodeKind : std::uint16_t {
  kKindDirectory = 0,
  kKindFile = 1,
  kKindDeletedDirectory = 2,
  kKindDeletedFile = 3,
  kKindOther = 4,
};

inline bool IsDirectoryKind(std::uint16_t kind) { return kind == kKindDirectory || kind == kKindDeletedDirectory; }

// Which tree a node belongs to.
enum NodeOrigin : std::int8_t {
  kOriginNone = -1,
  kOriginFileSystem = 0,
  kOriginScattered = 1,
  kOriginJournal = 3,
  kOriginDeletedInode = 4,
  // The merged branch of every lost file at its original folders: copies
  // of the scans' nodes, and folders made for their paths.
  kOriginLostFiles = 5,
};

inline constexpr std::uint32_t kNoAnchor = 0xFFFFFFFFu;
inline constexpr std::uint32_t kRootAnchor = 2;
// Slot of no node (end of a child list).
inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

// A name kept in the inode map's name arena: `offset` bytes into it.
struct NameRef {
  std::uint32_t offset = 0;
  std::uint16_t length = 0;
};

// One inode as an entry of a tree. Kept small because a volume holds one
// per inode: the name bytes, block pointers and extents live in pools of
// the owning InodeMap, and the children form an intrusive list of slots
// (files are put at the front, subdirectories at the back).
struct FileNode {
  std::uint32_t anchor = kNoAnchor;
  std::uint32_t inodeNumber = 0;
  std::uint64_t size = 0;
  std::uint32_t changeTime = 0;
  NameRef name;     // the shown name (UTF-8)
  NameRef rawName;  // the bytes of the directory entry as stored
  std::uint16_t kind = kKindDirectory;
  std::int8_t origin = kOriginNone;
  std::uint8_t linkState = 0;  // 0 not linked, 1 linked, 2 passed while climbing
  std::uint8_t placed = 0;     // 1: belongs to a tree; never linked a second time
  std::uint8_t usesExtents = 0;
  // 1: part of what the node holds could not be read (a directory block,
  // an extent tree block, the inode-table block of an entry it names), so
  // its listing or data is not whole.
  std::uint8_t incomplete = 0;
  // 1: the inode is a symbolic link's (a file whose data is its target).
  std::uint8_t symlink = 0;
  // 1: the node keeps its data itself (a fast symbolic link's target or
  // inline data, taken from an older copy of its inode): `mapCount` bytes
  // at `mapOffset` of the owning map's name arena, and no map.
  std::uint8_t heldInNode = 0;
  // Block-mapped: `mapCount` (0..15) leading block pointers at `mapOffset`
  // of the pointer pool, the rest are zero. Extent-mapped: `mapCount`
  // extents at `mapOffset` of the extent pool.
  std::uint32_t mapOffset = 0;
  std::uint32_t mapCount = 0;
  std::uint32_t firstChild = kNoSlot;
  std::uint32_t lastChild = kNoSlot;
  std::uint32_t nextSibling = kNoSlot;
  std::uint32_t parent = kNoSlot;  // the node whose child list holds this one
};

// A volume holds one node per inode: the mark of a link fits in what was
// padding.
static_assert(sizeof(FileNode) <= 72, "FileNode grew");

}  // namespace ferrox
