/*
 * Routes a command id to the disk-tree tool behind it and reports whether the id was one it
 * handles, so that CMainFrame::OnCommand can answer the rest with ShowNotYetProvided. The result
 * says nothing about whether the tool succeeded.
 */
#include "ui/frame/disk_commands.h"

#include "storage/notifier.h"
#include "present/command_ids.h"
#include "present/context_menus.h"
#include "ui/frame/imaging_commands.h"
#include "ui/frame/panes.h"
#include "ui/frame/partition_scan_command.h"
#include "ui/frame/ptable_commands.h"

namespace ferrox {

void ShowNotYetProvided() { Notify(kNotYetProvidedText, ""); }

bool RunDiskToolCommand(CLeftTree& diskTree, int id) {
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
      RunLostPartitionScanMenuCommand(diskTree);
      return true;
    default:
      return false;
  }
}

}  // namespace ferrox
