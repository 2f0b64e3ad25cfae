#include "cli/device_rows.h"

#include "present/information_rows.h"

namespace ferrox::cli {
namespace {

void CollectBelow(const TreeListModel& tree, const TreeListItem* parent, std::vector<DeviceRow>& rows) {
  for (const TreeListItem* node : tree.Children(parent)) {
    DeviceRow row;
    row.depth = tree.Depth(node);
    for (std::size_t column = 0; column < row.columns.size(); ++column) {
      row.columns[column] = tree.GetItemText(node, static_cast<int>(column));
    }
    row.kind = DeviceRowKind(tree, node);
    row.node = node;
    rows.push_back(std::move(row));
    CollectBelow(tree, node, rows);
  }
}

}  // namespace

std::string DeviceRowKind(const TreeListModel& tree, const TreeListItem* node) {
  return DeviceNodeKindText(tree, node);
}

std::vector<DeviceRow> CollectDeviceRows(const TreeListModel& tree) {
  std::vector<DeviceRow> rows;
  CollectBelow(tree, nullptr, rows);
  return rows;
}

}  // namespace ferrox::cli
