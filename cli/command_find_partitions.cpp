/*
 * Scans a disk or physical volume for lost partitions and adds the finds to the source lists and
 * the device tree. The same scan serves two callers: the subcommand, which prints the new rows,
 * and the global option, which runs it quietly before another command. Both fill a request, and
 * the scan resolves its source name to a key, prepares and runs a job, records the finds in the
 * lists and then lists them under the source's node. A lookup from tree node back to partition
 * record supplies sizes and start sectors for output.
 */
#include <optional>
#include <cstdio>

#include "cli/commands.h"
#include "cli/device_rows.h"
#include "cli/find_partitions.h"
#include "cli/interrupt.h"
#include "cli/json_writer.h"
#include "cli/progress_bar.h"
#include "present/device_tree.h"
#include "present/scanned_partition_nodes.h"
#include "scans/lost_partition_source.h"
#include "storage/text_format.h"
#include "volumes/source_lookup.h"

namespace ferrox::cli {
namespace {

// The record can be null when no list entry matches the node; a JSON row then keeps its texts but
// has no size or start sector.
void PrintRow(const CliContext& context, const TreeListModel& tree, const TreeListItem* node) {
  const PartitionRecord* record = ScanFindOfNode(context.lists, tree, node);
  std::vector<std::string> columns;
  for (int column = 0; column < 5; ++column) columns.push_back(tree.GetItemText(node, column));
  if (context.options.json) {
    JsonObject object;
    object.Add("depth", tree.Depth(node)).Add("columns", columns).Add("kind", "scanned");
    if (record) {
      object.Add("size_bytes", static_cast<std::uint64_t>(record->sectorCount * 512)).Add("start_sector", record->startSector);
      if (record->scanTruncated) object.AddTrue("truncated");
    }
    context.PrintLine(object.str());
    return;
  }
  std::string line(static_cast<std::size_t>(tree.Depth(node)) * 2, ' ');
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) line += '\t';
    line += EscapeInvalidUtf8(columns[i]);
  }
  context.PrintLine(line);
}

}  // namespace

// Goes from a scan-find node back to its record by text: the parent's text picks the disk or
// physical volume, the node's own text picks the record. The first match wins. The result points
// into the lists' vector, so it must not be kept across a change to that vector.
const PartitionRecord* ScanFindOfNode(const SourceLists& lists, const TreeListModel& tree, const TreeListItem* node) {
  if (tree.GetDeviceKind(node) != DeviceNodeKind::kScanFind) return nullptr;
  const std::string parent = tree.GetItemText(tree.GetParentItem(node));
  const std::string& text = tree.GetItemText(node);
  const std::vector<PartitionRecord>* records = nullptr;
  if (const DiskSource* disk = FindSourceByDisplayName(lists, parent)) {
    records = &disk->partitions;
  } else if (const LvmPhysicalVolume* volume = FindPhysicalVolumeByDeviceName(lists, parent)) {
    records = &volume->scannedPartitions;
  }
  if (!records) return nullptr;
  for (const auto& record : *records) {
    // A partition of the same name that did not come from a scan is passed over. The node may show
    // a drive letter instead of the name, so either text matches.
    if (record.foundByScan && (record.name == text || (!record.driveLetter.empty() && record.driveLetter == text))) {
      return &record;
    }
  }
  return nullptr;
}

bool ParseFindPartitionsOption(const std::string& text, FindPartitionsRequest& request) {
  // Starts from the defaults, so nothing from an earlier parse survives and a form without a mode
  // or head count keeps the default values.
  request = FindPartitionsRequest{};
  request.source = text;
  // SOURCE may hold colons itself (a physical volume "IMAGE:PartitionN"),
  // so the mode is read from the end.
  auto endsWith = [&text](const std::string& tail) {
    // The text must be longer than the suffix, so a source cut from it is never empty. A bare
    // ":sector" does not match and ends up as a source name.
    return text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (endsWith(":sector")) {
    request.mode = PartitionScanMode::kSector;
    request.source = text.substr(0, text.size() - 7);
    return true;
  }
  if (endsWith(":cylinder")) {
    request.source = text.substr(0, text.size() - 9);
    return true;
  }
  const auto last = text.rfind(':');
  // The form with a head count: "disk.img:cylinder:16" splits at the last colon into
  // "disk.img:cylinder" and "16", giving 16 heads and the source "disk.img". A number after any
  // other text is not taken as heads.
  if (last != std::string::npos && last + 1 < text.size()) {
    const std::string heads = text.substr(last + 1);
    const std::string before = text.substr(0, last);
    if (heads.find_first_not_of("0123456789") == std::string::npos && before.size() > 9 &&
        before.compare(before.size() - 9, 9, ":cylinder") == 0) {
      // Nine digits are at most 999,999,999, which fits 32 bits, so the conversion neither throws
      // nor loses digits.
      if (heads.size() > 9) return false;
      request.heads = static_cast<std::uint32_t>(std::stoul(heads));
      request.source = before.substr(0, before.size() - 9);
      return true;
    }
  }
  // Text without a known ending is the source as a whole, colons included; only an empty text is
  // refused.
  return !request.source.empty();
}

// Returns an exit status instead of setting it, so each caller decides what to do with it. Without
// printRows the finds still enter the lists and the tree.
int FindPartitions(CliContext& context, const FindPartitionsRequest& request, bool printRows) {
  // A source is named by its node's text; a drive also by its path.
  ScanSourceKey key;
  if (const DiskSource* disk = FindSourceByDisplayName(context.lists, request.source)) {
    key = {ScanSourceKind::kDisk, disk->displayName()};
  } else if (const LvmPhysicalVolume* volume = FindPhysicalVolumeByDeviceName(context.lists, request.source)) {
    key = {ScanSourceKind::kPhysicalVolume, volume->deviceName};
  } else {
    // Reached only when neither node text matched. A path match is stored under the display name,
    // because the node lookup below goes by that name.
    for (const auto& source : context.lists.diskSources) {
      if (source.path == request.source) key = {ScanSourceKind::kDisk, source.displayName()};
    }
  }
  if (key.name.empty()) {
    std::fprintf(stderr, "ferrox: no disk or physical volume named %s\n", EscapeInvalidUtf8(request.source).c_str());
    return kExitFailed;
  }
  const bool physicalVolume = key.kind == ScanSourceKind::kPhysicalVolume;
  // May be null, in which case no rows are printed, though the finds are still added to the lists.
  TreeListItem* node = FindScanSourceNode(context.deviceModel, key.name, physicalVolume);

  const auto job = PrepareLostPartitionScan(context.lists, key, request.mode, request.heads, request.sectorsPerTrack);
  if (!job) return kExitFailed;
  TerminalProgressBar bar(context.options.quiet);
  ProgressSink sink(&bar);
  // Ctrl-C stops the scan after the current request; what was found until
  // then is still listed.
  std::optional<PartitionScanOutcome> outcome;
  {
    StopOnInterrupt stopOnInterrupt(sink);
    outcome = RunLostPartitionScan(*job, &sink);
  }
  EndProgressLine();
  // No outcome means the source could not be opened, which differs from a scan that ran and found
  // nothing.
  if (!outcome) {
    std::fprintf(stderr, "ferrox: cannot open %s\n", EscapeInvalidUtf8(job->path).c_str());
    return kExitFailed;
  }
  AddLostPartitionFinds(context.lists, *job, outcome->finds);

  // Counted before the finds are listed, so printing can begin at the first new child: with 3
  // children already there, rows start at index 3.
  const std::size_t before = node ? context.deviceModel.Children(node).size() : 0;
  ListScannedPartitions(context.lists, context.deviceModel, node, physicalVolume, key.name);
  if (printRows) context.PrintHeader(DeviceHeader(context.deviceModel));
  if (printRows && node) {
    const auto& children = context.deviceModel.Children(node);
    for (std::size_t i = before; i < children.size(); ++i) PrintRow(context, context.deviceModel, children[i]);
  }
  const std::uint64_t unreadable = outcome->unreadableSectors;
  // The JSON summary is written even when the count is 0, so the output ends with it. Otherwise a
  // nonzero count goes to stderr, also when JSON is on but the scan runs as an option.
  if (printRows && context.options.json) {
    context.PrintLine(SummaryLine(JsonObject().Add("unreadable", unreadable)));
  } else if (unreadable != 0) {
    std::fprintf(stderr, "ferrox: %s could not be read; a file system starting there is not found\n",
                 (std::to_string(unreadable) + (unreadable == 1 ? " sector" : " sectors")).c_str());
  }
  // Checked before the unreadable count, so an interrupted scan reports the stop even if sectors
  // also failed.
  if (outcome->stopped) return kExitStopped;
  // As an option before another command, the count is said and that
  // command goes on.
  return printRows && unreadable != 0 ? kExitFailed : kExitDone;
}

// Runs the scans in the order given. The first bad text, failure or stop sets the exit status and
// returns false, leaving the remaining options unrun.
bool RunFindPartitionsOptions(CliContext& context) {
  for (const auto& text : context.options.findPartitions) {
    FindPartitionsRequest request;
    if (!ParseFindPartitionsOption(text, request)) {
      std::fprintf(stderr, "ferrox: bad --find-partitions %s\n", EscapeInvalidUtf8(text).c_str());
      context.exitStatus = kExitUsage;
      return false;
    }
    const int status = FindPartitions(context, request, false);
    if (status != kExitDone) {
      context.exitStatus = status;
      return false;
    }
  }
  return true;
}

void AddFindPartitionsCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("find-partitions", "lost-partition scan; prints the rows it adds to the tree");
  auto request = std::make_shared<FindPartitionsRequest>();
  auto mode = std::make_shared<std::string>("cylinder");
  command->add_option("SOURCE", request->source, "disk, image or physical volume, by its tree name")->required();
  command->add_option("--mode", *mode, "cylinder or sector")->check(CLI::IsMember({"cylinder", "sector"}));
  command->add_option("--heads", request->heads, "heads per cylinder (cylinder mode)");
  command->add_option("--sectors-per-track", request->sectorsPerTrack,
                      "sectors per track (cylinder mode; an image has 63 unless given)");
  command->callback([&context, request, mode] {
    context.action = [&context, request, mode] {
      // The parser admits only the two mode names, so anything but "sector" is "cylinder" here.
      request->mode = *mode == "sector" ? PartitionScanMode::kSector : PartitionScanMode::kCylinder;
      context.exitStatus = FindPartitions(context, *request, true);
    };
  });
}

}  // namespace ferrox::cli
