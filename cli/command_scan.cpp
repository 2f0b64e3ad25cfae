#include <cstdio>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/find_partitions.h"
#include "cli/interrupt.h"
#include "cli/json_writer.h"
#include "cli/node_rows.h"
#include "cli/progress_bar.h"
#include "cli/scan_journal.h"
#include "cli/scan_kinds.h"
#include "cli/volume_lookup.h"
#include "cli/volume_scan_run.h"
#include "scans/deleted_inode_scan.h"
#include "scans/scan_roots.h"
#include "scans/scattered_file_scan.h"
#include "storage/text_format.h"

namespace ferrox::cli {

namespace {

// Runs a lost-file scan with a progress bar on a terminal.
bool RunLostFileScan(const CliContext& context, ExtVolume& volume, bool (*scan)(ExtVolume&, LostFileFindings*),
                     LostFileFindings& findings, bool* stopped) {
  return RunVolumeScan(context, volume, [&] { return scan(volume, &findings); }, stopped);
}

bool RunDeleted(CliContext& context, ExtVolume& volume, ScanResults& results, bool* stopped) {
  // A journal scan run before lends its copies to cleared maps.
  results.lostFiles.journalFinds = results.journal.newestFindOf;
  return RunLostFileScan(context, volume, ScanDeletedInodes, results.lostFiles, stopped);
}
bool RunScattered(CliContext& context, ExtVolume& volume, ScanResults& results, bool* stopped) {
  return RunLostFileScan(context, volume, ScanScatteredFiles, results.lostFiles, stopped);
}
// The journal scan says on stderr how it ended; what a stop left is kept.
bool RunJournal(CliContext& context, ExtVolume& volume, ScanResults& results, bool* stopped) {
  if (stopped) *stopped = false;
  return RunJournalScan(context, volume, results.journal);
}

}  // namespace

void ReportScanUnreadable(CliContext& context, std::uint64_t unreadable, bool jsonSummary) {
  if (context.options.json && jsonSummary) {
    context.PrintLine(SummaryLine(JsonObject().Add("unreadable", unreadable)));
  } else if (unreadable != 0) {
    std::fprintf(stderr, "ferrox: %s could not be read; what they held is missing from the finds\n",
                 (std::to_string(unreadable) + (unreadable == 1 ? " block" : " blocks")).c_str());
  }
  if (unreadable != 0 && context.exitStatus == kExitDone) context.exitStatus = kExitFailed;
}

const std::vector<ScanKind>& ScanKinds() {
  static const std::vector<ScanKind> kinds = {
      {"deleted", "InodeRoot", kInodeRootKey, RunDeleted},
      {"scattered", "ScatteredRoot", kScatteredRootKey, RunScattered},
      {"journal", "JournalRoot", kJournalRootKey, RunJournal},
  };
  return kinds;
}

std::vector<std::string> ScanKindNames() {
  std::vector<std::string> names;
  for (const ScanKind& kind : ScanKinds()) names.emplace_back(kind.name);
  return names;
}

const ScanKind* FindScanKind(std::string_view name) {
  for (const ScanKind& kind : ScanKinds())
    if (kind.name == name) return &kind;
  return nullptr;
}

RowExtras ScanFindExtras(const LostFileFindings& findings) {
  return [&findings](const FileNode& node, JsonObject& json, std::string& text) {
    const DeletedFindFacts* facts = findings.FactsOf(node);
    if (facts == nullptr) return;
    if (facts->HasOriginalPath()) json.Add("original_path", facts->OriginalPath());
    if (facts->sizeEstimated) json.AddTrue("size_estimated");
    if (facts->fromJournal) json.AddTrue("from_journal");
    if (facts->noData) {
      json.AddTrue("no_data");
    } else {
      json.Add("blocks_reused", facts->blocksReused);
    }
    if (facts->orphan != OrphanList::None) json.Add("orphan", OrphanListName(facts->orphan));
    text += "\t" + (facts->HasOriginalPath() ? EscapeInvalidUtf8(facts->OriginalPath()) : std::string("-"));
    text += "\t" + (facts->noData ? std::string("no data")
                                  : std::to_string(facts->blocksReused) + "/" + std::to_string(facts->dataBlocks) +
                                        " blocks reused");
    if (facts->orphan != OrphanList::None) text += std::string("\torphan: ") + OrphanListName(facts->orphan);
    if (facts->sizeEstimated) text += "\tsize estimated";
    if (facts->fromJournal) text += "\tfrom the journal";
  };
}

void AddScanCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("scan", "run recovery scans and list what they found");
  auto words = std::make_shared<std::vector<std::string>>();
  command->add_option("KIND... VOLUME", *words,
                      "one or more scans (deleted, scattered, journal; for every scan merged into one, see "
                      "undelete), then DISK,PARTITION, PVNAME,LVNAME or an image path")
      ->required()
      ->expected(2, -1);
  command->callback([&context, words] {
    std::vector<const ScanKind*> kinds;
    for (std::size_t i = 0; i + 1 < words->size(); ++i) {
      const ScanKind* kind = FindScanKind((*words)[i]);
      if (kind == nullptr) throw CLI::ValidationError("KIND", (*words)[i] + " is no scan (deleted, scattered, journal)");
      if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
    }
    // The journal scan goes first: its copies fill the maps that deletes
    // cleared in the deleted-inode scan's finds.
    std::stable_partition(kinds.begin(), kinds.end(), [](const ScanKind* k) { return k->rootKey == kJournalRootKey; });
    const std::string volumeName = words->back();
    context.action = [&context, kinds, volumeName] {
      auto volume = OpenNamedVolume(context, volumeName);
      if (!volume) {
        context.exitStatus = kExitFailed;
        return;
      }
      NoteIncompleteTree(context, volume.get());
      ScanResults results;
      bool journalRan = false;
      bool anyStopped = false;
      for (const ScanKind* kind : kinds) {
        bool stopped = false;
        if (!kind->run(context, *volume, results, &stopped)) {
          context.exitStatus = kExitFailed;
          if (kinds.size() == 1) return;
          continue;
        }
        if (kind->rootKey == kJournalRootKey) {
          journalRan = true;
          stopped = results.journal.stopped;
        }
        if (stopped) {
          anyStopped = true;
          break;
        }
      }
      PrintNodeRowsHeader(context, true);
      for (const ScanKind* kind : kinds) {
        if (kind->rootKey == kJournalRootKey) {
          if (journalRan) PrintJournalRows(context, *volume, results.journal);
          continue;
        }
        // Also after a stop that kept the root from being offered: what the
        // root holds by then is what was found.
        const std::uint32_t root = volume->nodes().Find(kind->rootKey);
        if (root != kNoSlot) {
          PrintDirectoryRows(context, *volume, root, "/" + std::string(kind->rootName), true,
                             ScanFindExtras(results.lostFiles));
        }
      }
      ReportScanUnreadable(context, results.UnreadableBlocks(), true);
      if (anyStopped) context.exitStatus = kExitStopped;
    };
  });
}

}  // namespace ferrox::cli
