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

// The branch a lost-file scan adds under `root`: each root of the volume's
// `roots` with that scan's origin that is a directory. After the
// deleted-inode scan (origin 4) the root alone (its finds are files, the
// file list shows them); after the scattered-file scan (origin 1) the root
// with its subdirectories, at every level only children of origin 1; after
// the merged lost-file scan (origin 5) "LostFilesRoot" with every folder
// below it. Other origins add nothing here.
void InsertScanBranch(ExtVolume& volume, NodeOrigin origin, TreeListModel& tree, TreeListItem* root);

// The "RootDir" shown under `root` when an open gave no tree.
void InsertPlaceholderRoot(TreeListModel& tree, TreeListItem* root);

}  // namespace ferrox
