/*
 * Filters a volume's roots and hands each match to InsertDirectoryBranch, counting as it goes.
 */
#include "present/journal_branch.h"

#include "present/volume_tree.h"

namespace ferrox {

int InsertJournalBranch(ExtVolume& volume, TreeListModel& tree, TreeListItem* parent) {
  int inserted = 0;
  for (const std::uint32_t slot : volume.roots()) {
    const FileNode* node = volume.nodes().NodeAt(slot);
    // A slot without a node is skipped and not counted.
    if (node == nullptr || node->origin != kOriginJournal || !IsDirectoryKind(node->kind)) continue;
    InsertDirectoryBranch(volume, slot, tree, parent);
    ++inserted;
  }
  return inserted;
}

}  // namespace ferrox
