/*
 * Fills the volume tree with the folders of an opened volume or of a lost-file scan. One helper
 * makes each row and marks its slot as linked in the volume, and the branch functions decide which
 * folders get a row and in what order. They walk with an explicit stack that pairs a slot with the
 * tree item of its parent, so a parent's row exists before its children need it.
 */
#include "present/volume_tree.h"

#include <string>
#include <vector>

namespace ferrox {
namespace {

// The slot must be valid, because At is used without a check; callers test the top slot through
// NodeAt and take the others from the volume's own child lists.
TreeListItem* InsertDirectoryItem(ExtVolume& volume, std::uint32_t slot, TreeListModel& tree, TreeListItem* parent) {
  const FileNode& node = volume.nodes().At(slot);
  TreeListItem* item = tree.InsertItem(std::string(volume.nodes().Name(node)), parent);
  tree.SetItemImage(item, node.kind == kKindDeletedDirectory ? kDeletedDirectoryIcon : kDirectoryIcon);
  // A folder whose entries could not all be read.
  if (node.incomplete) tree.SetItemTextColor(item, TreeListModel::kOrange);
  tree.SetItemText(item, std::to_string(node.inodeNumber), 1);
  tree.SetItemText(item, std::to_string(node.origin), 2);
  // Records the slot and origin with the row, so code acting on the row can find the node without
  // parsing the texts.
  tree.SetItemData(item, VolumeNodeRef{static_cast<NodeOrigin>(node.origin), slot, node.inodeNumber, node.kind});
  volume.MarkLinked(slot);
  return item;
}

}  // namespace

void CreateVolumeTreeColumns(TreeListModel& tree) {
  // The other two columns have width 0: their texts are stored but take no space.
  tree.InsertColumn("磁盘分区", 500);
  tree.InsertColumn("File Id", 0);
  tree.InsertColumn("Create Time", 0);
}

void InsertDirectoryBranch(ExtVolume& volume, std::uint32_t slot, TreeListModel& tree, TreeListItem* parent) {
  const FileNode* top = volume.nodes().NodeAt(slot);
  // A slot without a node, or one that is a file, adds nothing.
  if (!top || !IsDirectoryKind(top->kind)) return;
  // An explicit stack: directory chains on disk may be far deeper than the
  // interface thread's stack would allow for recursion.
  struct Pending {
    std::uint32_t slot;
    TreeListItem* parent;
  };
  std::vector<Pending> pending{{slot, parent}};
  while (!pending.empty()) {
    // Last in, first out: with children A and B, B is pushed first and A popped first, and A's
    // subfolders land above B, so A's whole branch is done before B.
    const Pending next = pending.back();
    pending.pop_back();
    TreeListItem* item = InsertDirectoryItem(volume, next.slot, tree, next.parent);
    const std::vector<std::uint32_t> children = volume.nodes().Children(next.slot);
    // Pushed in reverse, so the first child is inserted (and walked) first.
    for (auto child = children.rbegin(); child != children.rend(); ++child)
      if (IsDirectoryKind(volume.nodes().At(*child).kind)) pending.push_back({*child, item});
  }
}

void InsertScanBranch(ExtVolume& volume, NodeOrigin origin, TreeListModel& tree, TreeListItem* root) {
  for (const std::uint32_t slot : volume.roots()) {
    const FileNode* top = volume.nodes().NodeAt(slot);
    // One volume can hold roots of several scans; only those of the requested origin are taken.
    if (!top || top->origin != origin || !IsDirectoryKind(top->kind)) continue;
    if (origin == kOriginDeletedInode) {
      // Just the root's row, without descending.
      InsertDirectoryItem(volume, slot, tree, root);
      continue;
    }
    if (origin == kOriginLostFiles) {
      // Descends without filtering by origin, so folders of other origins below this root are
      // shown too.
      InsertDirectoryBranch(volume, slot, tree, root);
      continue;
    }
    // Other origins get no rows, even if a root matches.
    if (origin != kOriginScattered) continue;
    struct Pending {
      std::uint32_t slot;
      TreeListItem* parent;
    };
    std::vector<Pending> pending{{slot, root}};
    while (!pending.empty()) {
      const Pending next = pending.back();
      pending.pop_back();
      TreeListItem* item = InsertDirectoryItem(volume, next.slot, tree, next.parent);
      const std::vector<std::uint32_t> children = volume.nodes().Children(next.slot);
      for (auto child = children.rbegin(); child != children.rend(); ++child) {
        const FileNode& node = volume.nodes().At(*child);
        // A folder of another origin is left out together with everything below it, since its slot
        // is never pushed.
        if (IsDirectoryKind(node.kind) && node.origin == kOriginScattered) pending.push_back({*child, item});
      }
    }
  }
}

void InsertPlaceholderRoot(TreeListModel& tree, TreeListItem* root) {
  TreeListItem* placeholder = tree.InsertItem("RootDir", root);
  tree.SetItemImage(placeholder, kDeletedDirectoryIcon);
  tree.SetItemText(placeholder, "2", 1);
  tree.SetItemText(placeholder, "0", 2);
  // Inode 2 is the root directory in ext file systems. The missing slot tells that no node of a
  // volume stands behind this row.
  tree.SetItemData(placeholder, VolumeNodeRef{kOriginFileSystem, kNoSlot, 2, kKindDirectory});
}

}  // namespace ferrox
