/*
 * Runs the undelete command in two phases: the scans first gather their finds into one
 * LostFileSet, and only a complete set is handed to an UndeleteWriter. RunUndelete drives this,
 * and the writer reports back through a callback that prints one row per find, with the totals
 * after the last one. Rows go through context.PrintLine as JSON or tab-separated text, while
 * messages for the user go to stderr. Parsing only stores the work in context.action. The exit
 * status is set on failure or stop and otherwise left as it was.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/json_writer.h"
#include "cli/name_text.h"
#include "cli/output_paths.h"
#include "cli/volume_lookup.h"
#include "cli/volume_scan_run.h"
#include "scans/undelete/lost_files.h"
#include "scans/undelete/undelete_writer.h"
#include "storage/text_format.h"

namespace ferrox::cli {

namespace {

// Filled by the option parser through references to its members. noTimes stands apart from options
// because its flag is the negative of restoreTimes, so RunUndelete inverts it.
struct UndeleteArguments {
  std::string volume;
  std::string out;
  bool noTimes = false;
  UndeleteOptions options;
};

// A find without a name is still identifiable: with an empty path and inode 812 this gives "#812".
std::string PathOrInode(const FindReport& r) {
  return r.path.empty() ? "#" + std::to_string(r.file->inode) : EscapeInvalidUtf8(r.path);
}

// The version may be null, so each use of v is guarded. JSON then still carries both block counts,
// as 0, while keys for missing texts are left out.
void PrintFind(const CliContext& context, const FindReport& r) {
  const LostFileVersion* v = r.version;
  if (context.options.json) {
    JsonObject json;
    if (!r.path.empty()) json.Add("path", r.path);
    json.Add("inode", static_cast<std::uint64_t>(r.file->inode));
    if (v != nullptr && v->sequence) json.Add("version_seq", static_cast<std::uint64_t>(*v->sequence));
    json.Add("sources", r.file->sources);
    json.Add("blocks_total", v != nullptr ? v->blocksTotal : 0);
    json.Add("blocks_reused", v != nullptr ? v->blocksReused : 0);
    if (r.earlier) json.AddTrue("earlier_version");
    json.AddBool("written", r.written);
    if (!r.outPath.empty()) json.Add("out_path", r.outPath);
    if (!r.whyNot.empty()) json.Add("why_not", r.whyNot);
    // The two byte counts are read only for a cut find, here and in the text form below.
    if (r.whyNot == kWhyCut) json.Add("written_bytes", r.cutWrittenBytes).Add("size", r.cutSize);
    context.PrintLine(json.str());
    return;
  }
  // The first three columns have fixed positions, with "-" holding the place of a missing output
  // path. The columns after them are optional, so the cut text is fourth or fifth depending on
  // whether blocks were reused. With 3 of 10 blocks reused, the fourth reads "3/10 blocks reused".
  std::string line = (r.written ? std::string("written") : r.whyNot) + "\t" + PathOrInode(r);
  line += "\t" + (r.outPath.empty() ? std::string("-") : EscapeInvalidUtf8(r.outPath));
  if (v != nullptr && v->blocksReused != 0) {
    line += "\t" + std::to_string(v->blocksReused) + "/" + std::to_string(v->blocksTotal) + " blocks reused";
  }
  if (r.whyNot == kWhyCut) {
    line += "\t" + std::to_string(r.cutWrittenBytes) + " of " + std::to_string(r.cutSize) + " bytes";
  }
  context.PrintLine(line);
}

void PrintTotals(const CliContext& context, const UndeleteTotals& t, std::uint64_t scanUnreadable) {
  // One row per count: its JSON key, its text label.
  struct Row {
    const char* key;
    const char* label;
    std::uint64_t value;
  };
  // Both output forms loop over this table, so a count added here appears in each of them, in this
  // order. Zero counts are printed too. scanUnreadable is passed in separately because it comes
  // from the scans' set, not from the writer's totals.
  const Row rows[] = {
      {"found", "found", t.found},
      {"written_whole", "written whole", t.writtenWhole},
      {"skipped_blocks_reused", "skipped: blocks reused", t.skippedReused},
      {"skipped_map_incomplete", "skipped: map incomplete", t.skippedMapIncomplete},
      {"unreadable", "unreadable", t.unreadable},
      {"no_data_left", "no data left", t.noData},
      {"write_failed", "write failed", t.writeFailed},
      {"damaged_written", "damaged written to damaged/", t.damagedWritten},
      {"earlier_versions", "earlier versions written", t.earlierVersions},
      {"names_slack", "names from slack", t.namesSlack},
      {"names_freed_folder_blocks", "names from freed folder blocks", t.namesFreedBlocks},
      {"names_journal", "names from the journal", t.namesJournal},
      {"names_none", "no name left", t.namesNone},
      {"cut", "cut", t.cut},
      {"scan_unreadable_blocks", "blocks the scans could not read", scanUnreadable},
  };
  if (context.options.json) {
    JsonObject counts;
    for (const Row& row : rows) counts.Add(row.key, row.value);
    if (t.outputFullError != 0) counts.Add("output_full", std::string(std::strerror(t.outputFullError)));
    if (t.stopped) counts.AddTrue("stopped");
    context.PrintLine(SummaryLine(counts));
    return;
  }
  for (const Row& row : rows) context.PrintLine(std::string(row.label) + "\t" + std::to_string(row.value));
  // The text form leaves out the reason, which RunUndelete has already put on stderr.
  if (t.outputFullError != 0) context.PrintLine("output full");
  if (t.stopped) context.PrintLine("stopped");
}

void RunUndelete(CliContext& context, const UndeleteArguments& args) {
  auto volume = OpenNamedVolume(context, args.volume);
  // Called before the null check, so it is handed a null pointer when the volume did not open.
  NoteIncompleteTree(context, volume.get());
  if (!volume) {
    context.exitStatus = kExitFailed;
    return;
  }
  // Opened before the scans, so an unusable output folder ends the run before any scanning is
  // done.
  const auto folder = OpenOutputFolder(args.out);
  if (!folder) {
    context.exitStatus = kExitFailed;
    return;
  }
  LostFileSet set;
  bool stopped = false;
  RunVolumeScan(context, *volume, [&] {
    GatherLostFiles(*volume, &set);
    return true;
  }, &stopped);
  // A stop can show in either flag, and both must be clear before writing starts: the writer would
  // otherwise work from a set that lacks finds.
  if (stopped || set.stopped) {
    std::fprintf(stderr, "ferrox: stopped during the scans; nothing written\n");
    context.exitStatus = kExitStopped;
    return;
  }
  // The arguments are const, so the inverted flag is set on a copy, which must be complete before
  // the writer is constructed with it.
  UndeleteOptions options = args.options;
  options.export_.restoreTimes = !args.noTimes;
  UndeleteWriter writer(*volume, *folder, options);
  ProgressSink sink;
  volume->SetProgress(&sink);
  {
    // The block limits the interrupt handling to the writing; the guard is gone before the totals
    // are printed.
    StopOnInterrupt stopOnInterrupt(sink);
    writer.WriteAll(set, [&](const FindReport& r) { PrintFind(context, r); });
  }
  // The sink is declared after the volume and so is destroyed before it. Clearing the pointer
  // keeps the volume from holding the address of a dead object.
  volume->SetProgress(nullptr);
  const UndeleteTotals& totals = writer.totals();
  if (totals.outputFullError != 0) {
    std::fprintf(stderr, "ferrox: the output is full (%s); the export stopped and created nothing more\n",
                 std::strerror(totals.outputFullError));
  }
  PrintTotals(context, totals, set.UnreadableBlocks());
  // What the scans could not read is missing from the finds: said, and
  // the run is done only in part.
  if (set.UnreadableBlocks() != 0) {
    std::fprintf(stderr, "ferrox: %llu blocks could not be read by the scans; what they held is missing\n",
                 static_cast<unsigned long long>(set.UnreadableBlocks()));
  }
  // A stop takes precedence over a partial result: a run that was interrupted and also had
  // unreadable blocks ends with kExitStopped.
  if (totals.stopped) {
    context.exitStatus = kExitStopped;
  } else if (totals.Partial() || set.UnreadableBlocks() != 0) {
    context.exitStatus = kExitFailed;
  }
}

}  // namespace

void AddUndeleteCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand(
      "undelete", "bring back every lost file once, at its original path: runs every recovery scan and merges them");
  // The parser writes into these members after this function has returned, so they live on the
  // heap. The callback holds one shared pointer and the stored action another, which keeps them
  // alive until the work has run. The context is captured by reference and must outlive both.
  auto args = std::make_shared<UndeleteArguments>();
  command->add_option("VOLUME", args->volume, "DISK,PARTITION, PVNAME,LVNAME or an image path")->required();
  command->add_option("--out", args->out, "output folder")->required();
  command->add_flag("--earlier-versions", args->options.earlierVersions,
                    "also write older intact states of files (live ones too) beside them as NAME.~N~");
  command->add_flag("--include-damaged", args->options.includeDamaged,
                    "write finds whose blocks now hold other data into DIR/damaged/ (never into the clean tree)");
  command->add_flag("--no-times", args->noTimes, "do not restore times and permission bits");
  command->add_flag("--owner", args->options.export_.restoreOwner, "restore owner and group too (as root)");
  command->add_flag("--symlinks", args->options.export_.symlinksAsLinks, "write symbolic links as links");
  command->add_flag("--exact-names", args->options.export_.exactNames, "keep spaces in names (default: \"_\")");
  command->callback([&context, args] {
    context.action = [&context, args] { RunUndelete(context, *args); };
  });
}

}  // namespace ferrox::cli
