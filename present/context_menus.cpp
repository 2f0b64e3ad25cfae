/*
 * Plans which context menu a right click opens and which entries are enabled; it only reads the
 * tree and the source lists. The node that was hit picks the menu, but in the disk view the enable
 * flags follow the selected node, so the two can differ if the click did not move the selection.
 */
#include "present/context_menus.h"

#include "present/command_ids.h"

namespace ferrox {

bool IsLvmNode(const TreeListModel& tree, const TreeListItem* node) {
  return tree.GetDeviceKind(node) == DeviceNodeKind::kLvmGroup;
}

bool IsImageSourceNode(const SourceLists& lists, const TreeListModel& tree, const TreeListItem* node) {
  if (tree.GetDeviceKind(node) != DeviceNodeKind::kSource) return false;
  const std::string& text = tree.GetItemText(node, 0);
  // Sources are matched by the text shown, so the first one with that display name decides.
  for (const DiskSource& source : lists.diskSources)
    if (source.displayName() == text) return source.driveNumber.empty();
  return false;
}

ContextMenuPlan PlanContextMenu(const SourceLists& lists, const TreeListModel& tree, const TreeListItem* hit,
                                bool diskView) {
  ContextMenuPlan plan;
  if (!hit) return plan;
  const TreeListItem* parent = tree.GetParentItem(hit);
  if (!diskView) {
    if (!parent) return plan;  // the root of a volume view has no menu
    plan.menuId = 136;
    plan.entries = {{kSaveSelectedNode, "保存当前选中文件     Ctrl+Alt+R", true},
                    {kSaveCheckedNodes, "保存打勾文件         Ctrl+S", true},
                    {kNodeStatistics, "文件大小统计         Ctrl+Alt+A", true}};
    return plan;
  }
  const TreeListItem* selected = tree.GetSelectedItem();
  // Top-level nodes and the physical volumes directly under an LVM group share this menu.
  if (!parent || IsLvmNode(tree, parent)) {
    if (!selected) return plan;
    plan.menuId = 143;
    const bool lvm = IsLvmNode(tree, selected);
    const bool image = IsImageSourceNode(lists, tree, selected);
    // A selected image gets all but refresh, a selected group only close and refresh, and a
    // physical volume only the first two.
    plan.entries = {{kScanWholeDisk, "全盘扫描        Ctrl+Alt+S", !lvm},
                    {kImageDisk, "创建镜像文件    Ctrl+Alt+J", !lvm},
                    {kCloseImage, "关闭镜像文件", lvm || image},
                    {kRefreshGroup, "刷新", lvm}};
    return plan;
  }
  plan.menuId = 144;
  // A logical volume sits under a physical volume under the group, so an LVM grandparent turns the
  // partition scan off.
  const TreeListItem* grandparent = selected ? tree.GetParentItem(tree.GetParentItem(selected)) : nullptr;
  plan.entries = {{kImagePartition, "创建分区镜像文件     Ctrl+Alt+J", true},
                  {kScanPartition, "分区扫描", !IsLvmNode(tree, grandparent)}};
  return plan;
}

ContextMenuPlan PlanListContextMenu(const TreeListItem* hit, bool volumeView) {
  ContextMenuPlan plan;
  if (!hit || !volumeView) return plan;
  plan.menuId = 148;
  plan.entries = {{kSaveSelectedRow, "保存当前选中文件     Ctrl+Alt+R", true},
                  {kSaveCheckedRows, "保存打勾文件         Ctrl+S", true},
                  {kRowStatistics, "文件大小统计         Ctrl+Alt+A", true}};
  return plan;
}

}  // namespace ferrox
