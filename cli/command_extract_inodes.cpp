#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "cli/commands.h"
#include "cli/volume_lookup.h"
#include "cli/export_report.h"
#include "extfs/export_writer.h"

namespace ferrox::cli {

namespace {

struct ExtractArguments {
  std::string volume;
  std::uint32_t first = 0;
  std::uint64_t sector = 0;
  std::uint32_t count = 0;
  std::string out;
};

}  // namespace

void AddExtractInodesCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("extract-inodes", "inode or sector extraction");
  auto args = std::make_shared<ExtractArguments>();
  command->add_option("VOLUME", args->volume, "DISK,PARTITION, PVNAME,LVNAME or an image path")->required();
  auto* first = command->add_option("--first", args->first, "first inode number of the range");
  auto* sector = command->add_option("--sector", args->sector, "sector of the partition holding the inode");
  first->excludes(sector);
  command->add_option("--count", args->count,
                      "inodes in the range; with --sector the record's index within the sector (from 0)")
      ->required();
  command->add_option("--out", args->out, "output folder")->required();
  command->callback([&context, args, first, sector] {
    if (first->count() == 0 && sector->count() == 0) throw CLI::RequiredError("--first or --sector");
    const bool bySector = sector->count() > 0;
    context.action = [&context, args, bySector] {
      auto volume = OpenNamedVolume(context, args->volume);
      NoteIncompleteTree(context, volume.get());
      if (!volume) {
        context.exitStatus = kExitFailed;
        return;
      }
      ::mkdir(args->out.c_str(), 0755);
      const auto folder = ExportFolder::Open(args->out);
      if (!folder) {
        std::fprintf(stderr, "ferrox: cannot open the output folder %s\n", args->out.c_str());
        context.exitStatus = kExitFailed;
        return;
      }
      ExportReport report(context);
      Exporter exporter(*volume, &report);
      const bool done = bySector ? exporter.ExtractInodeAtSector(args->sector, args->count, *folder)
                                 : exporter.ExtractInodes(args->first, args->count, *folder);
      exporter.NotifyReadFailures();
      report.Finish(exporter.totals(), done);
    };
  });
}

}  // namespace ferrox::cli
