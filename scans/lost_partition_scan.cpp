#include "scans/lost_partition_scan.h"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_set>

#include "scans/superblock_candidate.h"
#include "volumes/fs_probes.h"
#include "volumes/probe_reads.h"
#include "volumes/scan_probes.h"

namespace ferrox {
namespace {

constexpr std::uint64_t kSector = 512;
constexpr std::uint64_t kSectorsPerMiB = 2048;
constexpr std::uint64_t kProgressRange = 10000;

// Reads `length` bytes at `offset` into `buffer`. A read that stops short
// inside the device met an unreadable sector, or a cached folio around one
// (a buffered read fails 16 KiB for one bad 4 KiB block): the logical
// block where it stopped is read again past the cache, and what still
// fails of it stays zero while the read goes on after it, so one bad
// sector does not blank the rest of a large request nor its neighbours.
// Each sector passed over is counted in `unreadableSectors`.
void ReadSkippingBadSectors(Device& device, std::uint64_t offset, std::uint8_t* buffer, std::size_t length,
                            PartitionScanOutcome& outcome) {
  const std::uint64_t logical = device.LogicalBlockSize();
  const std::uint64_t unit = logical != 0 && logical % kSector == 0 ? logical : kSector;
  std::size_t done = 0;
  while (done < length) {
    const std::size_t got = device.ReadAt(offset + done, buffer + done, length - done);
    outcome.bytesRead += got;
    done += got;
    if (done >= length) break;
    const std::uint64_t at = offset + done;
    const auto block = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, (at / unit + 1) * unit - at));
    const std::size_t direct = device.ReadDirect(at, buffer + done, block);
    outcome.bytesRead += direct;
    if (direct < block) outcome.unreadableSectors += (block - direct + kSector - 1) / kSector;
    done += direct < block ? block : direct;
  }
}

// Confirms candidates and keeps the finds; shared by both modes.
class FindCollector {
 public:
  FindCollector(Device& device, std::uint64_t totalSectors, const std::vector<std::uint64_t>& knownStarts)
      : device_(device), totalSectors_(totalSectors), taken_(knownStarts.begin(), knownStarts.end()) {}

  // The 1,024 bytes at `bytes` were read at `sector` and carry the magic.
  void Test(const std::uint8_t* bytes, std::uint64_t sector) {
    const std::span<const std::uint8_t> superblock(bytes, kSuperblockBytes);
    const auto candidate = ReadSuperblockCandidate(superblock, sector);
    if (!candidate || taken_.count(candidate->startSector) != 0) return;
    if (IsCopyInsideFind(*candidate)) return;

    const std::uint64_t start = candidate->startSector;
    std::uint64_t primaryOffset = 0;
    if (!SectorByteOffset(start + 2, 0, primaryOffset)) return;
    const std::vector<std::uint8_t> primary = ReadFixed(device_, primaryOffset, kSuperblockBytes);
    const bool primaryValid = IsValidSuperblock(primary);

    FoundExtPartition find;
    find.superblockSector = sector;
    std::optional<SuperblockCandidate> opening = candidate;
    std::span<const std::uint8_t> openingBytes = superblock;
    if (candidate->groupNumber == 0) {
      // A primary copy: its group 0 descriptor and root directory must be
      // where it says (this drops copies kept in journals and old blocks).
      if (!ConfirmExtRoot(device_, superblock, start, LimitsOfSuperblock(superblock))) return;
    } else if (primaryValid) {
      // A backup whose primary is intact is found through the primary; a
      // primary of another file system at that start makes it a leftover.
      opening = ReadSuperblockCandidate(primary, start + 2);
      if (!opening || opening->uuid != candidate->uuid || opening->startSector != start) return;
      openingBytes = primary;
    } else {
      // The primary is damaged: the find opens from this backup.
      find.usePrimarySuperblock = 0;
    }

    find.startSector = start;
    find.sectorCount = opening->sectorCount;
    if (start >= totalSectors_) return;
    if (find.sectorCount > totalSectors_ - start) {
      find.sectorCount = totalSectors_ - start;
      find.truncated = true;
    }
    find.fsName = ExtVariantName(openingBytes);
    find.volumeName = opening->volumeName;
    find.uuid = opening->uuid;
    taken_.insert(start);
    finds_.push_back(std::move(find));
  }

  std::vector<FoundExtPartition> TakeFinds() {
    std::stable_sort(finds_.begin(), finds_.end(),
                     [](const auto& a, const auto& b) { return a.startSector < b.startSector; });
    return std::move(finds_);
  }

 private:
  // A superblock inside a file system already found, with that file
  // system's identity, is a copy of its superblock (a journal block, a
  // backup read as a primary), not a file system of its own.
  bool IsCopyInsideFind(const SuperblockCandidate& candidate) const {
    for (const auto& find : finds_) {
      if (find.uuid != candidate.uuid) continue;
      if (candidate.startSector > find.startSector && candidate.startSector - find.startSector < find.sectorCount) {
        return true;
      }
    }
    return false;
  }

  Device& device_;
  std::uint64_t totalSectors_;
  std::unordered_set<std::uint64_t> taken_;
  std::vector<FoundExtPartition> finds_;
};

// Tests every position of `sectors` sectors at `buffer` whose 1,024 bytes
// are all in the buffer (`buffer` holds sectors + 1 of them).
void TestPositions(FindCollector& collector, const std::uint8_t* buffer, std::uint64_t firstSector,
                   std::uint64_t sectors) {
  for (std::uint64_t k = 0; k < sectors; ++k) {
    const std::uint8_t* at = buffer + k * kSector;
    if (HasExtMagic(at)) collector.Test(at, firstSector + k);
  }
}

void ScanSectors(Device& device, std::uint64_t total, const PartitionScanRequest& request, ProgressSink* sink,
                 FindCollector& collector, PartitionScanOutcome& outcome) {
  const std::uint64_t chunkSectors = std::max<std::uint64_t>(request.chunkBytes / kSector, 1);
  // One sector in front of the chunk carries the previous chunk's last
  // sector, whose 1,024-byte span ends in this chunk.
  std::vector<std::uint8_t> buffer((chunkSectors + 1) * kSector);
  std::uint8_t* const chunk = buffer.data() + kSector;
  if (sink) sink->Begin(kProgressRange, 1);
  bool carried = false;
  for (std::uint64_t first = 0; first < total; first += chunkSectors) {
    const std::uint64_t count = std::min(chunkSectors, total - first);
    ReadSkippingBadSectors(device, first * kSector, chunk, static_cast<std::size_t>(count * kSector), outcome);
    if (carried && HasExtMagic(buffer.data())) collector.Test(buffer.data(), first - 1);
    TestPositions(collector, chunk, first, count - 1);
    std::copy_n(chunk + (count - 1) * kSector, kSector, buffer.data());
    carried = true;
    if (sink) {
      sink->SetPosition(static_cast<std::uint64_t>(static_cast<unsigned __int128>(first + count) * kProgressRange /
                                                   total));
      if (sink->StopRequested()) {
        outcome.stopped = true;
        return;
      }
    }
  }
  // The device's last sector: what lies past the end reads as zeros.
  if (carried && HasExtMagic(buffer.data())) {
    std::fill(chunk, chunk + kSector, 0);
    collector.Test(buffer.data(), total - 1);
  }
}

void ScanCylinders(Device& device, std::uint64_t total, const PartitionScanRequest& request, ProgressSink* sink,
                   FindCollector& collector, PartitionScanOutcome& outcome) {
  const std::uint64_t heads = request.heads;
  const std::uint64_t perTrack = request.sectorsPerTrack;
  const std::uint64_t perCylinder = heads * perTrack;
  const std::uint64_t cylinders = (total + perCylinder - 1) / perCylinder;
  const std::uint64_t span = 2 * perTrack;  // the first two tracks
  std::vector<std::uint8_t> buffer((span + 1) * kSector);
  std::vector<std::uint8_t> probe(kSuperblockBytes);
  if (sink) sink->Begin(cylinders, 1);
  std::uint64_t nextBoundary = 0;  // next 1 MiB boundary, in MiB
  for (std::uint64_t cylinder = 0; cylinder < cylinders; ++cylinder) {
    const std::uint64_t base = cylinder * perCylinder;
    const std::uint64_t readable = std::min(span + 1, total - base);
    std::fill(buffer.begin(), buffer.end(), 0);
    ReadSkippingBadSectors(device, base * kSector, buffer.data(), static_cast<std::size_t>(readable * kSector),
                           outcome);
    TestPositions(collector, buffer.data(), base, std::min(span, total - base));

    // Partitions put on 1 MiB boundaries seldom start in a cylinder's first
    // two tracks: look at each boundary's primary-superblock position too.
    const std::uint64_t end = std::min(base + perCylinder, total);
    for (; nextBoundary * kSectorsPerMiB < end; ++nextBoundary) {
      const std::uint64_t position = nextBoundary * kSectorsPerMiB + 2;
      if (position < base + span || position >= total) continue;
      std::fill(probe.begin(), probe.end(), 0);
      ReadSkippingBadSectors(device, position * kSector, probe.data(), probe.size(), outcome);
      if (HasExtMagic(probe.data())) collector.Test(probe.data(), position);
    }
    if (sink) {
      sink->Step();
      if (sink->StopRequested()) {
        outcome.stopped = true;
        return;
      }
    }
  }
}

}  // namespace

PartitionScanOutcome ScanForExtPartitions(Device& device, const PartitionScanRequest& request, ProgressSink* sink) {
  PartitionScanOutcome outcome;
  const std::uint64_t total = device.Size() / kSector;
  const bool cylinder = request.mode == PartitionScanMode::kCylinder;
  if (cylinder && (request.heads == 0 || request.sectorsPerTrack == 0)) return outcome;
  outcome.ran = true;
  if (total == 0) return outcome;
  FindCollector collector(device, total, request.knownStarts);
  if (cylinder) {
    ScanCylinders(device, total, request, sink, collector, outcome);
  } else if (request.mode == PartitionScanMode::kSector) {
    ScanSectors(device, total, request, sink, collector, outcome);
  }
  outcome.finds = collector.TakeFinds();
  return outcome;
}

}  // namespace ferrox
