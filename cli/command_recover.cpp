#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <algorithm>

#include "cli/commands.h"
#include "cli/scan_journal.h"
#include "cli/volume_lookup.h"
#include "cli/export_report.h"
#include "extfs/export_writer.h"

namespace ferrox::cli {

namespace {

struct RecoverArguments {
  std::string volume;
  std::vector<std::string> paths;
  std::string out;
  std::vector<std::string> scans;
  bool originalPaths = false;
};

// The output folder, made when it does not exist yet.
std::optional<ExportFolder> OpenOutputFolder(const std::string& path) {
  ::mkdir(path.c_str(), 0755);
  auto folder = ExportFolder::Open(path);
  if (!folder) std::fprintf(stderr, "ferrox: cannot open the output folder %s\n", path.c_str());
  return folder;
}

void RunRecover(CliContext& context, const RecoverArguments& args) {
  const bool journal = std::find(args.scans.begin(), args.scans.end(), "journal") != args.scans.end();
  if (args.scans.size() != (journal ? 1u : 0u)) {
    std::fprintf(stderr, "ferrox: --scan is not available in this version\n");
    context.exitStatus = kExitFailed;
    return;
  }
  auto volume = OpenNamedVolume(context, args.volume);
  NoteIncompleteTree(context, volume.get());
  if (!volume) {
    context.exitStatus = kExitFailed;
    return;
  }
  JournalScanSummary journalSummary;
  if (journal && !RunJournalScan(context, *volume, journalSummary)) {
    context.exitStatus = kExitFailed;
    return;
  }
  // Every path is resolved before anything is written: the export renames
  // nodes (spaces to "_"), which must not change what a later path names.
  std::vector<std::uint32_t> slots;
  bool allFound = true;
  for (const auto& path : args.paths) {
    const std::uint32_t slot = ResolveNodePathOrComplain(*volume, path);
    if (slot == kNoSlot) {
      allFound = false;
      continue;
    }
    slots.push_back(slot);
  }
  const auto folder = OpenOutputFolder(args.out);
  if (!folder) {
    context.exitStatus = kExitFailed;
    return;
  }
  ExportReport report(context);
  Exporter exporter(*volume, &report);
  OriginalPathWriter originals(*volume, journalSummary, exporter, *folder);
  for (const std::uint32_t slot : slots) {
    const FileNode& node = volume->inodes.At(slot);
    if (args.originalPaths && originals.Write(slot)) continue;
    if (slot == volume->roots.front()) {
      // "/" is the volume itself: its entries go straight into DIR.
      exporter.ExportChildren(slot, *folder);
      continue;
    }
    if (node.kind == kKindFile || node.kind == kKindDeletedFile) {
      volume->progressThreshold = node.size / 100;
    }
    exporter.ExportEntry(slot, *folder);
  }
  exporter.NotifyReadFailures();
  report.Finish(exporter.totals(), allFound);
}

}  // namespace

void AddRecoverCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("recover", "export files and directories of a volume into a folder");
  auto args = std::make_shared<RecoverArguments>();
  command->add_option("VOLUME", args->volume, "DISK,PARTITION, PVNAME,LVNAME or an image path")->required();
  command->add_option("PATH", args->paths, "files and directories to export (/, /a/b, @N)")->required();
  command->add_option("--out", args->out, "output folder")->required();
  command->add_option("--scan", args->scans, "run a recovery scan first (deleted, scattered, journal)")
      ->check(CLI::IsMember({"deleted", "scattered", "journal"}));
  command->add_flag("--original-paths", args->originalPaths, "write scan finds under their recovered folders");
  command->callback([&context, args] {
    context.action = [&context, args] { RunRecover(context, *args); };
  });
}

}  // namespace ferrox::cli
