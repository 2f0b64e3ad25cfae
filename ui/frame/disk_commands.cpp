#include "ui/frame/disk_commands.h"

#include "storage/notifier.h"
#include "present/command_ids.h"
#include "present/context_menus.h"
#include "ui/frame/imaging_commands.h"
#include "ui/frame/panes.h"
#include "ui/frame/partition_scan_command.h"

namespace ferrox {

void ShowNotYetProvided() { Notify(kNotYetProvidedText, ""); }

bool RunDiskToolCommand(CLeftTree& diskTree, int id) {
  const TreeListModel& tree = diskTree.items();
  const TreeListItem* node = tree.GetSelectedItem();
  switch (id) {
    case kCreateRegion:
      RunRegionCommand(diskTree);
      return true;
    case kPartitionTable:
      // It works on a whole disk or image: a top-level node but the LVM node.
      if (!node) {
        Notify("没有选择磁盘", "");
      } else if (tree.GetDeviceKind(node) != DeviceNodeKind::kSource) {
        Notify("请正确选择磁盘", "");
      } else {
        ShowNotYetProvided();
      }
      return true;
    case kCreateImage:
      RunImagingCommand(diskTree, id);
      return true;
    case kScanLostPartitions:
      RunLostPartitionScanMenuCommand(diskTree);
      return true;
    default:
      return false;
  }
}

}  // namespace ferrox
