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
};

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
