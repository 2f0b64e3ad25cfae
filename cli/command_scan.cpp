#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/find_partitions.h"
#include "cli/progress_bar.h"
#include "cli/scan_kinds.h"
#include "cli/volume_lookup.h"
#include "scans/deleted_inode_scan.h"
#include "scans/scan_roots.h"
#include "scans/scattered_file_scan.h"
#include "storage/text_format.h"

namespace ferrox::cli {

namespace {

bool RunDeleted(ExtVolume& volume, LostFileFindings& findings) { return ScanDeletedInodes(volume, &findings); }
bool RunScattered(ExtVolume& volume, LostFileFindings& findings) { return ScanScatteredFiles(volume, &findings); }

// Ctrl-C during a scan stops it; what was found until then is listed.
ProgressSink* runningSink = nullptr;
void StopRunningScan(int) {
  if (runningSink) runningSink->RequestStop();
}

}  // namespace

const std::vector<ScanKind>& ScanKinds() {
  // The journal scan joins this table with its own row.
  static const std::vector<ScanKind> kinds = {
      {"deleted", "InodeRoot", kInodeRootKey, RunDeleted},
      {"scattered", "ScatteredRoot", kScatteredRootKey, RunScattered},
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

bool RunScanKind(const CliContext& context, ExtVolume& volume, LostFileFindings& findings, const ScanKind& kind,
                 bool* stopped) {
  TerminalProgressBar bar(context.options.quiet);
  ProgressSink sink(&bar);
  volume.progress = &sink;
  runningSink = &sink;
  auto* previous = std::signal(SIGINT, StopRunningScan);
  const bool ran = kind.run(volume, findings);
  std::signal(SIGINT, previous);
  runningSink = nullptr;
  volume.progress = nullptr;
  EndProgressLine();
  if (stopped) *stopped = sink.StopRequested();
  return ran;
}

RowExtras ScanFindExtras(const LostFileFindings& findings) {
  return [&findings](const FileNode& node, JsonObject& json, std::string& text) {
    const DeletedFindFacts* facts = findings.FactsOf(node);
    if (facts == nullptr) return;
    if (facts->HasOriginalPath()) json.Add("original_path", facts->OriginalPath());
    if (facts->sizeEstimated) json.AddTrue("size_estimated");
    if (facts->noData) {
      json.AddTrue("no_data");
    } else {
      json.Add("blocks_reused", facts->blocksReused);
    }
    text += "\t" + (facts->HasOriginalPath() ? EscapeInvalidUtf8(facts->OriginalPath()) : std::string("-"));
    text += "\t" + (facts->noData ? std::string("no data")
                                  : std::to_string(facts->blocksReused) + "/" + std::to_string(facts->dataBlocks) +
                                        " blocks reused");
    if (facts->sizeEstimated) text += "\tsize estimated";
  };
}

void AddScanCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("scan", "run a recovery scan and list what it found");
  auto kindName = std::make_shared<std::string>();
  auto volumeName = std::make_shared<std::string>();
  command->add_option("KIND", *kindName, "the scan")->required()->check(CLI::IsMember(ScanKindNames()));
  command->add_option("VOLUME", *volumeName, "DISK,PARTITION, PVNAME,LVNAME or an image path")->required();
  command->callback([&context, kindName, volumeName] {
    context.action = [&context, kindName, volumeName] {
      const ScanKind* kind = FindScanKind(*kindName);
      auto volume = kind ? OpenNamedVolume(context, *volumeName) : nullptr;
      NoteIncompleteTree(context, volume.get());
      if (!volume) {
        context.exitStatus = kExitFailed;
        return;
      }
      LostFileFindings findings;
      bool stopped = false;
      if (!RunScanKind(context, *volume, findings, *kind, &stopped)) {
        std::fprintf(stderr, "ferrox: the %s scan found nothing to scan\n", std::string(kind->name).c_str());
        context.exitStatus = kExitFailed;
        return;
      }
      // Also after a stop that kept the root from being offered: what the
      // root holds by then is what was found.
      const std::uint32_t root = volume->inodes.Find(kind->rootKey);
      if (root != kNoSlot) {
        PrintDirectoryRows(context, *volume, root, "/" + std::string(kind->rootName), true, ScanFindExtras(findings));
      }
      if (stopped) context.exitStatus = kExitStopped;
    };
  });
}

}  // namespace ferrox::cli
