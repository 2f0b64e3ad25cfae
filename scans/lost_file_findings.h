#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "extfs/dir_entry.h"
#include "extfs/file_node.h"

namespace ferrox {

// Whether a find's inode was an orphan when the volume was copied, and
// which list said so: the chain from the superblock (Chain), the orphan
// file (File), or none at all though its inode is still whole (Unlisted:
// no link and no deletion time, reached by no folder, as a file still
// open at its delete is left on a file system without a journal). An
// orphan still owns its blocks: the bitmap marks them on its account.
enum class OrphanList : std::uint8_t { None, Chain, File, Unlisted };

// "chain", "file", "unlisted"; "" for None.
const char* OrphanListName(OrphanList list);

// What the deleted-inode scan learnt about one of its finds beyond the
// node itself.
struct DeletedFindFacts {
  // The name a directory entry left in a folder's slack gave the inode
  // (shown form and stored bytes), and the folder's path from the root of
  // its tree ("" for the root folder itself, "/a/b" below it). Empty name:
  // no entry survives. `folderKnown` is false when the entry's folder
  // could not be placed (a deleted folder that nothing names).
  std::string originalName;
  std::string originalRawName;
  std::string originalFolder;
  std::vector<std::string> originalFolderNames;  // the folders of that path, in order
  std::uint32_t originalFolderInode = 0;
  bool folderKnown = false;
  // Data blocks the map names, and how many of them the block bitmap now
  // marks in use for another file (an orphan's own blocks are not counted:
  // the bitmap marks them because the orphan still holds them).
  std::uint64_t dataBlocks = 0;
  std::uint64_t blocksReused = 0;
  // The delete cleared the map: nothing of the data is left in the inode.
  bool noData = false;
  // The map was taken from the tree blocks the delete left behind, and the
  // size (which the delete set to 0) from its last extent.
  bool sizeEstimated = false;
  // The map (and size) was taken from the newest copy of the inode the
  // journal still holds.
  bool fromJournal = false;
  // How the inode came to be a find though the file system never freed
  // it; None for an inode the delete released.
  OrphanList orphan = OrphanList::None;

  bool HasOriginalPath() const { return !originalName.empty() && folderKnown; }
  // originalFolder + "/" + originalName.
  std::string OriginalPath() const;
};

// A deleted folder named in the slack of its parent.
struct DeletedFolderName {
  std::string name;
  std::string rawName;
  std::uint32_t parentInode = 0;
  // The folders from the root down to this one, itself included, when its
  // place is known.
  std::vector<std::string> pathNames;
  bool pathKnown = false;
};

// What the lost-file scans keep of one opened volume between their runs:
// the facts of the deleted-inode finds, and what the scattered-file scan
// changed, so that a second run first puts back what the first one took.
// It belongs beside its volume and is emptied with each tree build.
class LostFileFindings {
 public:
  // Facts of deleted-inode find `inode`, or null.
  const DeletedFindFacts* DeletedFacts(std::uint32_t inode) const;
  // Facts of `node` when it is a find of the deleted-inode scan.
  const DeletedFindFacts* FactsOf(const FileNode& node) const;

  std::map<std::uint32_t, DeletedFindFacts> deletedFinds;      // by inode
  std::map<std::uint32_t, DeletedFolderName> deletedFolders;  // by inode
  // Every entry the slack of the folders' blocks still holds, by the inode
  // it names (`parent`: the folder whose block held it).
  std::multimap<std::uint32_t, DirEntryRecord> slackEntries;

  // Kinds that the scattered scan's linking overwrote (deleted nodes that
  // an orphan folder names are linked as live ones), by slot.
  std::map<std::uint32_t, std::uint16_t> scatteredKinds;

  // Deleted inodes whose map the scan took from the tree blocks left
  // behind (their nodes keep it until the tree is built again).
  std::set<std::uint32_t> recoveredMaps;
  std::set<std::uint32_t> journalMaps;

  // Set by the caller before a deleted-inode scan when a journal scan has
  // run on the volume: for each inode, the slot of the journal find made
  // from its newest copy (a cleared map is filled from it).
  std::map<std::uint32_t, std::uint32_t> journalFinds;

  // Blocks each scan could not read in its last run: the deleted-inode
  // scan's folder blocks (whose slack names are lost with them), the
  // scattered scan's folder blocks (a ".." or a subtree's entries).
  std::uint64_t deletedUnreadable = 0;
  std::uint64_t scatteredUnreadable = 0;

  void Clear();
};

}  // namespace ferrox
