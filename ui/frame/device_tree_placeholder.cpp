// TEMPORARY stand-in for volumes/device_tree.cpp, which is written in
// parallel; it lets the workbench link and its tests run meanwhile. Delete
// this file when the real device tree is merged.
#include <algorithm>
#include <string>

#include "storage/notifier.h"
#include "storage/source_lists.h"
#include "storage/text_format.h"
#include "volumes/device_tree.h"
#include "volumes/source_open.h"

namespace ferrox {

// The first column inserted is column 0. CloseDeviceNode and InformationRows compare its text with
// displayName() to find the source of a node again.
void DeviceTree::CreateColumns() {
  model_.InsertColumn("磁盘", 120);
  model_.InsertColumn("标签", 40);
  model_.InsertColumn("文件类型", 40);
  model_.InsertColumn("起始地址", 60);
  model_.InsertColumn("大小", 60);
}

// Only appends nodes and removes none, so it expects a model without these rows.
void DeviceTree::PopulateDeviceTree() {
  for (const DiskSource& source : diskSources) AddSourceNode(source);
  for (LvmPhysicalVolume& volume : physicalVolumes) AddPhysicalVolumeNode(volume);
}

namespace {

// The type byte picks a fixed name, or for the four bytes of the third group the name stored in
// the record. A byte not listed leaves the cell empty.
std::string FsColumnText(const PartitionRecord& partition) {
  switch (partition.typeByte) {
    case 4: case 6: case 14: return "FAT16";
    case 7: case 13: return "NTFS";
    case 11: case 12: return "FAT32";
    case 0x83: case 0x88: case 0x8E: case 0xAF: return partition.fsName;
    default: return "";
  }
}

}  // namespace

// Adds a top-level node with one child for each partition and returns it expanded. A partition
// goes by its drive letter, or by its name when the letter is empty.
TreeListItem* DeviceTree::AddSourceNode(const DiskSource& source) {
  TreeListItem* node = model_.InsertItem(source.displayName());
  model_.SetItemText(node, "0", kStartColumn);
  model_.SetItemText(node, FormatSizeGB(source.sizeBytes), kSizeColumn);
  for (const PartitionRecord& partition : source.partitions) {
    TreeListItem* child = model_.InsertItem(partition.driveLetter.empty() ? partition.name : partition.driveLetter, node);
    model_.SetItemText(child, partition.isLvmPv ? "LVM" : partition.label, kLabelColumn);
    model_.SetItemText(child, FsColumnText(partition), kFsTypeColumn);
    model_.SetItemText(child, std::to_string(partition.startSector) + " sectors", kStartColumn);
    // Counts in sectors of 512 bytes, so 2,048 sectors are formatted as 1,048,576 bytes.
    model_.SetItemText(child, FormatSizeGB(partition.sectorCount * 512), kSizeColumn);
  }
  model_.Expand(node);
  return node;
}

// Volumes with the same vgId hang under one group node. The first of them creates the node and
// records it in shownGroups_, where the later ones find it.
TreeListItem* DeviceTree::AddPhysicalVolumeNode(LvmPhysicalVolume& volume) {
  TreeListItem* group = nullptr;
  for (auto& [vgId, node] : shownGroups_)
    if (vgId == volume.vgId) group = node;
  if (!group) {
    group = model_.InsertItem("LVM");
    model_.SetItemTextColor(group, kLvmGroupColor);
    shownGroups_.emplace_back(volume.vgId, group);
  }
  TreeListItem* node = model_.InsertItem(volume.deviceName, group);
  for (const LvmLogicalVolume& logical : volume.logicalVolumes) {
    TreeListItem* child = model_.InsertItem(logical.name, node);
    model_.SetItemText(child, "2", kLabelColumn);
    model_.SetItemText(child, logical.fsType, kFsTypeColumn);
  }
  return node;
}

// Returns true only when OpenImage succeeded. An empty path, or one equal to the path of a loaded
// disk source or physical volume, is refused with a message before anything is opened.
bool DeviceTree::OpenImageCommand(const std::string& path) {
  if (path.empty()) {
    Notify("请选择镜像文件", "error");
    return false;
  }
  const bool loaded = std::any_of(diskSources.begin(), diskSources.end(),
                                  [&](const DiskSource& source) { return source.path == path; }) ||
                      std::any_of(physicalVolumes.begin(), physicalVolumes.end(),
                                  [&](const LvmPhysicalVolume& volume) { return volume.devicePath == path; });
  if (loaded) {
    Notify("已经加载此文件", "error");
    return false;
  }
  // The count before the call shows whether OpenImage added a disk source. Without the comparison,
  // back() could name an older source and give it a second node.
  const std::size_t sourcesBefore = diskSources.size();
  if (!OpenImage(path)) return false;
  if (diskSources.size() > sourcesBefore) AddSourceNode(diskSources.back());
  return true;
}

void DeviceTree::CloseDeviceNode(TreeListItem* node) {
  // Only top-level nodes can be closed; null and child nodes are ignored.
  if (!node || model_.GetParentItem(node)) return;
  const std::string text = model_.GetItemText(node, 0);
  // The source is looked up by the node's text. Requiring an empty driveNumber leaves physical
  // drives out, so their nodes stay in the tree.
  auto source = std::find_if(diskSources.begin(), diskSources.end(),
                             [&](const DiskSource& s) { return s.displayName() == text && s.driveNumber.empty(); });
  if (source == diskSources.end()) return;
  diskSources.erase(source);
  model_.DeleteItem(node);
}

void DeviceTree::RefreshVolumeGroup(TreeListItem*) {}

// Gives four rows for a top-level node whose text is the display name of a source. Null, a child
// node or a text without a match gives an empty list.
std::vector<InformationRow> InformationRows(const TreeListModel& tree, const TreeListItem* node) {
  if (!node || tree.GetParentItem(node)) return {};
  for (const DiskSource& source : diskSources) {
    if (source.displayName() != tree.GetItemText(node, 0)) continue;
    // A source with a drive number counts as a physical drive and is named by displayName(). One
    // without is named by its path, so its second and third rows show the same text.
    const bool drive = !source.driveNumber.empty();
    return {{"驱动类型", drive ? "物理驱动-硬盘" : "系统文件"},
            {"名称", drive ? source.displayName() : source.path},
            {"系统对象", source.path},
            {"大小", FormatSizeAuto(source.sizeBytes)}};
  }
  return {};
}

}  // namespace ferrox
