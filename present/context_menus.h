#pragma once

#include <string>
#include <vector>

#include "present/tree_list_model.h"
#include "storage/source_lists.h"

namespace ferrox {

struct ContextMenuEntry {
  int id;
  std::string text;
  bool enabled;
};

// The context menu a right click on `hit` opens (menu 143, 144 or 136;
// menu id 0 and no entries: none), with the enable rules applied to the
// tree's selected node.
struct ContextMenuPlan {
  int menuId = 0;
  std::vector<ContextMenuEntry> entries;
};

ContextMenuPlan PlanContextMenu(const SourceLists& lists, const TreeListModel& tree, const TreeListItem* hit,
                                bool diskView);
// Menu 148 of a volume view's file list: only over a row.
ContextMenuPlan PlanListContextMenu(const TreeListItem* hit, bool volumeView);

// Node kinds of the device tree, by the kind each node carries.
bool IsLvmNode(const TreeListModel& tree, const TreeListItem* node);
// A top-level node that shows an image file (a source without a drive number).
bool IsImageSourceNode(const SourceLists& lists, const TreeListModel& tree, const TreeListItem* node);

}  // namespace ferrox
