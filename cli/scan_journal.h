#pragma once

#include "cli/cli_context.h"
#include "extfs/ext_volume.h"
#include "scans/journal_scan.h"

namespace ferrox::cli {

// Runs the journal scan on an opened volume with a progress bar (Ctrl-C
// stops it; what was found until then stays) and says on stderr how it
// ended. False when the volume has no journal. `summary` keeps what the
// scan found beside the nodes (recovered folder paths).
bool RunJournalScan(CliContext& context, ExtVolume& volume, JournalScanSummary& summary);

// `scan journal VOLUME`: the scan, then its root listed as `ls -r` lists,
// with "original_path" in JSON where a folder path was recovered. Returns
// the exit status.
int ScanJournalCommand(CliContext& context, ExtVolume& volume);

}  // namespace ferrox::cli
