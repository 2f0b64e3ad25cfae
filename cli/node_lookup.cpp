/*
 * Names device-tree nodes and finds them by name with a depth-first search, a node before its
 * children.
 */
#include "cli/node_lookup.h"

namespace ferrox::cli {
namespace {

TreeListItem* FindBelow(const TreeListModel& tree, const TreeListItem* parent, const std::string& name) {
  for (TreeListItem* node : tree.Children(parent)) {
    if (DeviceNodeName(tree, node) == name) return node;
    if (TreeListItem* found = FindBelow(tree, node, name)) return found;
  }
  return nullptr;
}

}  // namespace

std::string DeviceNodeName(const TreeListModel& tree, const TreeListItem* node) {
  const TreeListItem* parent = tree.GetParentItem(node);
  if (!parent) return tree.GetItemText(node);
  // Only the direct parent is included, so nodes deeper down can share a name; FindDeviceNode
  // returns the first.
  return tree.GetItemText(parent) + "," + tree.GetItemText(node);
}

TreeListItem* FindDeviceNode(const TreeListModel& tree, const std::string& name) {
  return FindBelow(tree, nullptr, name);
}

}  // namespace ferrox::cli
