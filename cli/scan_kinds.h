#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_context.h"
#include "cli/node_rows.h"
#include "extfs/ext_volume.h"
#include "scans/journal_scan.h"
#include "scans/lost_file_findings.h"

namespace ferrox::cli {

// What the scans of one invocation found beside the nodes.
struct ScanResults {
  LostFileFindings lostFiles;
  JournalScanSummary journal;

  // The blocks the scans that ran could not read, all told.
  std::uint64_t UnreadableBlocks() const {
    return lostFiles.deletedUnreadable + lostFiles.scatteredUnreadable + journal.unreadableBlocks;
  }
};

// Says what the scans could not read: with --json the closing
// {"summary": {"unreadable": N}} after the rows (always), in text a line on
// stderr (only when N is not 0). A count that is not 0 makes the exit
// status 1 (unless it says something graver already).
void ReportScanUnreadable(CliContext& context, std::uint64_t unreadable, bool jsonSummary);

// One recovery scan the CLI can run on an opened volume: its name on the
// command line, the root it fills (by name and inode-map key) and how it
// runs (with a progress bar on a terminal; Ctrl-C stops it and sets
// `stopped`). False when the volume offers nothing to scan (its message
// said so).
struct ScanKind {
  std::string_view name;
  std::string_view rootName;
  std::uint32_t rootKey;
  bool (*run)(CliContext& context, ExtVolume& volume, ScanResults& results, bool* stopped);
};

// The scans, in the order the lost-file scan dialog offers them.
const std::vector<ScanKind>& ScanKinds();
std::vector<std::string> ScanKindNames();
const ScanKind* FindScanKind(std::string_view name);

// The row fields of a scan find: "original_path", "blocks_reused",
// "no_data" and "size_estimated" for deleted-inode finds (in text: the
// original path or "-", then "no data" or "N/M blocks reused", then "size
// estimated" where it applies).
RowExtras ScanFindExtras(const LostFileFindings& findings);

}  // namespace ferrox::cli
