#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "present/tree_list_model.h"
#include "storage/source_lists.h"

namespace ferrox::cli {

// One line of `ferrox devices`: a node of the device tree.
struct DeviceRow {
  int depth = 0;
  std::array<std::string, 5> columns;
  std::string kind;  // source | partition | lvm | pv | lv | scanned | region
  const TreeListItem* node = nullptr;
  // The exact numbers behind the size and start columns, where the node's
  // record gives them (the columns keep the GUI's rounded texts).
  std::optional<std::uint64_t> sizeBytes;
  std::optional<std::uint64_t> startSector;
};

// What a node is, as the `kind` of its row.
std::string DeviceRowKind(const TreeListModel& tree, const TreeListItem* node);

// The header line of a table of device-tree rows: the tree's column texts.
std::string DeviceHeader(const TreeListModel& tree);

// Every node of the device tree, depth first in display order.
std::vector<DeviceRow> CollectDeviceRows(SourceLists& lists, const TreeListModel& tree);

}  // namespace ferrox::cli
