#include "present/file_list_rows.h"

#include <string>

#include "present/file_list_text.h"
#include "storage/text_format.h"

namespace ferrox {

void CreateFileListColumns(TreeListModel& list) {
  for (const char* heading : {"Name", "Attribute", "size", "create time", "File inode number"})
    list.InsertColumn(heading, 100);
}

TreeListItem* AddFileListRow(TreeListModel& list, const InodeMap& inodes, std::uint32_t slot,
                             TreeListModel::Position position) {
  const FileNode& node = inodes.At(slot);
  if (node.kind > kKindDeletedFile) return nullptr;  // "other" inodes get no row
  const bool folder = IsDirectoryKind(node.kind);
  TreeListItem* row =
      list.InsertItem(std::string(inodes.Name(node)), nullptr, folder ? position : TreeListModel::Position::kLast);
  if (folder) list.SetItemImage(row, kFolderImage);
  // Deleted entries, and whatever a lost-file scan found, are drawn red.
  if (node.kind == kKindDeletedDirectory || node.kind == kKindDeletedFile || node.origin == kOriginScattered ||
      node.origin == kOriginDeletedInode || node.origin == kOriginLostFiles) {
    list.SetItemTextColor(row, TreeListModel::kRed);
  } else if (node.incomplete) {
    // Blocks of it could not be read: the row does not pretend to be whole.
    list.SetItemTextColor(row, TreeListModel::kOrange);
  }
  list.SetItemText(row, AttributeText(node), 1);
  list.SetItemText(row, std::to_string(node.size) + " Bytes", 2);
  list.SetItemText(row, FormatUnixTime(node.changeTime), 3);
  list.SetItemText(row, std::to_string(static_cast<std::int32_t>(node.inodeNumber)), 4);
  list.SetItemData(row, VolumeNodeRef{static_cast<NodeOrigin>(node.origin), slot, node.inodeNumber, node.kind});
  return row;
}

void AddRootRows(TreeListModel& list, const TreeListModel& tree, const TreeListItem* root) {
  for (const TreeListItem* child : tree.Children(root)) {
    TreeListItem* row = list.InsertItem(tree.GetItemText(child, 0));
    list.SetItemImage(row, kFolderImage);
    // Like any folder row: kind text with the origin digit, and the inode
    // number, so its box and statistics find the node.
    list.SetItemText(row, "正常文件夹" + tree.GetItemText(child, 2), 1);
    list.SetItemText(row, "0", 2);
    list.SetItemText(row, tree.GetItemText(child, 1), 4);
    list.SetItemData(row, tree.GetItemData(child));
  }
}

}  // namespace ferrox
