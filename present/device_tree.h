#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "present/tree_list_model.h"
#include "storage/disk_source.h"
#include "storage/lvm_records.h"
#include "storage/source_lists.h"
#include "volumes/image_sources.h"

namespace ferrox {

class DeviceSet;

// Column numbers of the device tree.
enum DeviceTreeColumn { kDiskColumn = 0, kLabelColumn = 1, kFsTypeColumn = 2, kStartColumn = 3, kSizeColumn = 4 };

// Text of the one node per volume group.
inline constexpr const char* kLvmNodeText = "LVM";
// Column-1 codes of physical- and logical-volume nodes (shown, never read
// back: each node carries its kind as item data).
inline constexpr const char* kWholeSourcePvCode = "1";
inline constexpr const char* kLogicalVolumeCode = "2";
inline constexpr const char* kPartitionPvCode = "3";

// Text colour of an LVM group node (red 200, green 100, blue 100).
inline constexpr std::uint32_t kLvmGroupColor = 0x6464C8;

// The device tree of the disk view on a tree-list model: one node per
// source with its partitions, one "LVM" node per volume group with its
// physical volumes and their logical volumes, over the records of one
// SourceLists. Node texts are the keys of the records they show; each node
// carries its DeviceNodeKind as item data.
class DeviceTree {
 public:
  DeviceTree(TreeListModel& model, SourceLists& lists) : model_(model), lists_(lists) {}

  TreeListModel& model() { return model_; }
  SourceLists& lists() { return lists_; }

  // The five columns "磁盘", "标签", "文件类型", "起始地址", "大小".
  void CreateColumns();

  // Fills the empty tree from the lists at start-up.
  void PopulateDeviceTree();
  TreeListItem* AddSourceNode(const DiskSource& source);
  // The partition nodes of a source's `node` again, after its partitions
  // were walked anew (a partition-table restore or rebuild).
  void RefreshSourceNode(TreeListItem* node, const DiskSource& source);
  TreeListItem* AddPhysicalVolumeNode(LvmPhysicalVolume& volume);

  // Steps of the open-image command after the file dialog: the source layer
  // refuses an empty or already loaded path with its message or opens the
  // image and names the records that get nodes (OpenImageSource); this adds
  // their nodes. True when something was added.
  bool OpenImageCommand(const std::string& path);

  // The same steps, telling a refusal (its message was shown) from a file
  // that could not be opened (nothing was shown).
  using OpenImageOutcome = ImageOpenOutcome;
  OpenImageOutcome OpenImageWithOutcome(const std::string& path);

  // The close command on an image node or an LVM group node. While an
  // operation reads the source (or a physical volume of the group) the
  // close is refused with "请等待当前操作完成!" and the node stays.
  void CloseDeviceNode(TreeListItem* node);
  // The refresh command on an LVM group node.
  void RefreshVolumeGroup(TreeListItem* node);

  // (vgId, group node) per LVM group node shown.
  const std::vector<std::pair<std::string, TreeListItem*>>& shownGroups() const { return shownGroups_; }

 private:
  // Adds the node of `volume`; with `showWhenFound` its logical volumes are
  // listed even under a group that already has a node. Returns the node and
  // adds the number of logical-volume nodes inserted to `logicalVolumeNodes`.
  // The file-system probes of the logical volumes read through `devices`,
  // which opens each source once for the command that adds the nodes.
  TreeListItem* AddPhysicalVolumeNode(LvmPhysicalVolume& volume, bool showWhenFound, std::size_t& logicalVolumeNodes,
                                      DeviceSet& devices);
  void AddLogicalVolumeNode(TreeListItem* parent, const LvmPhysicalVolume& shownUnder, LvmLogicalVolume& volume,
                            DeviceSet& devices);
  void AddPartitionNodes(TreeListItem* node, const DiskSource& source);
  void CloseGroupNode(TreeListItem* node);
  bool IsGroupNode(const TreeListItem* node) const;

  TreeListModel& model_;
  SourceLists& lists_;
  std::vector<std::pair<std::string, TreeListItem*>> shownGroups_;
};

}  // namespace ferrox
