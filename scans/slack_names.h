#pragma once

#include <cstdint>
#include <map>

#include "extfs/dir_entry.h"
#include "storage/progress_sink.h"

namespace ferrox {

class ExtVolume;
class ReservedInodes;

// The entries that deletes left in the slack of directory blocks: for
// every folder inode of the map, live or deleted, its directory blocks
// are read and the space each entry's rec_len covers beyond its own bytes
// is searched by the collecting parser (CollectFoundEntries, its removed
// entries only; entries deleted one after another are found at any
// depth). Only the folders' own blocks are read. Each record's `parent` is
// the folder whose block held it; the map is keyed by the inode the entry
// names. The stop flag ends the gathering after the current folder.
// `unreadableBlocks` (when given) grows by the folder blocks that could not
// be read: their entries are lost, so the finds they named lack a name.
std::multimap<std::uint32_t, DirEntryRecord> GatherSlackEntries(ExtVolume& volume, const ReservedInodes& reserved,
                                                                ProgressSink* sink,
                                                                std::uint64_t* unreadableBlocks = nullptr);

}  // namespace ferrox
