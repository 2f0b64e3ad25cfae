#pragma once

#include <map>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "extfs/export_writer.h"
#include "extfs/ext_volume.h"
#include "scans/journal_scan.h"

namespace ferrox::cli {

// Runs the journal scan on an opened volume with a progress bar (Ctrl-C
// stops it; what was found until then stays) and says on stderr how it
// ended. False when the volume has no journal. `summary` keeps what the
// scan found beside the nodes (recovered folder paths).
bool RunJournalScan(CliContext& context, ExtVolume& volume, JournalScanSummary& summary);

// The journal scan's root listed as `ls -r` lists, with "original_path"
// in JSON where a folder path was recovered and "blocks_reused" (text: "N/M
// blocks reused") for the data blocks that hold other data now.
void PrintJournalRows(CliContext& context, ExtVolume& volume, const JournalScanSummary& summary);

// `recover --original-paths`: writes the journal find `slot` (or, for
// JournalRoot, each of its finds) into the folder its recovered path names
// below `out`, the folders made once per run; a find without a path is left
// to the ordinary export (false). True when `slot` was handled here.
class OriginalPathWriter {
 public:
  OriginalPathWriter(ExtVolume& volume, const JournalScanSummary& summary, Exporter& exporter,
                     const ExportFolder& out)
      : volume_(volume), summary_(summary), exporter_(exporter), out_(out) {}
  bool Write(std::uint32_t slot);

 private:
  const ExportFolder* FolderFor(const std::string& path);

  ExtVolume& volume_;
  const JournalScanSummary& summary_;
  Exporter& exporter_;
  const ExportFolder& out_;
  std::map<std::string, std::unique_ptr<ExportFolder>> folders_;
};

}  // namespace ferrox::cli
