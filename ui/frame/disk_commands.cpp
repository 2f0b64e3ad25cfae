#include "ui/frame/disk_commands.h"

#include "storage/notifier.h"
#include "present/command_ids.h"
#include "present/context_menus.h"
#include "ui/frame/imaging_commands.h"
#include "ui/frame/panes.h"
#include "ui/frame/ptable_commands.h"

namespace ferrox {

void ShowNotYetProvided() { Notify(kNotYetProvidedText, ""); }

bool RunDiskToolCommand(CLeftTree& diskTree, int id) {
  const TreeListModel& tree = diskTree.items();
  const TreeListItem* node = tree.GetSelectedItem();
  const TreeListItem* parent = tree.GetParentItem(node);
  switch (id) {
    case kCreateRegion:
      RunRegionCommand(diskTree);
      return true;
    case kPartitionTable:
      RunPartTableCommand(diskTree);
      return true;
    case kCreateImage:
      RunImagingCommand(diskTree, id);
      return true;
    case kScanLostPartitions:
      if (!node) {
        Notify("请选择磁盘信息", "");
      } else if (parent && !IsLvmNode(tree, parent)) {
        Notify("请正确磁盘信息", "error");
      } else {
        ShowNotYetProvided();
      }
      return true;
    default:
      return false;
  }
}

}  // namespace ferrox
