#include "ui/frame/partition_scan_command.h"

#include <memory>
#include <optional>

#include "present/context_menus.h"
#include "present/device_tree.h"
#include "present/scanned_partition_nodes.h"
#include "scans/lost_partition_source.h"
#include "storage/notifier.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/operation_launcher.h"
#include "ui/frame/panes.h"
#include "ui/kit/dialog_host.h"
#include "ui/kit/window_message.h"
#include "volumes/source_lookup.h"

namespace ferrox {
namespace {

constexpr std::string_view kNoSourceText = "找不到要扫描的磁盘";
constexpr std::string_view kDeviceUnusableText = "无法打开磁盘：";

// The heads the dialog starts with: the source's own, or for a source
// without geometry (an image) the count the scan assumes for it.
std::uint32_t PresetHeads(std::uint32_t own) { return own != 0 ? own : kImageHeads; }

// Interface thread, after the worker: the finds join their source and the
// tree. Returns the number of records added.
std::size_t AddFinds(CLeftTree& diskTree, const LostPartitionScanJob& job, const PartitionScanOutcome& outcome) {
  SourceLists& lists = diskTree.frame().lists();
  const std::size_t added = AddLostPartitionFinds(lists, job, outcome.finds);
  const bool physicalVolume = job.key.kind == ScanSourceKind::kPhysicalVolume;
  TreeListModel& tree = diskTree.items();
  if (TreeListItem* node = FindScanSourceNode(tree, job.key.name, physicalVolume)) {
    ListScannedPartitions(lists, tree, node, physicalVolume, job.key.name);
    tree.Expand(node);
  }
  return added;
}

}  // namespace

std::string PartitionScanSummary(std::size_t added, bool stopped) {
  return std::string(stopped ? "扫描已停止：" : "扫描完成：") + "找到 " + std::to_string(added) + " 个丢失分区";
}

void RunLostPartitionScanMenuCommand(CLeftTree& diskTree) {
  const TreeListModel& tree = diskTree.items();
  const TreeListItem* node = tree.GetSelectedItem();
  if (!node) {
    Notify("请选择磁盘信息", "error");
    return;
  }
  const TreeListItem* parent = tree.GetParentItem(node);
  // A disk or image, or a physical volume under its LVM node; the LVM node
  // itself is no source either.
  if ((parent && !IsLvmNode(tree, parent)) || (!parent && IsLvmNode(tree, node))) {
    Notify("请正确磁盘信息", "error");
    return;
  }
  LaunchLostPartitionScan(diskTree);
}

void LaunchLostPartitionScan(CLeftTree& diskTree) {
  OperationLauncher& operations = diskTree.operations();
  if (!operations.MayLaunch(Operation::kPartitionScan)) return;
  SourceLists& lists = diskTree.frame().lists();
  const TreeListModel& tree = diskTree.items();
  const TreeListItem* node = tree.GetSelectedItem();
  const std::string name = tree.GetItemText(node);
  ScanSourceKey key;
  std::uint32_t heads = 0;
  if (tree.GetDeviceKind(node) == DeviceNodeKind::kPhysicalVolume) {
    if (const LvmPhysicalVolume* volume = FindPhysicalVolumeByDeviceName(lists, name)) {
      key = {ScanSourceKind::kPhysicalVolume, volume->deviceName};
      heads = PresetHeads(volume->tracksPerCylinder);
    }
  } else if (tree.GetDeviceKind(node) == DeviceNodeKind::kSource) {
    if (const DiskSource* disk = FindSourceByDisplayName(lists, name)) {
      key = {ScanSourceKind::kDisk, disk->displayName()};
      heads = PresetHeads(disk->tracksPerCylinder);
    }
  }
  if (key.name.empty()) {
    Notify(kNoSourceText, "error");
    return;
  }
  const std::optional<PartitionScanChoice> choice = Dialogs().ChooseLostPartitionScan(heads);
  if (!choice) return;
  // The job copies what the worker needs; a geometry that is missing was
  // said here.
  std::optional<LostPartitionScanJob> prepared =
      PrepareLostPartitionScan(lists, key, static_cast<PartitionScanMode>(choice->mode), choice->heads);
  if (!prepared) return;
  auto job = std::make_shared<const LostPartitionScanJob>(std::move(*prepared));
  CLeftTree* owner = &diskTree;
  operations.Start(Operation::kPartitionScan, [owner, job](ProgressSink& sink) mutable {
    const std::optional<PartitionScanOutcome> outcome = RunLostPartitionScan(*job, &sink);
    const std::string path = job->path;
    std::size_t added = 0;
    if (outcome) SendToInterface([&] { added = AddFinds(*owner, *job, *outcome); });
    // The source may close from here on.
    job.reset();
    if (!outcome) {
      Notify(std::string(kDeviceUnusableText) + path, "error");
      return;
    }
    Notify(PartitionScanSummary(added, outcome->stopped), "");
  });
}

}  // namespace ferrox
