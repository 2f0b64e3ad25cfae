#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <algorithm>

#include "cli/commands.h"
#include "cli/find_partitions.h"
#include "cli/scan_journal.h"
#include "cli/scan_kinds.h"
#include "cli/volume_lookup.h"
#include "cli/export_report.h"
#include "cli/interrupt.h"
#include "cli/output_paths.h"
#include "cli/name_text.h"
#include "extfs/export_writer.h"
#include "scans/original_path_export.h"
#include "scans/scan_roots.h"
#include "scans/undelete/scan_find_reuse.h"
#include "scans/undelete/undelete_writer.h"

namespace ferrox::cli {

namespace {

// Takes the finds whose blocks hold other data now out of their roots'
// lists, so that no export of a root writes them as recovered.
void TakeOutOfRoots(ExtVolume& volume, const std::map<std::uint32_t, FindReuse>& reused) {
  InodeMap& map = volume.tree().inodes;
  for (const std::uint32_t key : {kJournalRootKey, kInodeRootKey}) {
    const std::uint32_t root = map.Find(key);
    if (root == kNoSlot) continue;
    const std::vector<std::uint32_t> children = map.Children(root);
    map.DetachChildren(root);
    for (const std::uint32_t child : children)
      if (reused.count(child) == 0) map.PushBack(root, child);
  }
}

// "/JournalRoot/a.txt": a scan find as a PATH argument names it.
std::string NodePathText(const ExtVolume& volume, std::uint32_t slot) {
  const InodeMap& map = volume.nodes();
  std::string path;
  for (std::size_t guard = 0; slot != kNoSlot && guard < 64; ++guard) {
    const FileNode& node = map.At(slot);
    path = "/" + NameText(map.Name(node)) + path;
    slot = node.parent;
  }
  return path;
}

struct RecoverArguments {
  std::string volume;
  std::vector<std::string> paths;
  std::string out;
  std::vector<std::string> scans;
  bool originalPaths = false;
  bool noTimes = false;
  bool includeDamaged = false;
  ExportOptions options;
};

void RunRecover(CliContext& context, const RecoverArguments& args) {
  auto volume = OpenNamedVolume(context, args.volume);
  NoteIncompleteTree(context, volume.get());
  if (!volume) {
    context.exitStatus = kExitFailed;
    return;
  }
  // The scans run first, so that PATHs may name what they found.
  ScanResults results;
  std::vector<std::string> done;
  // The journal scan goes first: its copies fill the maps that deletes
  // cleared in the deleted-inode scan's finds.
  std::vector<std::string> order = args.scans;
  std::stable_partition(order.begin(), order.end(), [](const std::string& name) { return name == "journal"; });
  for (const auto& name : order) {
    if (std::find(done.begin(), done.end(), name) != done.end()) continue;
    done.push_back(name);
    const ScanKind* kind = FindScanKind(name);
    bool stopped = false;
    if (kind && !kind->run(context, *volume, results, &stopped)) {
      context.exitStatus = kExitFailed;
      return;
    }
    if (stopped) {
      std::fprintf(stderr, "ferrox: stopped during the %s scan; nothing written\n", name.c_str());
      context.exitStatus = kExitStopped;
      return;
    }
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
  // A find whose blocks another file holds now would come back with that
  // file's bytes: it is listed, and written (below damaged/) only when asked.
  const auto reused = ReusedScanFinds(*volume, &results.journal, &results.lostFiles);
  std::vector<std::uint32_t> damaged;
  std::erase_if(slots, [&](std::uint32_t slot) {
    if (reused.count(slot) == 0) return false;
    damaged.push_back(slot);
    return true;
  });
  for (const auto& [slot, reuse] : reused) {
    const std::uint32_t parent = volume->nodes().At(slot).parent;
    for (const std::uint32_t named : slots) {
      if (named == parent && std::find(damaged.begin(), damaged.end(), slot) == damaged.end()) damaged.push_back(slot);
    }
  }
  // Their paths are taken while they are still in their roots.
  std::map<std::uint32_t, std::string> damagedPaths;
  for (const std::uint32_t slot : damaged) damagedPaths[slot] = NodePathText(*volume, slot);
  TakeOutOfRoots(*volume, reused);
  ExportReport report(context);
  Exporter exporter(*volume, &report);
  ExportOptions options = args.options;
  options.restoreTimes = !args.noTimes;
  exporter.set_options(options);
  ProgressSink sink;
  volume->SetProgress(&sink);
  StopOnInterrupt stopOnInterrupt(sink);
  OriginalPathWriter journalOriginals(*volume, results.journal, exporter, *folder);
  OriginalPathExport deletedOriginals(*volume, results.lostFiles, exporter, *folder);
  const std::uint32_t inodeRoot = volume->nodes().Find(kInodeRootKey);
  for (const std::uint32_t slot : slots) {
    if (exporter.StopRequested()) break;
    const FileNode& node = volume->nodes().At(slot);
    if (args.originalPaths && journalOriginals.Write(slot)) continue;
    if (args.originalPaths && slot == inodeRoot && node.origin == kOriginDeletedInode) {
      deletedOriginals.WriteAll(slot);
      continue;
    }
    if (args.originalPaths && results.lostFiles.FactsOf(node)) {
      deletedOriginals.WriteFind(slot);
      continue;
    }
    if (slot == volume->roots().front()) {
      // "/" is the volume itself: its entries go straight into DIR.
      exporter.ExportChildren(slot, *folder);
      continue;
    }
    if (node.kind == kKindFile || node.kind == kKindDeletedFile) {
      volume->SetByteStep(node.size / 100);
    }
    exporter.ExportEntry(slot, *folder);
  }
  std::optional<ExportFolder> damagedFolder;
  for (const std::uint32_t slot : damaged) {
    const FileNode& node = volume->nodes().At(slot);
    const FindReuse& reuse = reused.at(slot);
    report.SkippedReused(damagedPaths[slot], reuse.blocksReused, reuse.blocksTotal, reuse.mapShort);
    if (!args.includeDamaged || exporter.StopRequested()) continue;
    if (!damagedFolder) {
      std::string treeName;
      std::string used;
      damagedFolder = folder->CreateChildFolder(kDamagedFolder, &treeName, &used);
      if (!damagedFolder) break;
    }
    exporter.WriteNodeFile(node, volume->nodes().Name(node), *damagedFolder);
  }
  volume->SetProgress(nullptr);
  exporter.NotifyReadFailures();
  // A full output is no stop: it ends with status 1, naming its reason.
  const int full = exporter.OutputFullError();
  report.Finish(exporter.totals(), allFound && damaged.empty(), full == 0 && sink.StopRequested(), damaged.size(),
                full);
  // What the scans could not read is missing from what was written.
  ReportScanUnreadable(context, results.UnreadableBlocks(), false);
}

}  // namespace

void AddRecoverCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand(
      "recover", "export files and directories of a volume into a folder (every lost file at once: see undelete)");
  auto args = std::make_shared<RecoverArguments>();
  command->add_option("VOLUME", args->volume, "DISK,PARTITION, PVNAME,LVNAME or an image path")->required();
  command->add_option("PATH", args->paths, "files and directories to export (/, /a/b, @N)")->required();
  command->add_option("--out", args->out, "output folder")->required();
  command->add_option("--scan", args->scans, "run a recovery scan first (repeatable)")
      ->check(CLI::IsMember(ScanKindNames()));
  command->add_flag("--original-paths", args->originalPaths, "write scan finds under the paths recovered for them");
  command->add_flag("--include-damaged", args->includeDamaged,
                    "write scan finds whose blocks now hold other data into DIR/damaged/ (never among the others)");
  command->add_flag("--no-times", args->noTimes, "do not restore times and permission bits");
  command->add_flag("--owner", args->options.restoreOwner, "restore owner and group too (as root)");
  command->add_flag("--symlinks", args->options.symlinksAsLinks, "write symbolic links as links");
  command->add_flag("--exact-names", args->options.exactNames, "keep spaces in names (default: \"_\")");
  command->callback([&context, args] {
    context.action = [&context, args] { RunRecover(context, *args); };
  });
}

}  // namespace ferrox::cli
