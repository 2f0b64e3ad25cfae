#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "present/tree_list_model.h"
#include "storage/source_lists.h"

namespace ferrox {

// Icon of a partition found by the lost-partition scan.
inline constexpr int kScanFindIcon = 13;

// Size text of a find: MB below 0.1 GB, KB below 0.0001 GB, else GB, with
// one decimal ("%.1f").
std::string ScanFindSizeText(std::uint64_t bytes);

// Lists the finds of a source under its node `item`: one node per record
// with foundByScan set, in list order, for the disk whose display name (or,
// with `physicalVolume`, the physical volume whose deviceName) is `name`.
// A record that already has a node under `item` is not inserted again.
// Columns: name (or mount point), nothing, the file-system name, the start
// in sectors and the size; icon 13. Returns the number of nodes inserted.
std::size_t ListScannedPartitions(SourceLists& lists, TreeListModel& tree, TreeListItem* item, bool physicalVolume,
                                  const std::string& name);

// The node of a scanned source: the top-level node of the disk or image
// `name`, or (with `physicalVolume`) the node of the physical volume `name`
// under its LVM node. Null when the tree has none.
TreeListItem* FindScanSourceNode(const TreeListModel& tree, const std::string& name, bool physicalVolume);

}  // namespace ferrox
