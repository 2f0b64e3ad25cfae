#pragma once

#include <cstdint>

#include "extfs/ext_volume.h"
#include "present/tree_list_model.h"

namespace ferrox {

// Icons of the volume tree's folders.
inline constexpr int kDirectoryIcon = 0;
inline constexpr int kDeletedDirectoryIcon = 12;

// The volume tree's columns: "磁盘分区" and the hidden "File Id" (inode
// number) and "Create Time" (origin digit), kept for the look.
void CreateVolumeTreeColumns(TreeListModel& tree);

// Inserts the directory `slot` of `volume` under `parent` in the volume
// tree (name, icon, inode number and origin as texts, its VolumeNodeRef as
// data), marks it shown (linkState 1), then its subdirectories, depth first
// in child order.
void InsertDirectoryBranch(ExtVolume& volume, std::uint32_t slot, TreeListModel& tree, TreeListItem* parent);

// The "RootDir" shown under `root` when an open gave no tree.
void InsertPlaceholderRoot(TreeListModel& tree, TreeListItem* root);

}  // namespace ferrox
