#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/volume_lookup.h"
#include "cli/json_writer.h"
#include "extfs/ext_volume.h"
#include "extfs/free_space.h"

namespace ferrox::cli {

namespace {

struct FreeSpaceArguments {
  std::string volume;
  std::string out;
  bool packed = false;
};

}  // namespace

void AddFreespaceCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("freespace", "free-space extraction");
  auto args = std::make_shared<FreeSpaceArguments>();
  command->add_option("VOLUME", args->volume, "DISK,PARTITION or an image path")->required();
  command->add_option("--out", args->out, "output file")->required();
  command->add_flag("--packed", args->packed, "free blocks one after another instead of at their places");
  command->callback([&context, args] {
    context.action = [&context, args] {
      const auto named = FindNamedVolume(context.lists, args->volume);
      if (named.logicalVolume) {
        std::fprintf(stderr, "ferrox: free-space extraction of a logical volume is not available\n");
        context.exitStatus = kExitFailed;
        return;
      }
      FreeSpaceResult result;
      ExtVolume volume;
      if (named.partition) {
        result = ExtractFreeSpace(volume, *named.partition, args->out, context.lists.LoadedPaths(),
                                  args->packed ? FreeSpaceLayout::kPacked : FreeSpaceLayout::kInPlace);
      } else {
        std::fprintf(stderr, "ferrox: no EXT volume named %s\n", args->volume.c_str());
      }
      ReportFreeSpaceResult(result);
      const std::uint64_t bytes = result.blocksWritten * volume.blockSize;
      const bool complete = result.complete();
      if (context.options.json) {
        if (result.extracted)
          context.PrintLine(JsonObject().Add("written", args->out).Add("size", result.outputBytes).str());
        context.PrintLine(JsonObject()
                              .Add("files", std::uint64_t{complete ? 1u : 0u})
                              .Add("bytes", bytes)
                              .Add("failed", std::uint64_t{complete ? 0u : 1u})
                              .str());
      } else {
        if (result.extracted) context.PrintLine(args->out + "\t" + std::to_string(result.outputBytes));
        context.PrintLine("free blocks " + std::to_string(result.blocksWritten) + ", bytes " + std::to_string(bytes) +
                          ", unreadable " + std::to_string(result.blocksUnreadable));
      }
      if (!complete) context.exitStatus = kExitFailed;
    };
  });
}

}  // namespace ferrox::cli
