#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "scans/lost_file_findings.h"

namespace ferrox {

class ExtVolume;

// The inodes the file system itself lists as orphans: files still open
// when their last name went (or in the middle of a truncate), whose inode
// and blocks the kernel keeps until the last close. A copy taken while
// they were open still holds their data in place.
struct OrphanLists {
  // The chain from s_last_orphan on, in link order: each member's i_dtime
  // names the next, the last one's is 0.
  std::vector<std::uint32_t> chain;
  // The non-zero entries of the orphan file's blocks, in block order.
  std::vector<std::uint32_t> file;
  // Every listed inode with the list that holds it (the chain wins when
  // both name one).
  std::map<std::uint32_t, OrphanList> byInode;

  OrphanList ListOf(std::uint32_t inode) const;
};

// Reads both lists of a volume whose tree is built. The chain is followed
// through the inode records; a link that is 0, names a reserved inode or
// one past the last, or names a member already met ends it, and so does
// the bound of links (far more orphans than a system keeps open at once).
// The orphan file (COMPAT_ORPHAN_FILE, s_orphan_file_inum) is read through
// the map its node keeps; only blocks whose tail carries the orphan-block
// magic count, and their entries are taken as they stand (the checksum is
// not asked: a find is still checked against its own inode). An entry out
// of range is passed over. Nothing that cannot be read is an error: it
// lists nothing.
OrphanLists ReadOrphanLists(ExtVolume& volume);

}  // namespace ferrox
