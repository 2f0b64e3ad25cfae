#pragma once

#include <cstdint>
#include <string>

#include "present/tree_list_model.h"
#include "storage/partition_record.h"

namespace ferrox {

// Sizes of a region's row: "%.1f" of the bytes in MiB and " MB" between
// 0.0001 and 0.1 GiB, in KiB and " KB" below, in GiB and " GB" above.
std::string RegionSizeText(std::uint64_t bytes);

// The tree item of a region just appended to its disk's partitions, under
// the disk's node: name, disk path (empty), "未知", start and size.
TreeListItem* AddRegionNode(TreeListModel& tree, TreeListItem* diskNode, const PartitionRecord& region);

}  // namespace ferrox
