#pragma once

#include <string>

#include "present/tree_list_model.h"

namespace ferrox::cli {

// The name by which commands take a device-tree node: a top-level node by
// its column-0 text alone, any other node by its parent's column-0 text and
// its own joined by a comma ("DISK,PARTITION", "PVNAME,LVNAME",
// "LVM,PVNAME").
std::string DeviceNodeName(const TreeListModel& tree, const TreeListItem* node);

// The first node, in display order, whose name is `name` exactly; null when
// none. Names are compared whole, so texts that contain commas themselves
// (paths) still name their node.
TreeListItem* FindDeviceNode(const TreeListModel& tree, const std::string& name);

}  // namespace ferrox::cli
