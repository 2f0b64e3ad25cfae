#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scans/lost_partition_scan.h"
#include "storage/progress_sink.h"
#include "storage/source_lists.h"

namespace ferrox {

// The lost-partition scan of a source of the lists (a disk or image of
// diskSources, a physical volume of physicalVolumes), in three steps so
// that the worker never touches the lists: the lists' thread prepares a
// job from the source, the worker runs it on a device of its own, and the
// lists' thread adds what it found to the source, found again by key. The
// job holds a lease on the device it reads, so the source is not closed
// under the scan.

enum class ScanSourceKind { kDisk, kPhysicalVolume };

struct ScanSourceKey {
  ScanSourceKind kind = ScanSourceKind::kDisk;
  std::string name;  // a disk's display name, a physical volume's deviceName
};

struct LostPartitionScanJob {
  ScanSourceKey key;
  std::string path;              // the device holding the source
  std::uint64_t firstSector = 0;  // where the source starts on it
  std::uint64_t sizeBytes = 0;
  PartitionScanRequest request;  // starts relative to firstSector
  // Held by the job and every copy of it until the last one goes.
  std::shared_ptr<const SourceLease> lease;
};

// Geometry assumed for a source that has none (an image file).
inline constexpr std::uint32_t kImageHeads = 255;
inline constexpr std::uint32_t kImageSectorsPerTrack = 63;

// Copies what the scan needs out of the lists. Heads are taken as one byte;
// 0 means the source's own, and for an image 255. `sectorsPerTrack` 0 means
// the source's own, and for an image 63. Nothing when no source has the
// key, or when cylinder mode has no geometry for a drive (that message is
// shown: "无法得到每道扇区数" for a disk, "无法每道扇区数 " for a physical
// volume).
std::optional<LostPartitionScanJob> PrepareLostPartitionScan(SourceLists& lists, const ScanSourceKey& key,
                                                             PartitionScanMode mode, std::uint32_t heads,
                                                             std::uint32_t sectorsPerTrack = 0);

// Worker side: opens the job's device read-only and scans the source on it.
// Nothing when the device cannot be opened.
std::optional<PartitionScanOutcome> RunLostPartitionScan(const LostPartitionScanJob& job, ProgressSink* sink);

// Lists' side: appends one record per find to the source of the job's
// key (none left: nothing is added) and returns how many were added. A
// find whose start a record of the list has by now is skipped. Each record
// is named by its volume name, or "Partition%d-scannormal" on a disk and
// "Partition%d-scan" on a physical volume with %d counting every find the
// source has had; a name the source already uses gets " (2)", " (3)"...
std::size_t AddLostPartitionFinds(SourceLists& lists, const LostPartitionScanJob& job,
                                  const std::vector<FoundExtPartition>& finds);

// The three steps in a row, for callers without a worker thread. Nothing
// when the scan did not start, else the number of records added.
std::optional<std::size_t> ScanLostPartitions(SourceLists& lists, const ScanSourceKey& key, PartitionScanMode mode,
                                              std::uint32_t heads, std::uint32_t sectorsPerTrack, ProgressSink* sink);

// The name a new record gets on its source: `wanted`, or with " (2)",
// " (3)"... after it when `taken` already holds it.
std::string UniqueSourceName(const std::string& wanted, const std::vector<std::string>& taken);

}  // namespace ferrox
