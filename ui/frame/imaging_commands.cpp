#include "ui/frame/imaging_commands.h"

#include "present/command_ids.h"
#include "present/context_menus.h"
#include "present/region_rows.h"
#include "storage/notifier.h"
#include "storage/source_lists.h"
#include "tools/region.h"
#include "ui/dialogs/image_dialog.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/panes.h"
#include "ui/kit/dialog_host.h"

namespace ferrox {
namespace {

// The dialog of command `id`, created with its first use; the tree owns it.
CImgDlg& ImagingDialog(CLeftTree& diskTree, int id) {
  const QString name = QStringLiteral("imaging%1").arg(id);
  if (auto* dialog = diskTree.findChild<CImgDlg*>(name, Qt::FindDirectChildrenOnly)) return *dialog;
  auto* dialog = new CImgDlg(diskTree.frame().lists(), diskTree.operations().counters().imageBusy, &diskTree);
  dialog->setObjectName(name);
  return *dialog;
}

bool AnyImagingFindsItsSource(const CLeftTree& diskTree) {
  for (const CImgDlg* dialog : diskTree.findChildren<CImgDlg*>(QString(), Qt::FindDirectChildrenOnly))
    if (dialog->FindingSource()) return true;
  return false;
}

}  // namespace

void RunImagingCommand(CLeftTree& diskTree, int id) {
  const TreeListModel& tree = diskTree.items();
  const TreeListItem* node = tree.GetSelectedItem();
  if (!node) {
    if (id == kCreateImage) Notify("请选择源文件", "error");
    return;
  }
  if (tree.GetDeviceKind(node) == DeviceNodeKind::kLvmGroup) {
    // The group's node is no source; its context menu grays the command,
    // the frame's says why it does nothing.
    if (id == kCreateImage) Notify("请选择源文件", "error");
    return;
  }
  const TreeListItem* parent = tree.GetParentItem(node);
  const bool underLvm = parent && IsLvmNode(tree, parent);
  const std::string parentText = parent && !underLvm ? tree.GetItemText(parent, 0) : std::string();
  // Inside LVM: a physical volume under the group's node, or a logical
  // volume under its physical volume.
  const bool lvmSource = underLvm || (parent && tree.GetParentItem(parent));
  ImagingDialog(diskTree, id).Launch(parentText, tree.GetItemText(node, 0), lvmSource);
}

void RunRegionCommand(CLeftTree& diskTree) {
  TreeListModel& tree = diskTree.items();
  TreeListItem* node = tree.GetSelectedItem();
  if (!node) {
    Notify("没有选择磁盘", "error");
    return;
  }
  DiskSource* disk = nullptr;
  for (auto& source : diskTree.frame().lists().diskSources)
    if (source.displayName() == tree.GetItemText(node, 0)) disk = &source;
  if (!disk || tree.GetParentItem(node)) {
    Notify("请正确选择磁盘", "error");
    return;
  }
  // A copy that is still finding its source reads the disks' partition
  // lists; a region is not appended under it.
  if (AnyImagingFindsItsSource(diskTree)) {
    Notify("等待当前操作完成！", "waiting");
    return;
  }
  const std::optional<RegionChoice> choice = Dialogs().AskRegion(*disk);
  if (!choice) return;
  if (!CreateRegion(*disk, choice->startSector, choice->sectorCount)) return;
  AddRegionNode(tree, node, disk->partitions.back());
  tree.Expand(node);
}

}  // namespace ferrox
