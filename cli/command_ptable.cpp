#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/node_lookup.h"
#include "present/ptable_rows.h"
#include "storage/notifier.h"
#include "tools/ptable_backup.h"
#include "tools/ptable_rebuild.h"
#include "volumes/source_lookup.h"

namespace ferrox::cli {
namespace {

struct PtableArguments {
  std::string disk;
  std::string file;
  bool yes = false;
  // Rebuild: partitions left out of the table, regions taken into it.
  std::vector<std::string> skip;
  std::vector<std::string> include;
};

// The disk a partition-table command works on: a top-level disk or image
// node, as the command of the disk view wants it.
DiskSource* SelectedDisk(CliContext& context, const std::string& name) {
  const TreeListItem* node = FindDeviceNode(context.deviceModel, name);
  if (!node) {
    std::fprintf(stderr, "ferrox: no disk named %s\n", name.c_str());
    return nullptr;
  }
  DiskSource* disk = nullptr;
  if (context.deviceModel.GetDeviceKind(node) == DeviceNodeKind::kSource) {
    disk = FindSourceByDisplayName(context.lists, context.deviceModel.GetItemText(node));
  }
  if (!disk) Notify("请正确选择磁盘", "error", MessageButtons::kOk, MessageIcon::kError);
  return disk;
}

int StatusOf(TableToolEnd end) { return end == TableToolEnd::kDone ? kExitDone : kExitFailed; }

void PrintPlan(const CliContext& context, const RebuildPlan& plan) {
  const auto columns = RebuildPlanColumns();
  if (!context.options.json) {
    std::string header;
    for (const auto& column : columns) header += (header.empty() ? "" : "\t") + column;
    context.PrintLine(header);
  }
  for (const auto& entry : plan.entries) {
    if (context.options.json) {
      JsonObject row;
      row.Add("slot", entry.slot).Add("role", RebuildRoleKey(entry.role)).Add("name", entry.name);
      row.Add("start_sector", entry.startSector).Add("sectors", entry.sectorCount);
      row.Add("type", static_cast<int>(entry.typeByte));
      if (entry.role == RebuildRole::kLogical) row.Add("ebr_sector", entry.ebrSector);
      context.PrintLine(row.str());
      continue;
    }
    std::string line;
    for (const auto& cell : RebuildPlanCells(entry)) line += (line.empty() ? "" : "\t") + cell;
    context.PrintLine(line);
  }
}

void RunBackup(CliContext& context, const PtableArguments& args) {
  DiskSource* disk = SelectedDisk(context, args.disk);
  if (!disk) {
    context.exitStatus = kExitFailed;
    return;
  }
  context.exitStatus = StatusOf(BackupPartitionTable(*disk, false, args.file));
}

void RunRestore(CliContext& context, const PtableArguments& args) {
  DiskSource* disk = SelectedDisk(context, args.disk);
  if (!disk) {
    context.exitStatus = kExitFailed;
    return;
  }
  const auto confirm = [&](const TableBackup& backup) {
    if (args.yes) return true;
    std::printf("would write %zu sectors of %s to %s:\n", backup.records.size(), args.file.c_str(),
                disk->path.c_str());
    for (const auto& line : RestoreRecordLines(backup)) std::printf("%s\n", line.c_str());
    std::printf("add --yes to write\n");
    return false;
  };
  context.exitStatus = StatusOf(RestorePartitionTable(context.lists, *disk, false, args.file, confirm));
}

void RunRebuild(CliContext& context, const PtableArguments& args) {
  DiskSource* disk = SelectedDisk(context, args.disk);
  if (!disk) {
    context.exitStatus = kExitFailed;
    return;
  }
  const auto confirm = [&](const RebuildPlan& plan) {
    PrintPlan(context, plan);
    std::fflush(context.out);
    if (args.yes) return true;
    std::fprintf(stderr, "ferrox: this table would be written to %s; add --yes to write\n", disk->path.c_str());
    return false;
  };
  auto entries = RebuildEntries(*disk);
  for (const std::vector<std::string>* names : {&args.skip, &args.include}) {
    for (const auto& name : *names) {
      const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
      if (entry == entries.end()) {
        std::fprintf(stderr, "ferrox: %s has no partition named %s\n", args.disk.c_str(), name.c_str());
        context.exitStatus = kExitUsage;
        return;
      }
      entry->checked = names == &args.include;
    }
  }
  context.exitStatus = StatusOf(RebuildPartitionTable(context.lists, *disk, false, entries, confirm));
}

}  // namespace

void AddPtableCommand(CLI::App& app, CliContext& context) {
  auto* ptable = app.add_subcommand("ptable", "partition-table backup, restore and rebuild");
  ptable->require_subcommand(1);

  auto backupArgs = std::make_shared<PtableArguments>();
  auto* backup = ptable->add_subcommand("backup", "save the table sectors of DISK to FILE");
  backup->add_option("DISK", backupArgs->disk, "a disk or image node")->required();
  backup->add_option("FILE", backupArgs->file, "backup file to write")->required();
  backup->callback(
      [&context, backupArgs] { context.action = [&context, backupArgs] { RunBackup(context, *backupArgs); }; });

  auto restoreArgs = std::make_shared<PtableArguments>();
  auto* restore = ptable->add_subcommand("restore", "write the sectors of a backup FILE back to DISK");
  restore->add_option("DISK", restoreArgs->disk, "the disk the backup was made from")->required();
  restore->add_option("FILE", restoreArgs->file, "backup file to read")->required();
  restore->add_flag("--yes", restoreArgs->yes, "write to the disk");
  restore->callback(
      [&context, restoreArgs] { context.action = [&context, restoreArgs] { RunRestore(context, *restoreArgs); }; });

  auto rebuildArgs = std::make_shared<PtableArguments>();
  auto* rebuild = ptable->add_subcommand("rebuild", "write an MBR table of DISK's partitions and scan finds");
  rebuild->add_option("DISK", rebuildArgs->disk, "a disk or image node")->required();
  rebuild->add_flag("--yes", rebuildArgs->yes, "write to the disk");
  rebuild->add_option("--skip", rebuildArgs->skip, "leave the partition NAME out of the table (repeatable)");
  rebuild->add_option("--include", rebuildArgs->include, "take the region NAME into the table (repeatable)");
  rebuild->callback(
      [&context, rebuildArgs] { context.action = [&context, rebuildArgs] { RunRebuild(context, *rebuildArgs); }; });
}

}  // namespace ferrox::cli
