#pragma once

#include <cstdint>
#include <variant>

#include "extfs/file_node.h"

namespace ferrox {

// What a device-tree node stands for. Set when the node is built from its
// record, so nothing is told from the texts it shows.
enum class DeviceNodeKind {
  kNone,            // no node, or a row that shows no record
  kSource,          // a top-level disk or image node
  kPartition,       // a partition of a source
  kLvmGroup,        // the top-level "LVM" node of a volume group
  kPhysicalVolume,  // a physical volume under its group
  kLogicalVolume,   // a logical volume under a physical volume
  kScanFind,        // a partition found by the lost-partition scan
  kRegion,          // a region made on a source
};

// The node of an opened volume that a volume-tree item or a file-list row
// shows: its tree, its slot in the inode map when it was shown, and its
// inode number; `kind` tells folders from files.
struct VolumeNodeRef {
  NodeOrigin origin = kOriginNone;
  std::uint32_t slot = kNoSlot;
  std::uint32_t inodeNumber = 0;
  std::uint16_t kind = kKindDirectory;
};

// The typed data an item carries beside its texts.
using TreeItemData = std::variant<std::monostate, DeviceNodeKind, VolumeNodeRef>;

}  // namespace ferrox
