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
  // The map read for a journal find does not account for the blocks the
  // inode held: part of its data is not where the map says.
  bool mapShort = false;

  bool Damaged() const { return blocksReused != 0 || mapShort; }
};

// The finds of the scans' roots that would not come back whole, by slot:
// data blocks that hold other data now (for a journal find a block in use
// now, or given to another file by a later transaction; for a
// deleted-inode find the count its scan made), or a journal find's map
// that is short of the blocks its inode held.
std::map<std::uint32_t, FindReuse> ReusedScanFinds(ExtVolume& volume, const JournalScanSummary* journal,
                                                   const LostFileFindings* findings);

// For each find under the journal's root, its data blocks and how many
// hold other data now.
std::map<std::uint32_t, FindReuse> JournalFindReuse(ExtVolume& volume, const JournalScanSummary& journal);

}  // namespace ferrox
