#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "extfs/dir_entry.h"

namespace ferrox {

class BlockUsage;
class ExtVolume;

// What a kernel delete of a folder tree leaves at home: removing a folder
// frees its directory blocks, and the journal forgets the buffers changed
// in that transaction, so each block keeps every entry it held before the
// delete ("." and ".." included). The blocks are found among the free
// blocks of the groups the deleted folders' inodes lie in (their whole
// flex group, where directories are allocated): a block whose first entry
// is "." naming one of `deletedFolders` is that folder's first block; a
// block that ends in a directory checksum tail is matched to its folder by
// the checksum (metadata_csum); without checksums a parsing block that
// follows a folder's block counts as that folder's; any other folder block
// among them names its entries in no known folder (`parent` 0). Only
// blocks whose entries cover the block exactly are taken.
//
// The result is keyed by the inode each entry names; `parent` is the
// folder whose block held it. The stop flag ends the sweep.
// Blocks of the sweep that could not be read are added to `unreadable`.
std::multimap<std::uint32_t, DirEntryRecord> GatherFreedFolderEntries(ExtVolume& volume, BlockUsage& usage,
                                                                     const std::set<std::uint32_t>& deletedFolders,
                                                                     std::uint64_t* unreadable = nullptr);

}  // namespace ferrox
