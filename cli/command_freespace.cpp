/*
 * Writes the free blocks of a partition or image to one output file, either at their places or
 * packed together. The run resolves the volume and checks the output file before any extraction
 * begins, then reports the result as JSON or text. The exit status separates an interrupted run
 * from an incomplete one, and a file created by the check alone is removed when nothing was
 * extracted.
 */
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/json_writer.h"
#include "cli/output_paths.h"
#include "cli/volume_names.h"
#include "extfs/ext_volume.h"
#include "extfs/free_space.h"
#include "storage/text_format.h"

namespace ferrox::cli {

namespace {

struct FreeSpaceArguments {
  std::string volume;
  std::string out;
  bool packed = false;
  bool force = false;
};

void RunFreeSpace(CliContext& context, const FreeSpaceArguments& args) {
  const auto named = FindNamedVolumeOrComplain(context, args.volume);
  if (!named.found()) {
    context.exitStatus = kExitFailed;
    return;
  }
  // Refused before the output file is checked, so a logical volume leaves no file behind.
  if (named.logicalVolume) {
    std::fprintf(stderr, "ferrox: free-space extraction of a logical volume is not available\n");
    context.exitStatus = kExitFailed;
    return;
  }
  const OutputFileCheck check = CheckOutputFile(args.out, args.force);
  if (check == OutputFileCheck::kRefused) {
    context.exitStatus = kExitFailed;
    return;
  }
  ExtVolume volume;
  ProgressSink sink;
  volume.SetProgress(&sink);
  FreeSpaceResult result;
  {
    StopOnInterrupt stopOnInterrupt(sink);
    result = ExtractFreeSpace(volume, *named.partition, args.out, context.lists.LoadedPaths(),
                              args.packed ? FreeSpaceLayout::kPacked : FreeSpaceLayout::kInPlace);
  }
  // The sink is destroyed before the volume, being declared later, so the volume must let go of
  // it.
  volume.SetProgress(nullptr);
  // A file made only for the check is not left behind empty.
  if (!result.extracted && check == OutputFileCheck::kCreated) ::unlink(args.out.c_str());
  ReportFreeSpaceResult(result);
  // Counts free-block data, not the file's length, which is reported separately: 1,000 blocks of
  // 4,096 bytes make 4,096,000.
  const std::uint64_t bytes = result.blocksWritten * volume.blockSize();
  const bool complete = result.complete();
  if (context.options.json) {
    if (result.extracted) context.PrintLine(JsonObject().Add("written", args.out).Add("size", result.outputBytes).str());
    JsonObject totals;
    // The run has a single output, so exactly one of files and failed is 1. A run that is not
    // complete counts as failed even if it wrote blocks.
    totals.Add("files", std::uint64_t{complete ? 1u : 0u})
        .Add("bytes", bytes)
        .Add("failed", std::uint64_t{complete ? 0u : 1u});
    if (result.stopped) totals.AddTrue("stopped");
    context.PrintLine(totals.str());
  } else {
    if (result.extracted) context.PrintLine(EscapeInvalidUtf8(args.out) + "\t" + std::to_string(result.outputBytes));
    context.PrintLine("free blocks " + std::to_string(result.blocksWritten) + ", bytes " + std::to_string(bytes) +
                      ", unreadable " + std::to_string(result.blocksUnreadable) + (result.stopped ? ", stopped" : ""));
  }
  // Tested first so that an interrupted extraction exits with 130 rather than the plain failure
  // status.
  if (result.stopped) {
    context.exitStatus = kExitStopped;
  } else if (!complete) {
    context.exitStatus = kExitFailed;
  }
}

}  // namespace

void AddFreespaceCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("freespace", "free-space extraction");
  auto args = std::make_shared<FreeSpaceArguments>();
  command->add_option("VOLUME", args->volume, "DISK,PARTITION or an image path")->required();
  command->add_option("--out", args->out, "output file")->required();
  command->add_flag("--packed", args->packed, "free blocks one after another instead of at their places");
  command->add_flag("--force", args->force, "replace an existing output file");
  // The shared arguments are captured by value, which keeps them alive after this function returns
  // and until the action runs.
  command->callback([&context, args] { context.action = [&context, args] { RunFreeSpace(context, *args); }; });
}

}  // namespace ferrox::cli
