#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "storage/disk_source.h"
#include "storage/lvm_records.h"
#include "ui/treelist/tree_list_model.h"

namespace ferrox {

class DeviceSet;

// Column numbers of the device tree.
enum DeviceTreeColumn { kDiskColumn = 0, kLabelColumn = 1, kFsTypeColumn = 2, kStartColumn = 3, kSizeColumn = 4 };

// Text colour of an LVM group node (red 200, green 100, blue 100).
inline constexpr std::uint32_t kLvmGroupColor = 0x6464C8;

// The device tree of the disk view on a tree-list model: one node per
// source with its partitions, one "LVM" node per volume group with its
// physical volumes and their logical volumes. Node texts are the keys of the
// records they show.
class DeviceTree {
 public:
  explicit DeviceTree(TreeListModel& model) : model_(model) {}

  TreeListModel& model() { return model_; }

  // The five columns "磁盘", "标签", "文件类型", "起始地址", "大小".
  void CreateColumns();

  // Fills the empty tree from diskSources and physicalVolumes at start-up.
  void PopulateDeviceTree();
  TreeListItem* AddSourceNode(const DiskSource& source);
  TreeListItem* AddPhysicalVolumeNode(LvmPhysicalVolume& volume);

  // Steps of the open-image command after the file dialog: refuses an empty
  // or already loaded path with its message, opens the image and adds its
  // nodes. True when something was added.
  bool OpenImageCommand(const std::string& path);

  // The same steps, telling a refusal (its message was shown) from a file
  // that could not be opened (nothing was shown).
  enum class OpenImageOutcome { kAdded, kRefused, kNotOpened };
  OpenImageOutcome OpenImageWithOutcome(const std::string& path);

  // The close command on an image node or an LVM group node.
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
  void CloseGroupNode(TreeListItem* node);
  bool IsGroupNode(const TreeListItem* node) const;

  TreeListModel& model_;
  std::vector<std::pair<std::string, TreeListItem*>> shownGroups_;
};

// One row of the information list: field name and value.
struct InformationRow {
  std::string name;
  std::string value;
};

// The facts of a device-tree node (disk, image, partition, physical or
// logical volume) for the disk view's information list; none when no record
// matches the node's texts.
std::vector<InformationRow> InformationRows(const TreeListModel& tree, const TreeListItem* node);

}  // namespace ferrox
