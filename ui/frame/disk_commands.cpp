#include "ui/frame/disk_commands.h"

#include "storage/notifier.h"
#include "present/command_ids.h"
#include "present/context_menus.h"
#include "ui/frame/panes.h"
#include "ui/frame/partition_scan_command.h"

namespace ferrox {

void ShowNotYetProvided() { Notify(kNotYetProvidedText, ""); }

bool RunDiskToolCommand(CLeftTree& diskTree, int id) {
  const TreeListModel& tree = diskTree.items();
  const TreeListItem* node = tree.GetSelectedItem();
  switch (id) {
    case kCreateRegion:
    case kPartitionTable:
      // Both work on a whole disk or image: a top-level node but the LVM node.
      if (!node) {
        Notify("没有选择磁盘", "");
      } else if (tree.GetDeviceKind(node) != DeviceNodeKind::kSource) {
        Notify("请正确选择磁盘", "");
      } else {
        ShowNotYetProvided();
      }
      return true;
    case kCreateImage:
      if (!node) {
        Notify("请选择源文件", "error");
      } else {
        ShowNotYetProvided();
      }
      return true;
    case kScanLostPartitions:
      RunLostPartitionScanMenuCommand(diskTree);
      return true;
    default:
      return false;
  }
}

}  // namespace ferrox
