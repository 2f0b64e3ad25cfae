/*
 * Turns a region's record into a child row of its disk's node in the tree list. The byte counts
 * come from sectors of 512 bytes, and both size cells go through the same formatter, so start and
 * size switch units at the same thresholds.
 */
#include "present/region_rows.h"

#include <cstdio>

#include "present/device_tree.h"
#include "present/tree_item_data.h"

namespace ferrox {

std::string RegionSizeText(std::uint64_t bytes) {
  const double gigabytes = static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
  char text[64];
  // For example, 2048 sectors are 1048576 bytes, about 0.00098 of a GiB, and read "1.0 MB"; 0
  // bytes fall to the next branch and read "0.0 KB".
  if (gigabytes > 0.0001 && gigabytes < 0.1) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  } else if (gigabytes < 0.0001) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f GB", gigabytes);
  }
  return text;
}

TreeListItem* AddRegionNode(TreeListModel& tree, TreeListItem* diskNode, const PartitionRecord& region) {
  TreeListItem* item = tree.InsertItem(region.name, diskNode);
  tree.SetItemData(item, DeviceNodeKind::kRegion);
  tree.SetItemText(item, region.diskPath, kLabelColumn);
  tree.SetItemText(item, "未知", kFsTypeColumn);
  // Both below the disk's size in bytes, as the region was checked.
  tree.SetItemText(item, RegionSizeText(region.startSector * 512), kStartColumn);
  tree.SetItemText(item, RegionSizeText(region.sectorCount * 512), kSizeColumn);
  return item;
}

}  // namespace ferrox
