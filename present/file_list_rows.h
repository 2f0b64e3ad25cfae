#pragma once

#include <cstdint>

#include "extfs/inode_map.h"
#include "present/tree_list_model.h"

namespace ferrox {

// Icons of the file list: folders, and files whose type has no icon.
inline constexpr int kFolderImage = 0;
inline constexpr int kFileImage = 1;

// The file list's columns "Name", "Attribute", "size", "create time",
// "File inode number".
void CreateFileListColumns(TreeListModel& list);

// Adds the row of node `slot`: name, attribute (kind text and origin digit),
// "N Bytes", change time, inode number; red for deleted nodes and the
// finds of the lost-file scans, orange for
// nodes that could not be read whole; its
// VolumeNodeRef as data. Folders go to `position`, files last; the caller
// gives files their icon. Null for a node of another kind (no row).
TreeListItem* AddFileListRow(TreeListModel& list, const InodeMap& inodes, std::uint32_t slot,
                             TreeListModel::Position position);

// The rows of a volume tree's root: one folder row per child of `root`,
// with that child's node reference.
void AddRootRows(TreeListModel& list, const TreeListModel& tree, const TreeListItem* root);

}  // namespace ferrox
