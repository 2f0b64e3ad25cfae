#include "ui/frame/ext_volume_session.h"

#include <utility>
#include <vector>

#include "extfs/file_list_text.h"
#include "extfs/volume_open.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {
namespace {

constexpr int kDirectoryIcon = 0;
constexpr int kDeletedDirectoryIcon = 12;

TreeListItem* InsertDirectoryItem(ExtVolume& volume, FileNode& node, TreeListModel& tree, TreeListItem* parent) {
  TreeListItem* item = tree.InsertItem(std::string(volume.inodes.Name(node)), parent);
  tree.SetItemImage(item, node.kind == kKindDeletedDirectory ? kDeletedDirectoryIcon : kDirectoryIcon);
  // A folder whose entries could not all be read.
  if (node.incomplete) tree.SetItemTextColor(item, TreeListModel::kOrange);
  tree.SetItemText(item, std::to_string(node.inodeNumber), 1);
  tree.SetItemText(item, std::to_string(node.origin), 2);
  node.linkState = 1;
  return item;
}

}  // namespace

void ExtVolumeSession::SetUtf8Names(int utf8Names) { volume_.utf8Names = utf8Names == 1 ? 1 : 0; }

bool ExtVolumeSession::FindRecord(const std::string& parentName, const std::string& nodeName, bool logicalVolume) {
  partition_.reset();
  logicalVolume_.reset();
  const NamedVolume found = FindVolumeByNames(parentName, nodeName, logicalVolume);
  if (const auto* record = std::get_if<PartitionRecord*>(&found); record && *record) {
    partition_ = **record;
    return true;
  }
  if (const auto* record = std::get_if<LvmLogicalVolume*>(&found); record && *record) {
    logicalVolume_ = **record;
    return true;
  }
  return false;
}

void ExtVolumeSession::SetProgress(ProgressSink* sink) { volume_.progress = sink; }

// The reader's open entry points show "success" or "error" themselves (or
// nothing, for a source that cannot be opened and for a logical volume
// whose own message was shown), so the view adds nothing.
VolumeSession::OpenResult ExtVolumeSession::Open() {
  OpenExtVolume(volume_, ExtVolumeTarget{partition_ ? &*partition_ : nullptr,
                                         logicalVolume_ ? &*logicalVolume_ : nullptr});
  return OpenResult::kReported;
}

bool ExtVolumeSession::BuildOpenBranches(TreeListModel& tree, TreeListItem* root) {
  if (volume_.roots.empty()) return false;
  for (std::uint32_t slot : volume_.roots) InsertDirectoryBranch(volume_, slot, tree, root);
  return true;
}

void InsertDirectoryBranch(ExtVolume& volume, std::uint32_t slot, TreeListModel& tree, TreeListItem* parent) {
  FileNode* top = volume.inodes.NodeAt(slot);
  if (!top || !IsDirectoryKind(top->kind)) return;
  // An explicit stack: directory chains on disk may be far deeper than the
  // interface thread's stack would allow for recursion.
  struct Pending {
    std::uint32_t slot;
    TreeListItem* parent;
  };
  std::vector<Pending> pending{{slot, parent}};
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    FileNode& node = volume.inodes.At(next.slot);
    TreeListItem* item = InsertDirectoryItem(volume, node, tree, next.parent);
    const std::vector<std::uint32_t> children = volume.inodes.Children(next.slot);
    // Pushed in reverse, so the first child is inserted (and walked) first.
    for (auto child = children.rbegin(); child != children.rend(); ++child)
      if (IsDirectoryKind(volume.inodes.At(*child).kind)) pending.push_back({*child, item});
  }
}

void InstallExtVolumeSessions() {
  SetVolumeSessionFactory([] { return std::make_unique<ExtVolumeSession>(); });
}

}  // namespace ferrox
