#include "present/device_tree.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <optional>
#include <set>
#include <variant>

#include "storage/checked_math.h"
#include "storage/device_set.h"
#include "storage/text_format.h"
#include "volumes/image_sources.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {
namespace {

std::string SectorsText(std::uint64_t sector) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%" PRIu64 " sectors", sector);
  return buffer;
}

// Sizes from disk may be absurd; a product that would wrap shows the largest
// size rather than a small wrong one.
std::uint64_t SectorsToBytes(std::uint64_t sectors) {
  return SaturatingMul(sectors, std::uint64_t{512});
}

// Column 2 of a partition comes from its type byte; only the Linux types
// show the name the probe found.
std::string PartitionTypeText(const PartitionRecord& partition) {
  switch (partition.typeByte) {
    case 0x04:
    case 0x06:
    case 0x0E:
      return "FAT16";
    case 0x07:
    case 0x0D:
      return "NTFS";
    case 0x0B:
    case 0x0C:
      return "FAT32";
    case 0x83:
    case 0x88:
    case 0x8E:
    case 0xAF:
      return partition.fsName;
    default:
      return "";
  }
}

// The kind of a partition's node: the scan's finds and regions are
// partition records of their own making.
DeviceNodeKind PartitionKind(const PartitionRecord& partition) {
  if (partition.foundByScan) return DeviceNodeKind::kScanFind;
  if (partition.name.starts_with("Region ")) return DeviceNodeKind::kRegion;
  return DeviceNodeKind::kPartition;
}

// The logical volume a node under the physical-volume node `parentText`
// names (a scanned partition of the same name is no logical volume).
LvmLogicalVolume* FindShownLogicalVolume(SourceLists& lists, const std::string& parentText,
                                         const std::string& itemText) {
  const NamedVolume named = FindVolumeByNames(lists, parentText, itemText, true);
  auto* const* logical = std::get_if<LvmLogicalVolume*>(&named);
  return logical ? *logical : nullptr;
}

}  // namespace

void DeviceTree::CreateColumns() {
  model_.InsertColumn("磁盘", 120);
  model_.InsertColumn("标签", 40);
  model_.InsertColumn("文件类型", 40);
  model_.InsertColumn("起始地址", 60);
  model_.InsertColumn("大小", 60);
}

void DeviceTree::PopulateDeviceTree() {
  for (const auto& source : lists_.diskSources) AddSourceNode(source);
  // At start-up a group that already has a node still gets its logical
  // volumes listed until the first logical-volume node exists.
  std::size_t logicalVolumeNodes = 0;
  DeviceSet devices;
  for (auto& volume : lists_.physicalVolumes) {
    AddPhysicalVolumeNode(volume, logicalVolumeNodes == 0, logicalVolumeNodes, devices);
  }
}

TreeListItem* DeviceTree::AddSourceNode(const DiskSource& source) {
  TreeListItem* node = model_.InsertItem(source.displayName());
  model_.SetItemData(node, DeviceNodeKind::kSource);
  model_.SetItemText(node, "0", kStartColumn);
  model_.SetItemText(node, FormatSizeGB(source.sizeBytes), kSizeColumn);
  AddPartitionNodes(node, source);
  return node;
}

void DeviceTree::RefreshSourceNode(TreeListItem* node, const DiskSource& source) {
  while (TreeListItem* child = model_.GetChildItem(node)) model_.DeleteItem(child);
  AddPartitionNodes(node, source);
}

void DeviceTree::AddPartitionNodes(TreeListItem* node, const DiskSource& source) {
  for (const auto& partition : source.partitions) {
    TreeListItem* child =
        model_.InsertItem(partition.driveLetter.empty() ? partition.name : partition.driveLetter, node);
    model_.SetItemData(child, PartitionKind(partition));
    model_.SetItemText(child, partition.isLvmPv == 1 ? std::string(kLvmNodeText) : partition.label, kLabelColumn);
    model_.SetItemText(child, PartitionTypeText(partition), kFsTypeColumn);
    model_.SetItemText(child, SectorsText(partition.startSector), kStartColumn);
    model_.SetItemText(child, FormatSizeGB(SectorsToBytes(partition.sectorCount)), kSizeColumn);
  }
}

TreeListItem* DeviceTree::AddPhysicalVolumeNode(LvmPhysicalVolume& volume) {
  std::size_t logicalVolumeNodes = 0;
  DeviceSet devices;
  return AddPhysicalVolumeNode(volume, false, logicalVolumeNodes, devices);
}

TreeListItem* DeviceTree::AddPhysicalVolumeNode(LvmPhysicalVolume& volume, bool showWhenFound,
                                                std::size_t& logicalVolumeNodes, DeviceSet& devices) {
  TreeListItem* group = nullptr;
  for (const auto& [vgId, node] : shownGroups_) {
    if (vgId == volume.vgId) {
      group = node;
      break;
    }
  }
  const bool created = group == nullptr;
  if (created) {
    group = model_.InsertItem(kLvmNodeText);
    model_.SetItemData(group, DeviceNodeKind::kLvmGroup);
    model_.SetItemText(group, volume.vgId, kLabelColumn);
    model_.SetItemTextColor(group, kLvmGroupColor);
    shownGroups_.emplace_back(volume.vgId, group);
  }

  TreeListItem* node = model_.InsertItem(volume.deviceName, group);
  model_.SetItemData(node, DeviceNodeKind::kPhysicalVolume);
  model_.SetItemText(node, volume.inPartition == 1 ? kPartitionPvCode : kWholeSourcePvCode, kLabelColumn);
  model_.SetItemText(node, "0", kStartColumn);
  model_.SetItemText(node, FormatSizeGB(volume.sizeBytes), kSizeColumn);

  if (created || showWhenFound) {
    for (auto& logical : volume.logicalVolumes) {
      AddLogicalVolumeNode(node, volume, logical, devices);
      ++logicalVolumeNodes;
    }
  }
  return node;
}

void DeviceTree::AddLogicalVolumeNode(TreeListItem* parent, const LvmPhysicalVolume& shownUnder,
                                      LvmLogicalVolume& volume, DeviceSet& devices) {
  TreeListItem* node = model_.InsertItem(volume.name, parent);
  model_.SetItemData(node, DeviceNodeKind::kLogicalVolume);
  model_.SetItemText(node, kLogicalVolumeCode, kLabelColumn);
  if (!volume.segments.empty()) {
    if (const auto location = LogicalVolumeStart(lists_, volume)) {
      volume.fsType = ProbeLogicalVolumeType(lists_, volume, devices).value_or("");
      model_.SetItemText(node, volume.fsType, kFsTypeColumn);
      model_.SetItemText(node, SectorsText(location->startSector), kStartColumn);
    } else {
      // The holder of the first segment is not loaded: its place is taken
      // from the volume it is listed under, and its type cannot be probed.
      const std::uint64_t start =
          shownUnder.dataStartSector + volume.segments.front().pvStartExtent * shownUnder.extentSize;
      model_.SetItemText(node, "EXT", kFsTypeColumn);
      model_.SetItemText(node, SectorsText(start), kStartColumn);
    }
  }
  model_.SetItemText(node, FormatSizeGB(SectorsToBytes(volume.sizeSectors)), kSizeColumn);
}

bool DeviceTree::OpenImageCommand(const std::string& path) {
  return OpenImageWithOutcome(path) == OpenImageOutcome::kAdded;
}

DeviceTree::OpenImageOutcome DeviceTree::OpenImageWithOutcome(const std::string& path) {
  // The image stays open in `devices` while its nodes are added: the probes
  // of its logical volumes read it without opening it again.
  DeviceSet devices;
  const ImageOpenResult opened = OpenImageSource(lists_, path, devices);
  if (opened.outcome != ImageOpenOutcome::kAdded) return opened.outcome;
  if (opened.shownSource) AddSourceNode(lists_.diskSources[*opened.shownSource]);
  std::size_t logicalVolumeNodes = 0;
  for (const std::size_t index : opened.shownVolumes) {
    AddPhysicalVolumeNode(lists_.physicalVolumes[index], false, logicalVolumeNodes, devices);
  }
  return OpenImageOutcome::kAdded;
}

bool DeviceTree::IsGroupNode(const TreeListItem* node) const {
  return std::any_of(shownGroups_.begin(), shownGroups_.end(),
                     [node](const auto& pair) { return pair.second == node; });
}

void DeviceTree::CloseDeviceNode(TreeListItem* node) {
  if (!node || model_.GetParentItem(node)) return;
  if (IsGroupNode(node)) {
    CloseGroupNode(node);
    return;
  }
  // Only image files are closed; a drive stays for the whole run. Physical
  // volumes from the image's partitions keep their records and their nodes.
  if (CloseImageSource(lists_, model_.GetItemText(node)) == SourceCloseOutcome::kClosed) model_.DeleteItem(node);
}

// Closing a group node discards exactly the records that node shows: those
// whose vgId is the group's and whose deviceName is the text of one of the
// physical-volume nodes under it. Every group has at most one node, so no
// other node shows these records, and records of other groups (even with
// the same deviceName) stay, as does every volume still shown in the tree.
// While an operation reads one of them nothing is discarded.
void DeviceTree::CloseGroupNode(TreeListItem* node) {
  std::string vgId;
  for (const auto& [shownId, groupNode] : shownGroups_) {
    if (groupNode == node) vgId = shownId;
  }
  std::set<std::string> shownNames;
  for (const TreeListItem* child : model_.Children(node)) shownNames.insert(model_.GetItemText(child));

  if (CloseGroupVolumes(lists_, vgId, shownNames) != SourceCloseOutcome::kClosed) return;
  std::erase_if(shownGroups_, [node](const auto& pair) { return pair.second == node; });
  model_.DeleteItem(node);
}

void DeviceTree::RefreshVolumeGroup(TreeListItem* node) {
  if (!node || !IsGroupNode(node)) return;
  TreeListItem* volumeNode = model_.GetChildItem(node);
  if (!volumeNode) return;
  const std::string volumeName = model_.GetItemText(volumeNode);
  DeviceSet devices;
  for (TreeListItem* child : model_.Children(volumeNode)) {
    LvmLogicalVolume* logical = FindShownLogicalVolume(lists_, volumeName, model_.GetItemText(child));
    if (!logical) break;
    // The recorded fsType keeps what the tree showed when it was built.
    if (const auto fsType = ProbeLogicalVolumeType(lists_, *logical, devices))
      model_.SetItemText(child, *fsType, kFsTypeColumn);
  }
}

}  // namespace ferrox
