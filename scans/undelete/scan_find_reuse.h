#pragma once

#include <cstdint>
#include <map>

#include "scans/journal_scan.h"
#include "scans/lost_file_findings.h"

namespace ferrox {

class ExtVolume;

// How much of one scan find's data is still its own.
struct FindReuse {
  std::uint64_t blocksTotal = 0;
  std::uint64_t blocksReused = 0;
};

// The finds of the scans' roots whose data blocks hold other data now, by
// slot: for a journal find a block in use now, or given to another file
// by a later transaction; for a deleted-inode find the count its scan
// made. Finds without reused blocks are left out.
std::map<std::uint32_t, FindReuse> ReusedScanFinds(ExtVolume& volume, const JournalScanSummary* journal,
                                                   const LostFileFindings* findings);

// For each find under the journal's root, its data blocks and how many
// hold other data now.
std::map<std::uint32_t, FindReuse> JournalFindReuse(ExtVolume& volume, const JournalScanSummary& journal);

}  // namespace ferrox
