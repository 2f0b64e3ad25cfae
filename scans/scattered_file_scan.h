#pragma once

#include <cstdint>

#include "extfs/ext_ids.h"
#include "extfs/file_node.h"
#include "scans/lost_file_findings.h"

namespace ferrox {

class ExtVolume;

// The parent a directory block names: the inode of its ".." entry, the
// second entry of a directory's first block, at byte 12 when "." takes the
// first 12 bytes. 0 when the block cannot be read, or does not start with
// "." and ".." (it no longer holds the directory's first entries); an
// unreadable block is counted in `*unreadable` when given.
std::uint32_t ParentOfDirectory(ExtVolume& volume, BlockNumber block, std::uint64_t* unreadable = nullptr);

// The parent directory `node` names in its first data block: the physical
// block of logical block 0 for an extent-mapped directory (its extents
// were gathered through the index blocks of deeper trees), the ".." inode
// that an inline-data directory keeps at the start of i_block, the first
// block pointer otherwise. 0 when there is no such block or no parent.
std::uint32_t ParentOfDirectory(ExtVolume& volume, const FileNode& node, std::uint64_t* unreadable = nullptr);

// The scattered-file scan: in-use directories and files, and deleted
// directories that top a cut-off subtree, that the walk from the root
// never reached, attached under "ScatteredRoot" (key 0) as "#0", "#1", ...
// with origin 1; the attached subtrees are loaded beneath them with their
// own names.
//
// Phase 1 climbs from every unreached directory through the ".." entries
// of its parents: the climb's top is attached when its parent is gone (not
// in the map, not a directory, or 0: an unreadable block or a cleared
// ".."), when the parent belongs to the file-system tree (a subtree cut off
// from the root), or when the climb comes back to itself; it ends without
// attaching only at a top attached, or a directory passed, by an earlier
// climb of this run. Directories passed on a climb that no loaded subtree
// reached are attached after the loading. Phase 2 attaches the in-use files
// that nothing holds, except the inodes the file system keeps for itself.
//
// A second run first returns what an earlier run attached to its
// unattached state (kinds its linking overwrote come from `findings`), so
// it repeats the same result. Nodes of the file-system tree are never
// renamed or moved: a live file that an orphan folder also names is listed
// there under that second name as a node of its own.
//
// Progress: phase 1 a range of the map's nodes with the position after
// each; the loading a range of the subtrees and the nodes no tree holds,
// with a step per subtree and per entry linked. The stop
// flag ends phase 1 at once without offering the root; later it ends the
// loading and phase 2 and the root is offered with what was attached. The
// root is appended to `roots` (an earlier copy removed first; the other
// roots stay). The folder blocks that could not be read (a ".." block, a
// subtree's entries) are counted in findings->scatteredUnreadable. Always
// true.
bool ScanScatteredFiles(ExtVolume& volume, LostFileFindings* findings = nullptr);

}  // namespace ferrox
