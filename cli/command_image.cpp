/*
 * Copies a disk, partition or volume to an image file or onto another disk, keeping a rescue map.
 * The run turns node names into the parent and item texts of an imaging request, then hands it
 * over together with a row printer, a progress sink and a confirmation callback. During the copy
 * the row printer lists bad sectors on the output and draws progress on stderr. Afterwards the way
 * the run ended decides whether totals are printed and which exit status is set.
 */
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/json_writer.h"
#include "cli/node_lookup.h"
#include "present/tree_item_data.h"
#include "tools/imaging_run.h"

namespace ferrox::cli {
namespace {

// The sector numbers stay text and go into the request unparsed. An empty count means --count was
// not given.
struct ImageArguments {
  std::string source;
  std::string toFile;
  std::string toDisk;
  bool yes = false;
  std::string start = "0";
  std::string count;
  std::string targetStart = "0";
  std::string mapfile;
  bool resume = false;
  bool fastFirst = false;
};

// Prints the bad-sector rows as they come and, on a terminal, a line with
// how far the copy is, its rate and the bad sectors so far.
class ImageRows final : public ImageListener {
 public:
  explicit ImageRows(CliContext& context)
      : context_(context),
        bar_(!context.options.quiet && ::isatty(STDERR_FILENO) == 1),
        began_(std::chrono::steady_clock::now()) {}
  // Ends the progress line, which has no newline of its own, so that later messages start on a
  // fresh line. Does nothing when no progress was drawn or when called again.
  void Finish() {
    if (drawn_) std::fputc('\n', stderr);
    drawn_ = false;
  }

  void Started(std::uint64_t windowSectors) override {
    windowSectors_ = windowSectors;
    // Restarts the clock set in the constructor, so time spent before the copy starts does not
    // lower the rate.
    began_ = std::chrono::steady_clock::now();
  }

  void BadSectors(const std::vector<std::uint64_t>& sectors) override {
    for (const std::uint64_t sector : sectors) {
      // Numbering runs on across calls: batches of 3 and 2 sectors are numbered 1 to 5. The
      // progress line shows the same counter.
      ++listed_;
      if (context_.options.json) {
        context_.PrintLine(JsonObject().Add("bad_sector", sector).str());
      } else {
        context_.PrintLine("第" + std::to_string(listed_) + "个坏扇区\t" + std::to_string(sector));
      }
    }
    // Each batch is pushed out at once, so a reader behind a pipe sees bad sectors while the copy
    // is still running.
    std::fflush(context_.out);
  }

  void SectorsHandled(std::uint64_t sectors, std::uint64_t bytesRead) override {
    // Also guards the percentage below, which divides by the window size.
    if (!bar_ || windowSectors_ == 0) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
    // 104,857,600 bytes in 2 seconds give 50.0 MiB/s. The test for zero covers a call within the
    // same clock tick as the start.
    const double rate = seconds > 0 ? static_cast<double>(bytesRead) / seconds / (1024.0 * 1024.0) : 0.0;
    // The carriage return redraws the line in place, and the trailing spaces cover leftovers of a
    // slightly longer one. The percentage is cut, not rounded: 999 of 1,000 sectors show 99%.
    std::fprintf(stderr, "\r%3d%%  %llu/%llu sectors  %.1f MiB/s  bad %llu   ",
                 static_cast<int>(sectors * 100 / windowSectors_), static_cast<unsigned long long>(sectors),
                 static_cast<unsigned long long>(windowSectors_), rate, static_cast<unsigned long long>(listed_));
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  CliContext& context_;
  std::uint64_t windowSectors_ = 0;
  bool bar_;
  std::chrono::steady_clock::time_point began_;
  std::uint64_t listed_ = 0;
  bool drawn_ = false;
};

// Splits a node name into the parent and item texts the imaging dialog
// works with; false when the tree has no such node.
bool NodeTexts(const CliContext& context, const std::string& name, std::string& parent, std::string& item,
               DeviceNodeKind& kind, DeviceNodeKind* parentKind = nullptr) {
  const TreeListModel& tree = context.deviceModel;
  const TreeListItem* node = FindDeviceNode(tree, name);
  if (!node) return false;
  item = tree.GetItemText(node);
  const TreeListItem* up = tree.GetParentItem(node);
  // A node at the top of the tree has no parent, and its parent text is then empty.
  parent = up ? tree.GetItemText(up) : std::string();
  kind = tree.GetDeviceKind(node);
  if (parentKind) *parentKind = tree.GetDeviceKind(up);
  return true;
}

void RunImage(CliContext& context, const ImageArguments& args) {
  // Equal emptiness means both targets or neither were given, and either case is a usage error.
  if (args.toFile.empty() == args.toDisk.empty()) {
    std::fprintf(stderr, "ferrox: image needs exactly one of --to-file and --to-disk\n");
    context.exitStatus = kExitUsage;
    return;
  }
  ImagingRequest request;
  DeviceNodeKind kind = DeviceNodeKind::kNone;
  DeviceNodeKind parentKind = DeviceNodeKind::kNone;
  // A volume group is a node of the tree but cannot be imaged itself, so it is refused just like a
  // name that matches nothing.
  if (!NodeTexts(context, args.source, request.sourceParent, request.sourceItem, kind, &parentKind) ||
      kind == DeviceNodeKind::kLvmGroup || kind == DeviceNodeKind::kNone) {
    std::fprintf(stderr, "ferrox: no disk, partition or volume named %s\n", args.source.c_str());
    context.exitStatus = kExitFailed;
    return;
  }
  // Inside LVM: a physical volume, a logical volume, or a find of the
  // lost-partition scan on a physical volume.
  request.lvmSource = kind == DeviceNodeKind::kPhysicalVolume || kind == DeviceNodeKind::kLogicalVolume ||
                      (kind == DeviceNodeKind::kScanFind && parentKind == DeviceNodeKind::kPhysicalVolume);
  request.toDisk = !args.toDisk.empty();
  if (request.toDisk) {
    DeviceNodeKind targetKind = DeviceNodeKind::kNone;
    // Only these four kinds may be written to; physical and logical volumes are refused as
    // targets, although both are accepted as sources.
    if (!NodeTexts(context, args.toDisk, request.targetParent, request.targetItem, targetKind) ||
        !(targetKind == DeviceNodeKind::kSource || targetKind == DeviceNodeKind::kPartition ||
          targetKind == DeviceNodeKind::kRegion || targetKind == DeviceNodeKind::kScanFind)) {
      std::fprintf(stderr, "ferrox: no disk or partition named %s to write to\n", args.toDisk.c_str());
      context.exitStatus = kExitFailed;
      return;
    }
  }
  // Empty when the target is a disk, since exactly one of the two targets is set.
  request.filePath = args.toFile;
  request.fields.sourceStart = args.start;
  request.fields.sectorCount = args.count;
  request.fields.targetStart = args.targetStart;
  request.mapPath = args.mapfile;
  request.resume = args.resume;
  request.copy.fastFirst = args.fastFirst;

  ProgressSink sink;
  ImageRows rows(context);
  // Without --yes this prints what would be written and answers no, which makes the command a dry
  // run for a disk target.
  const auto confirm = [&] {
    if (args.yes) return true;
    std::printf("would write %s to %s from sector %s; add --yes to write\n", args.source.c_str(),
                args.toDisk.c_str(), args.targetStart.c_str());
    return false;
  };
  ImagingOutcome outcome;
  {
    // Interrupts are tied to the sink only while the copy runs. The sink is declared outside this
    // scope and so outlives the handler.
    StopOnInterrupt stopOnInterrupt(sink);
    outcome = RunImaging(context.lists, request, rows, sink, confirm);
  }
  // Comes before the totals so they do not land on the end of the progress line.
  rows.Finish();

  // These are the ends at which copying had begun, so there are counts worth printing. With any
  // other end the totals are left out.
  const bool started = outcome.end == ImagingEnd::kComplete || outcome.end == ImagingEnd::kStopped ||
                       outcome.end == ImagingEnd::kWriteFailed;
  if (started) {
    if (context.options.json) {
      context.PrintLine(JsonObject().Add("copied_sectors", outcome.copy.sectorsHandled).str());
    } else {
      // One call prints three lines, as the line breaks are part of the text.
      context.PrintLine("copied sectors\t" + std::to_string(outcome.copy.sectorsHandled) + "\nbad sectors\t" +
                        std::to_string(outcome.copy.badSectors) + "\nmap\t" + outcome.mapPath);
    }
  }
  switch (outcome.end) {
    case ImagingEnd::kComplete:
      // A copy that reached the end but met bad sectors still exits with 1, so a script can tell
      // it from a full copy.
      context.exitStatus = outcome.copy.badSectors == 0 ? kExitDone : kExitFailed;
      break;
    case ImagingEnd::kStopped:
      std::fprintf(stderr, "ferrox: stopped after %llu sectors; the map %s tells what is left\n",
                   static_cast<unsigned long long>(outcome.copy.sectorsHandled), outcome.mapPath.c_str());
      context.exitStatus = kExitStopped;
      break;
    // Takes in a failed write as well as the ends where no copy began. No message is printed at
    // this point.
    default:
      context.exitStatus = kExitFailed;
      break;
  }
}

}  // namespace

void AddImageCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("image", "disk imaging with a rescue map");
  // Shared with the stored action, which runs after this function has returned. The option
  // bindings write straight into the same object.
  auto args = std::make_shared<ImageArguments>();
  command->add_option("SOURCE", args->source, "DISK, DISK,PARTITION, LVM,PV or PV,LV")->required();
  command->add_option("--to-file", args->toFile, "image file to write");
  command->add_option("--to-disk", args->toDisk, "disk or partition to write (needs --yes)");
  command->add_flag("--yes", args->yes, "write to the disk target");
  command->add_option("--start", args->start, "first source sector");
  command->add_option("--count", args->count, "sectors to copy");
  command->add_option("--target-start", args->targetStart, "first target sector");
  command->add_option("--mapfile", args->mapfile, "rescue map (FILE.map by default; required with --to-disk)");
  command->add_flag("--resume", args->resume, "continue from a matching map");
  command->add_flag("--fast-first", args->fastFirst, "skip the rest of a failing chunk on a first pass");
  command->callback([&context, args] { context.action = [&context, args] { RunImage(context, *args); }; });
}

}  // namespace ferrox::cli
