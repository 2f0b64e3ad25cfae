/*
 * Flattens the device tree into table rows, each parent ahead of its children. CollectDeviceRows
 * starts a recursive walk at the top level; for each node it copies the column texts and then
 * looks up the record behind the node to add exact byte and sector numbers. The records are found
 * by the node's displayed text and its parent's, so the tree and the source lists must describe
 * the same state. A node whose record is not found keeps its texts and has no exact numbers.
 */
#include "cli/device_rows.h"

#include "cli/find_partitions.h"
#include "present/information_rows.h"
#include "storage/checked_math.h"
#include "volumes/source_lookup.h"

namespace ferrox::cli {
namespace {

// Which text is the lookup key depends on the kind: a disk or physical volume is found by its own
// text, a partition, region or logical volume by its parent's text first and then its own within
// that parent.
void AddExactNumbers(SourceLists& lists, const TreeListModel& tree, const TreeListItem* node, DeviceRow& row) {
  const std::string& text = tree.GetItemText(node);
  const std::string& parent = tree.GetItemText(tree.GetParentItem(node));
  const auto partitionNumbers = [&row](const PartitionRecord& record) {
    // The multiplication saturates because a sector count read from a disk can be too large: 2^55
    // sectors of 512 bytes would be 2^64, which wraps to 0 in 64 bits.
    row.sizeBytes = SaturatingMul(record.sectorCount, std::uint64_t{512});
    row.startSector = record.startSector;
  };
  switch (tree.GetDeviceKind(node)) {
    case DeviceNodeKind::kSource:
      if (const DiskSource* source = FindSourceByDisplayName(lists, text)) {
        row.sizeBytes = source->sizeBytes;
        row.startSector = 0;
      }
      break;
    case DeviceNodeKind::kPartition:
    case DeviceNodeKind::kRegion:
      if (DiskSource* source = FindSourceByDisplayName(lists, parent)) {
        if (const PartitionRecord* record = FindPartitionByNodeText(*source, text)) partitionNumbers(*record);
      }
      break;
    case DeviceNodeKind::kScanFind:
      if (const PartitionRecord* record = ScanFindOfNode(lists, tree, node)) partitionNumbers(*record);
      break;
    case DeviceNodeKind::kPhysicalVolume:
      if (const LvmPhysicalVolume* volume = FindPhysicalVolumeByDeviceName(lists, text)) {
        row.sizeBytes = volume->sizeBytes;
        row.startSector = 0;
      }
      break;
    // Only the size is filled in; startSector stays empty for a logical volume.
    case DeviceNodeKind::kLogicalVolume:
      if (const LvmPhysicalVolume* volume = FindPhysicalVolumeByDeviceName(lists, parent)) {
        for (const auto& logical : volume->logicalVolumes) {
          if (logical.name == text) row.sizeBytes = SaturatingMul(logical.sizeSectors, std::uint64_t{512});
        }
      }
      break;
    case DeviceNodeKind::kNone:
    case DeviceNodeKind::kLvmGroup:
      break;
  }
}

void CollectBelow(SourceLists& lists, const TreeListModel& tree, const TreeListItem* parent,
                  std::vector<DeviceRow>& rows) {
  for (const TreeListItem* node : tree.Children(parent)) {
    DeviceRow row;
    row.depth = tree.Depth(node);
    for (std::size_t column = 0; column < row.columns.size(); ++column) {
      row.columns[column] = tree.GetItemText(node, static_cast<int>(column));
    }
    row.kind = DeviceRowKind(tree, node);
    row.node = node;
    AddExactNumbers(lists, tree, node, row);
    // The row is added before the recursion, which is what puts a parent directly above its
    // descendants.
    rows.push_back(std::move(row));
    CollectBelow(lists, tree, node, rows);
  }
}

}  // namespace

std::string DeviceRowKind(const TreeListModel& tree, const TreeListItem* node) {
  return DeviceNodeKindText(tree, node);
}

std::string DeviceHeader(const TreeListModel& tree) {
  std::string header;
  // The count must match the size of DeviceRow::columns, or the header and the rows would no
  // longer line up.
  for (int column = 0; column < 5; ++column) {
    if (column) header += '\t';
    header += tree.GetColumnHeading(column);
  }
  return header;
}

std::vector<DeviceRow> CollectDeviceRows(SourceLists& lists, const TreeListModel& tree) {
  std::vector<DeviceRow> rows;
  // A null parent stands for the top of the tree, so the walk begins with the nodes that have no
  // parent item.
  CollectBelow(lists, tree, nullptr, rows);
  return rows;
}

}  // namespace ferrox::cli
