#pragma once

#include <string>
#include <vector>

#include "present/tree_list_model.h"
#include "storage/source_lists.h"

namespace ferrox {

// One row of the information list: field name and value.
struct InformationRow {
  std::string name;
  std::string value;
};

// The facts of a device-tree node (disk, image, partition, physical or
// logical volume) for the disk view's information list; none when no record
// matches the node's kind and texts.
std::vector<InformationRow> InformationRows(SourceLists& lists, const TreeListModel& tree, const TreeListItem* node);

// The kind of a node in words, as `ferrox devices` prints it: "source",
// "partition", "lvm", "pv", "lv", "scanned" (found by the lost-partition
// scan) or "region"; "" for no node.
std::string DeviceNodeKindText(const TreeListModel& tree, const TreeListItem* node);

}  // namespace ferrox
