/*
 * Runs the partition-table tools on the source selected in the disk tree: a backup to a file, a
 * restore from one, or a rebuild through a dialog. The selection is carried on as a display name,
 * and each step looks the source up again by it, ending quietly or with a refusal when it is gone.
 * The restore and the rebuild hand their tool a callback that asks the user to confirm the write,
 * and the tool's end code decides whether the tree node is refreshed and success announced.
 */
#include "ui/frame/ptable_commands.h"

#include "present/device_tree.h"
#include "storage/device.h"
#include "storage/notifier.h"
#include "tools/ptable_backup.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/panes.h"
#include "ui/kit/dialog_host.h"
#include "volumes/source_lookup.h"

namespace ferrox {
namespace {

// The disk's node shows what the disk holds after a table was written.
void ShowWalkedDisk(CLeftTree& diskTree, const DiskSource& disk) {
  DeviceTree* deviceTree = diskTree.deviceTree();
  if (!deviceTree) return;
  TreeListModel& tree = deviceTree->model();
  // Searches the top level only, testing the kind as well as the text, so a node of another kind
  // with the same text is passed over.
  for (TreeListItem* node : tree.Children(nullptr)) {
    if (tree.GetDeviceKind(node) == DeviceNodeKind::kSource && tree.GetItemText(node) == disk.displayName()) {
      deviceTree->RefreshSourceNode(node, disk);
      return;
    }
  }
}

void Backup(SourceLists& lists, const std::string& displayName, bool physicalVolume) {
  const auto file = Dialogs().ChooseSaveFile("", kBackupFileFilter, kBackupFileSuffix);
  if (!file) return;
  // Looked up after the file dialog closes, so no source pointer is held while it is open.
  const DiskSource* disk = FindSourceByDisplayName(lists, displayName);
  if (!disk) return;
  if (BackupPartitionTable(*disk, physicalVolume, *file) == TableToolEnd::kDone) {
    Notify(kBackupDoneText, kSuccessCaption, MessageButtons::kOk, MessageIcon::kInformation);
  }
}

void Restore(CLeftTree& diskTree, const std::string& displayName, bool physicalVolume) {
  const auto file = Dialogs().ChooseOpenFile("", kBackupFileFilter, kBackupFileSuffix);
  if (!file) return;
  SourceLists& lists = diskTree.frame().lists();
  DiskSource* disk = FindSourceByDisplayName(lists, displayName);
  if (!disk) return;
  const TableToolEnd end =
      RestorePartitionTable(lists, *disk, physicalVolume, *file, [](const TableBackup&) { return Dialogs().ConfirmDiskWrite(); });
  // A failed run refreshes the node too, since the disk may no longer match what it shows; other
  // ends leave the tree alone.
  if (end == TableToolEnd::kDone || end == TableToolEnd::kFailed) ShowWalkedDisk(diskTree, *disk);
  if (end == TableToolEnd::kDone) Notify(kRestoreDoneText, kSuccessCaption, MessageButtons::kOk, MessageIcon::kInformation);
}

}  // namespace

void RunPartTableCommand(CLeftTree& diskTree) {
  const TreeListModel& tree = diskTree.items();
  const TreeListItem* node = tree.GetSelectedItem();
  // A whole disk or image: a top-level node but an LVM node.
  if (!node) {
    Notify("没有选择磁盘", "error");
    return;
  }
  if (tree.GetDeviceKind(node) != DeviceNodeKind::kSource) {
    Notify("请正确选择磁盘", "error");
    return;
  }
  const std::string displayName = tree.GetItemText(node);
  // Physical volumes are never top-level nodes here, so the flag the
  // operations take for one stays false.
  const bool physicalVolume = false;
  const auto choice = Dialogs().ChoosePartTableOperation();
  if (!choice) return;
  switch (*choice) {
    case 0: Backup(diskTree.frame().lists(), displayName, physicalVolume); return;
    case 1: Restore(diskTree, displayName, physicalVolume); return;
    case 2: {
      if (!FindSourceByDisplayName(diskTree.frame().lists(), displayName)) return;
      // The session lives in this block, so the dialog must be finished with it when
      // ShowRebuildDialog returns.
      RebuildSession session(diskTree, displayName);
      Dialogs().ShowRebuildDialog(session);
      return;
    }
    default: Notify(kChooseOperationText, "error"); return;
  }
}

RebuildSession::RebuildSession(CLeftTree& diskTree, std::string displayName)
    : diskTree_(diskTree), displayName_(std::move(displayName)) {
  // The entries are read once, here; Replan works on them as they stand, so the user's checks
  // survive it.
  if (const DiskSource* disk = FindSourceByDisplayName(diskTree_.frame().lists(), displayName_)) entries_ = RebuildEntries(*disk);
  Replan();
}

void RebuildSession::Replan() {
  // Both results are cleared first, so an early return cannot leave an older plan beside the new
  // refusal.
  plan_ = RebuildPlan{};
  refusal_.clear();
  const DiskSource* disk = FindSourceByDisplayName(diskTree_.frame().lists(), displayName_);
  const auto device = disk ? OpenDevice(disk->path) : nullptr;
  if (!device) {
    refusal_ = kRebuildFailedText;
    return;
  }
  refusal_ = PlanRebuild(*device, entries_, plan_);
}

// The qualifier is needed: a plain Backup would find this member, which hides the three-argument
// function.
void RebuildSession::Backup() { ferrox::Backup(diskTree_.frame().lists(), displayName_, false); }

bool RebuildSession::Save() {
  SourceLists& lists = diskTree_.frame().lists();
  DiskSource* disk = FindSourceByDisplayName(lists, displayName_);
  if (!disk) return false;
  const TableToolEnd end =
      RebuildPartitionTable(lists, *disk, false, entries_, [](const RebuildPlan&) { return Dialogs().ConfirmDiskWrite(); });
  if (end == TableToolEnd::kDone || end == TableToolEnd::kFailed) ShowWalkedDisk(diskTree_, *disk);
  // After kFailed the node has been refreshed, yet the result is still false.
  if (end != TableToolEnd::kDone) return false;
  Notify(kRebuildDoneText, kSuccessCaption, MessageButtons::kOk, MessageIcon::kInformation);
  return true;
}

}  // namespace ferrox
