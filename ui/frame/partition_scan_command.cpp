#include "ui/frame/partition_scan_command.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "present/context_menus.h"
#include "present/device_tree.h"
#include "present/scanned_partition_nodes.h"
#include "scans/lost_partition_source.h"
#include "storage/notifier.h"
#include "ui/frame/imaging_commands.h"
#include "ui/frame/operation_launcher.h"
#include "ui/frame/panes.h"
#include "ui/kit/dialog_host.h"
#include "ui/kit/window_message.h"
#include "volumes/source_lookup.h"

namespace ferrox {
namespace {

constexpr std::string_view kNoSourceText = "找不到要扫描的磁盘";
constexpr std::string_view kDeviceUnusableText = "无法打开磁盘：";

// The sources the running scans read, touched on the interface thread only.
std::vector<ScanSourceKey>& SourcesInUse() {
  static std::vector<ScanSourceKey> sources;
  return sources;
}

bool InUse(ScanSourceKind kind, const std::string& name) {
  const auto& sources = SourcesInUse();
  return std::any_of(sources.begin(), sources.end(),
                     [&](const ScanSourceKey& key) { return key.kind == kind && key.name == name; });
}

void Release(const ScanSourceKey& key) {
  auto& sources = SourcesInUse();
  const auto found = std::find_if(sources.begin(), sources.end(), [&](const ScanSourceKey& held) {
    return held.kind == key.kind && held.name == key.name;
  });
  if (found != sources.end()) sources.erase(found);
}

// The heads the dialog starts with: the source's own, or for a source
// without geometry (an image) the count the scan assumes for it.
std::uint32_t PresetHeads(std::uint32_t own) { return own != 0 ? own : kImageHeads; }

// Interface thread, after the worker: the finds join their source and the
// tree. Returns the number of records added, or nothing when the scan
// could not read its source.
std::optional<std::size_t> AddFinds(CLeftTree& diskTree, const LostPartitionScanJob& job,
                                    const std::optional<PartitionScanOutcome>& outcome) {
  Release(job.key);
  if (!outcome) return std::nullopt;
  const std::size_t added = AddLostPartitionFinds(job, outcome->finds);
  const bool physicalVolume = job.key.kind == ScanSourceKind::kPhysicalVolume;
  TreeListModel& tree = diskTree.items();
  if (TreeListItem* node = FindScanSourceNode(tree, job.key.name, physicalVolume)) {
    ListScannedPartitions(tree, node, physicalVolume, job.key.name);
    tree.Expand(node);
  }
  return added;
}

}  // namespace

std::string PartitionScanSummary(std::size_t added, bool stopped) {
  return std::string(stopped ? "扫描已停止：" : "扫描完成：") + "找到 " + std::to_string(added) + " 个丢失分区";
}

bool ScanUsesNode(const TreeListModel& tree, const TreeListItem* node) {
  switch (tree.GetDeviceKind(node)) {
    case DeviceNodeKind::kSource: return InUse(ScanSourceKind::kDisk, tree.GetItemText(node));
    case DeviceNodeKind::kPhysicalVolume: return InUse(ScanSourceKind::kPhysicalVolume, tree.GetItemText(node));
    case DeviceNodeKind::kLvmGroup:
      for (const TreeListItem* child : tree.Children(node))
        if (InUse(ScanSourceKind::kPhysicalVolume, tree.GetItemText(child))) return true;
      return false;
    default: return false;
  }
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
  const TreeListModel& tree = diskTree.items();
  const TreeListItem* node = tree.GetSelectedItem();
  const std::string name = tree.GetItemText(node);
  ScanSourceKey key;
  std::uint32_t heads = 0;
  if (tree.GetDeviceKind(node) == DeviceNodeKind::kPhysicalVolume) {
    if (const LvmPhysicalVolume* volume = FindPhysicalVolumeByDeviceName(name)) {
      key = {ScanSourceKind::kPhysicalVolume, volume->deviceName};
      heads = PresetHeads(volume->tracksPerCylinder);
    }
  } else if (tree.GetDeviceKind(node) == DeviceNodeKind::kSource) {
    if (const DiskSource* disk = FindSourceByDisplayName(name)) {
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
      PrepareLostPartitionScan(key, static_cast<PartitionScanMode>(choice->mode), choice->heads);
  if (!prepared) return;
  auto job = std::make_shared<const LostPartitionScanJob>(std::move(*prepared));
  SourcesInUse().push_back(job->key);
  CLeftTree* owner = &diskTree;
  operations.Start(Operation::kPartitionScan, [owner, job](ProgressSink& sink) {
    const std::optional<PartitionScanOutcome> outcome = RunLostPartitionScan(*job, &sink);
    // A copy that is finding its source reads the source lists on its own
    // worker: the finds join them once it has its source.
    std::optional<std::size_t> added;
    for (bool handed = false; !handed;) {
      SendToInterface([&] {
        if (AnyImagingFindsItsSource(*owner)) return;
        added = AddFinds(*owner, *job, outcome);
        handed = true;
      });
      if (!handed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!added) {
      Notify(std::string(kDeviceUnusableText) + job->path, "error");
      return;
    }
    Notify(PartitionScanSummary(*added, outcome->stopped), "");
  });
}

}  // namespace ferrox
