#pragma once

#include <cstdint>
#include <string>

#include "cli/cli_context.h"
#include "present/tree_list_model.h"
#include "storage/partition_record.h"
#include "scans/lost_partition_scan.h"

namespace ferrox::cli {

// One lost-partition scan to run: a source by its tree name (a disk's
// display name or path, an image path, a physical volume's name), the mode
// and the assumed geometry (0: the source's own; an image has 255 x 63).
struct FindPartitionsRequest {
  std::string source;
  PartitionScanMode mode = PartitionScanMode::kCylinder;
  std::uint32_t heads = 0;
  std::uint32_t sectorsPerTrack = 0;
};

// The record a scan-find node of the device tree shows, or null.
const PartitionRecord* ScanFindOfNode(const SourceLists& lists, const TreeListModel& tree, const TreeListItem* node);

// Reads SOURCE[:sector|:cylinder[:HEADS]] of the global option; false when
// it cannot be read.
bool ParseFindPartitionsOption(const std::string& text, FindPartitionsRequest& request);

// Runs the scan, adds its finds to the source and their nodes to the tree,
// and with `printRows` prints the new rows as `devices` does. Returns the
// exit status.
int FindPartitions(CliContext& context, const FindPartitionsRequest& request, bool printRows);

// The global --find-partitions options in order, after the sources are
// open; false (with the exit status set) when one fails.
bool RunFindPartitionsOptions(CliContext& context);

}  // namespace ferrox::cli
