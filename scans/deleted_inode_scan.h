#pragma once

#include "scans/lost_file_findings.h"

namespace ferrox {

class ExtVolume;

// The deleted-inode scan: every deleted file inode of the map (kind 3,
// reached by no directory entry) goes under the root "InodeRoot" (key 4,
// origin 4) with the name "$$" + its inode number and origin 4. So do the
// orphans that the tree build took for live files (no link left, reached
// by nothing, not reserved): the last of the orphan chain, the entries of
// the orphan file, and a regular file with neither link nor deletion time
// that no list names; their kind becomes 3. It works on the inode map the
// tree build filled. Running it again repeats the same result.
//
// With `findings`, each find's facts are gathered as well: the name and
// folder a directory's slack still gives it, how many of its data blocks
// the block bitmap now marks in use for another file (none of an orphan's
// own blocks: it still holds them), whether the delete left any map at
// all, and which orphan list named it; this reads the folders' directory
// blocks, the block bitmaps and each find's inode record; the folder
// blocks that could not be read are counted (findings.deletedUnreadable).
// A find whose delete emptied an extent root with index blocks below it
// gets its map back from the tree blocks left behind (its size then
// estimated from the last extent); one that the journal scan found a
// newer copy of (`findings.journalFinds`) gets the map and size of that
// copy.
//
// Progress: a range of the map's nodes with a step after each, then one
// step per folder read. The stop flag ends the walk (the root keeps the
// finds so far, without facts). The root is appended to `roots` (any
// earlier copy of it removed first; the other roots stay). Always true.
bool ScanDeletedInodes(ExtVolume& volume, LostFileFindings* findings = nullptr);

}  // namespace ferrox
