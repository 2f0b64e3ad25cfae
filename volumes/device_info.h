#pragma once

#include <string>

#include "storage/disk_source.h"
#include "storage/lvm_records.h"
#include "ui/treelist/tree_list_model.h"

namespace ferrox {

// Text of the one node per volume group.
inline constexpr const char* kLvmNodeText = "LVM";
// Column-1 kind codes of physical- and logical-volume nodes.
inline constexpr const char* kWholeSourcePvCode = "1";
inline constexpr const char* kLogicalVolumeCode = "2";
inline constexpr const char* kPartitionPvCode = "3";

// What a device-tree node stands for, told apart by its texts and its
// parent's the way the disk view's click does.
enum class DeviceNodeKind {
  kNone,            // no node
  kSource,          // a top-level disk or image node
  kLvmGroup,        // a top-level "LVM" node
  kPhysicalVolume,  // a child of an "LVM" node
  kLogicalVolume,   // any other child with kind code "2"
  kPartition,       // any other child: partition, region or scanned partition
};
DeviceNodeKind ClassifyDeviceNode(const TreeListModel& tree, const TreeListItem* node);

// The kind of a node in finer words: "source", "lvm", "pv", "lv", and for
// the other children "scanned" (found by the lost-partition scan), "region"
// or "partition"; "" for no node.
std::string DeviceNodeKindText(const TreeListModel& tree, const TreeListItem* node);

// Record look-ups by node text; the first match in list order, or null.
DiskSource* FindSourceByDisplayName(const std::string& displayName);
LvmPhysicalVolume* FindPhysicalVolumeByDeviceName(const std::string& deviceName);
// The partition of `source` whose name or drive letter equals `text`.
PartitionRecord* FindPartitionByNodeText(DiskSource& source, const std::string& text);

}  // namespace ferrox
