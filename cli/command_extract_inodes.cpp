/*
 * Copies inodes out of a named volume into a folder, chosen either as a range of inode numbers or
 * as one record within a sector. The parse callback settles which form was used, and the stored
 * action opens the volume, checks the sector form, opens the output folder and runs the exporter.
 * An interrupt reaches the exporter through a progress sink attached to the volume, and the report
 * turns totals, stop and output errors into the final result.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/volume_lookup.h"
#include "cli/export_report.h"
#include "cli/interrupt.h"
#include "cli/output_paths.h"
#include "extfs/export_writer.h"

namespace ferrox::cli {

namespace {

// Filled by the parser and read later by the action. The count has two meanings: a number of
// inodes with --first, a zero-based record index with --sector.
struct ExtractArguments {
  std::string volume;
  std::uint32_t first = 0;
  std::uint64_t sector = 0;
  std::uint32_t count = 0;
  std::string out;
};

// The sector form names one record of an inode table; a sector outside
// every table, or an index past the sector's records, names none, which
// the extraction itself would end without a word.
bool SectorHoldsInodeRecord(const ExtVolume& volume, std::uint64_t sector, std::uint32_t index) {
  // With 256-byte inodes a sector holds 512 / 256 = 2 records, so indexes 0 and 1 pass and 2 is
  // refused. An inode size of 0 gives 0 records and refuses every index.
  const std::uint32_t perSector = volume.inodeSize() != 0 ? 512 / volume.inodeSize() : 0;
  if (index >= perSector) {
    std::fprintf(stderr, "ferrox: a sector holds %u inode records; --count %u is past them\n", perSector, index);
    return false;
  }
  const std::uint32_t sectorsPerBlock = volume.blockSize() / 512;
  if (sectorsPerBlock == 0) return false;
  const std::uint64_t block = sector / sectorsPerBlock;
  // Rounded up so a partly used last block still counts: with 8 sectors per block, 1001 table
  // sectors make (1001 + 7) / 8 = 126 blocks.
  const std::uint64_t tableBlocks = (volume.fileSystem().inodeTableSectors + sectorsPerBlock - 1) / sectorsPerBlock;
  for (const auto& group : volume.fileSystem().groups) {
    if (block >= group.inodeTable && block < group.inodeTable + tableBlocks) return true;
  }
  std::fprintf(stderr, "ferrox: sector %llu lies in no inode table of the volume\n",
               static_cast<unsigned long long>(sector));
  return false;
}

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
    // The exclusion above only rules out giving both options; giving neither is caught here,
    // before an action is stored.
    if (first->count() == 0 && sector->count() == 0) throw CLI::RequiredError("--first or --sector");
    const bool bySector = sector->count() > 0;
    context.action = [&context, args, bySector] {
      auto volume = OpenNamedVolume(context, args->volume);
      NoteIncompleteTree(context, volume.get());
      if (!volume) {
        context.exitStatus = kExitFailed;
        return;
      }
      if (bySector && !SectorHoldsInodeRecord(*volume, args->sector, args->count)) {
        context.exitStatus = kExitFailed;
        return;
      }
      const auto folder = OpenOutputFolder(args->out);
      if (!folder) {
        context.exitStatus = kExitFailed;
        return;
      }
      ExportReport report(context);
      Exporter exporter(*volume, &report);
      ProgressSink sink;
      // The volume outlives the sink, which is declared after it, so the pointer is taken back
      // once the extraction ends.
      volume->SetProgress(&sink);
      bool done = false;
      {
        StopOnInterrupt stopOnInterrupt(sink);
        done = bySector ? exporter.ExtractInodeAtSector(args->sector, args->count, *folder)
                        : exporter.ExtractInodes(args->first, args->count, *folder);
      }
      volume->SetProgress(nullptr);
      exporter.NotifyReadFailures();
      const int full = exporter.OutputFullError();
      // A stop counts as the user's only when the output did not fill up; otherwise the output
      // error is passed on as the cause.
      report.Finish(exporter.totals(), done, full == 0 && sink.StopRequested(), 0, full);
    };
  });
}

}  // namespace ferrox::cli
