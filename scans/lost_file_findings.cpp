/*
 * Answers lookups of deleted-inode facts by inode or node, and empties what the lost-file scans
 * share.
 */
#include "scans/lost_file_findings.h"

namespace ferrox {

const char* OrphanListName(OrphanList list) {
  switch (list) {
    case OrphanList::Chain:
      return "chain";
    case OrphanList::File:
      return "file";
    case OrphanList::Unlisted:
      return "unlisted";
    case OrphanList::None:
      // None and values outside the enum both end at the empty string below.
      break;
  }
  return "";
}

// An empty folder (the root) with "a.txt" gives "/a.txt".
std::string DeletedFindFacts::OriginalPath() const { return originalFolder + "/" + originalName; }

const DeletedFindFacts* LostFileFindings::DeletedFacts(std::uint32_t inode) const {
  const auto found = deletedFinds.find(inode);
  // The pointer leads into the map, so Clear() leaves it dangling.
  return found == deletedFinds.end() ? nullptr : &found->second;
}

const DeletedFindFacts* LostFileFindings::FactsOf(const FileNode& node) const {
  // The inode number alone could match a node of another origin.
  if (node.origin != kOriginDeletedInode || node.kind != kKindDeletedFile) return nullptr;
  return DeletedFacts(node.inodeNumber);
}

void LostFileFindings::Clear() {
  deletedFinds.clear();
  deletedFolders.clear();
  slackEntries.clear();
  scatteredKinds.clear();
  recoveredMaps.clear();
  journalMaps.clear();
  journalFinds.clear();
  deletedUnreadable = 0;
  scatteredUnreadable = 0;
}

}  // namespace ferrox
