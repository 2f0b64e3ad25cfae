/*
 * Turns a disk or physical volume of the source lists into a self-contained scan job, runs the EXT
 * search on it and puts the finds back as partition records. Preparing copies the path, extent,
 * geometry and known starts out of the lists; the run works from that job alone; adding looks the
 * source up again by key, so the lists may have changed in between. The scan counts sectors from
 * the start of the source, while records hold sectors of the whole device: job.firstSector is
 * subtracted on the way in and added on the way out.
 */
#include "scans/lost_partition_source.h"

#include <algorithm>

#include "storage/notifier.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {
namespace {

constexpr std::uint8_t kLinuxType = 0x83;

// The part of a device that holds a physical volume inside a partition.
class SourceWindow final : public Device {
 public:
  // The length is cut to what the parent has after `start`: on a parent of 1,000 bytes, start 600
  // and length 500 give 400. The parent is held by reference and must outlive the window.
  SourceWindow(Device& parent, std::uint64_t start, std::uint64_t length)
      : parent_(parent), start_(start), length_(std::min(length, Room(parent, start))) {}

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    return Read(offset, buffer, length, ReadPath::kCached);
  }
  std::size_t ReadDirect(std::uint64_t offset, void* buffer, std::size_t length) override {
    return Read(offset, buffer, length, ReadPath::kDirect);
  }
  std::uint32_t LogicalBlockSize() const override { return parent_.LogicalBlockSize(); }
  std::size_t WriteAt(std::uint64_t, const void*, std::size_t) override { return 0; }
  std::uint64_t Size() const override { return length_; }

 private:
  // `offset` counts from the window's start. Bytes past its end are zeroed but not counted: in a
  // window of 1,000 bytes, a read of 200 at 900 asks the parent for 100, zeroes the other 100 and
  // returns what the parent read.
  std::size_t Read(std::uint64_t offset, void* buffer, std::size_t length, ReadPath path) {
    // Tested first because `length_ - offset` is unsigned and would wrap for an offset past the
    // end.
    if (offset >= length_) {
      std::fill_n(static_cast<std::uint8_t*>(buffer), length, 0);
      return 0;
    }
    const std::size_t inside = static_cast<std::size_t>(std::min<std::uint64_t>(length, length_ - offset));
    const std::size_t got = path == ReadPath::kDirect ? parent_.ReadDirect(start_ + offset, buffer, inside)
                                                      : parent_.ReadAt(start_ + offset, buffer, inside);
    std::fill(static_cast<std::uint8_t*>(buffer) + inside, static_cast<std::uint8_t*>(buffer) + length, 0);
    return got;
  }
  // A start at or past the parent's end gives 0 instead of a wrapped difference; the window is
  // then empty and the scan has no sectors to test.
  static std::uint64_t Room(const Device& parent, std::uint64_t start) {
    return start < parent.Size() ? parent.Size() - start : 0;
  }
  Device& parent_;
  std::uint64_t start_;
  std::uint64_t length_;
};

DiskSource* FindDisk(SourceLists& lists, const std::string& name) {
  for (auto& source : lists.diskSources) {
    if (source.displayName() == name) return &source;
  }
  return nullptr;
}

LvmPhysicalVolume* FindVolume(SourceLists& lists, const std::string& name) {
  for (auto& volume : lists.physicalVolumes) {
    if (volume.deviceName == name) return &volume;
  }
  return nullptr;
}

// The list that finds are appended to and compared with. The pointer leads into `lists`, which is
// why a job carries the key and not this result.
std::vector<PartitionRecord>* RecordsOf(SourceLists& lists, const ScanSourceKey& key) {
  if (key.kind == ScanSourceKind::kDisk) {
    DiskSource* disk = FindDisk(lists, key.name);
    return disk ? &disk->partitions : nullptr;
  }
  LvmPhysicalVolume* volume = FindVolume(lists, key.name);
  return volume ? &volume->scannedPartitions : nullptr;
}

// Starts (absolute on `path`) of the file systems the tree shows already:
// the list's records and the logical volumes whose first segment lies on
// `path`.
std::vector<std::uint64_t> ShownStarts(const SourceLists& lists, const std::vector<PartitionRecord>& records,
                                       const std::string& path) {
  std::vector<std::uint64_t> starts;
  for (const auto& record : records) starts.push_back(record.startSector);
  for (const auto& physical : lists.physicalVolumes) {
    for (const auto& logical : physical.logicalVolumes) {
      // A logical volume can begin on another physical volume than the one listing it, so the
      // device of its first segment decides, not `physical`.
      const auto location = LogicalVolumeStart(lists, logical);
      if (location && location->physicalVolume->devicePath == path) starts.push_back(location->startSector);
    }
  }
  return starts;
}

// Names a new record must not repeat. They are gathered again for each find, so two finds of one
// batch with the same volume name still end up with different names.
std::vector<std::string> TakenNames(SourceLists& lists, const ScanSourceKey& key,
                                    const std::vector<PartitionRecord>& records) {
  std::vector<std::string> taken;
  for (const auto& record : records) {
    taken.push_back(record.name);
    if (!record.driveLetter.empty()) taken.push_back(record.driveLetter);
  }
  if (key.kind == ScanSourceKind::kPhysicalVolume) {
    // On a physical volume a find is looked up beside its logical volumes.
    if (const LvmPhysicalVolume* volume = FindVolume(lists, key.name)) {
      for (const auto& logical : volume->logicalVolumes) taken.push_back(logical.name);
    }
  }
  return taken;
}

}  // namespace

// The comparison is exact, case included. With "data" and "data (2)" taken, "data" becomes "data
// (3)"; the loop ends because `taken` is finite.
std::string UniqueSourceName(const std::string& wanted, const std::vector<std::string>& taken) {
  auto isTaken = [&taken](const std::string& name) { return std::find(taken.begin(), taken.end(), name) != taken.end(); };
  if (!isTaken(wanted)) return wanted;
  for (int n = 2;; ++n) {
    std::string name = wanted + " (" + std::to_string(n) + ")";
    if (!isTaken(name)) return name;
  }
}

std::optional<LostPartitionScanJob> PrepareLostPartitionScan(SourceLists& lists, const ScanSourceKey& key,
                                                             PartitionScanMode mode, std::uint32_t heads,
                                                             std::uint32_t sectorsPerTrack) {
  LostPartitionScanJob job;
  job.key = key;
  job.request.mode = mode;
  std::uint32_t ownHeads = 0;
  std::uint32_t ownSectors = 0;
  bool image = false;
  const std::vector<PartitionRecord>* records = nullptr;
  if (key.kind == ScanSourceKind::kDisk) {
    const DiskSource* disk = FindDisk(lists, key.name);
    if (!disk) return std::nullopt;
    job.path = disk->path;
    job.sizeBytes = disk->sizeBytes;
    ownHeads = disk->tracksPerCylinder;
    ownSectors = disk->sectorsPerTrack;
    // A disk without a drive number counts as an image, which allows the assumed geometry below;
    // for a physical volume the test is onPhysicalDrive being 0.
    image = disk->driveNumber.empty();
    records = &disk->partitions;
  } else {
    const LvmPhysicalVolume* volume = FindVolume(lists, key.name);
    if (!volume) return std::nullopt;
    job.path = volume->devicePath;
    job.firstSector = volume->inPartition ? volume->partitionStartSector : 0;
    job.sizeBytes = volume->sizeBytes;
    ownHeads = volume->tracksPerCylinder;
    ownSectors = volume->sectorsPerTrack;
    image = volume->onPhysicalDrive == 0;
    records = &volume->scannedPartitions;
  }

  if (mode == PartitionScanMode::kCylinder) {
    // The low byte alone is used, so 256 heads become 0 and fall through to the source's own
    // value, then to the image default. An image with no geometry, asked for with 0 and 0, gets
    // 255 and 63, a cylinder of 16,065 sectors.
    std::uint32_t h = heads & 0xFF;
    if (h == 0) h = ownHeads & 0xFF;
    if (h == 0 && image) h = kImageHeads;
    std::uint32_t s = sectorsPerTrack != 0 ? sectorsPerTrack : ownSectors;
    if (s == 0 && image) s = kImageSectorsPerTrack;
    // A drive that has no geometry arrives here with a 0, for which the scan would not run. More
    // than 65,535 sectors per track are refused too, whether asked for or the source's own.
    if (h == 0 || s == 0 || s > 0xFFFF) {
      Notify(key.kind == ScanSourceKind::kDisk ? "无法得到每道扇区数" : "无法每道扇区数 ", kApplicationTitle);
      return std::nullopt;
    }
    job.request.heads = h;
    job.request.sectorsPerTrack = s;
  }
  for (const std::uint64_t start : ShownStarts(lists, *records, job.path)) {
    // Starts in front of the source lie outside the scan, and subtracting would wrap them to huge
    // sectors. With firstSector 2,048, a start of 4,096 becomes 2,048 and one of 63 is left out.
    if (start >= job.firstSector) job.request.knownStarts.push_back(start - job.firstSector);
  }
  // Taken last, so the early returns above leave no lease behind.
  job.lease = std::make_shared<const SourceLease>(lists.Lease({job.path}));
  return job;
}

std::optional<PartitionScanOutcome> RunLostPartitionScan(const LostPartitionScanJob& job, ProgressSink* sink) {
  auto device = OpenDevice(job.path);
  if (!device) return std::nullopt;
  // The window counts in bytes, the job in 512-byte sectors. `device` is declared first so that it
  // outlives the window referring to it.
  SourceWindow window(*device, job.firstSector * 512, job.sizeBytes);
  return ScanForExtPartitions(window, job.request, sink);
}

std::size_t AddLostPartitionFinds(SourceLists& lists, const LostPartitionScanJob& job,
                                  const std::vector<FoundExtPartition>& finds) {
  std::vector<PartitionRecord>* records = RecordsOf(lists, job.key);
  if (!records) return 0;
  const bool onDisk = job.key.kind == ScanSourceKind::kDisk;
  std::size_t added = 0;
  for (const auto& find : finds) {
    const std::uint64_t start = job.firstSector + find.startSector;
    // knownStarts dates from the preparation; a record added since then, or earlier in this loop,
    // is noticed only here.
    const bool shown = std::any_of(records->begin(), records->end(),
                                   [start](const PartitionRecord& record) { return record.startSector == start; });
    if (shown) continue;
    // Counted before this record is added, and finds with a volume name count too: on a disk
    // without earlier finds, one named "data" followed by an unnamed one gives "data" and
    // "Partition1-scannormal".
    const auto earlierFinds = std::count_if(records->begin(), records->end(),
                                            [](const PartitionRecord& record) { return record.foundByScan != 0; });
    PartitionRecord record;
    record.diskPath = job.path;
    record.typeByte = kLinuxType;
    record.startSector = start;
    record.sectorCount = find.sectorCount;
    record.foundByScan = 1;
    record.scanTruncated = find.truncated ? 1 : 0;
    record.fsName = find.fsName;
    record.usePrimarySuperblock = find.usePrimarySuperblock;
    // Made absolute like the start: with firstSector 2,048, a backup found at sector 262,144 of
    // the source is stored as 264,192.
    record.altSuperblockSector = find.usePrimarySuperblock ? 0 : job.firstSector + find.superblockSector;
    const std::string wanted = !find.volumeName.empty()
                                   ? find.volumeName
                                   : "Partition" + std::to_string(earlierFinds) + (onDisk ? "-scannormal" : "-scan");
    record.name = UniqueSourceName(wanted, TakenNames(lists, job.key, *records));
    records->push_back(std::move(record));
    ++added;
  }
  return added;
}

std::optional<std::size_t> ScanLostPartitions(SourceLists& lists, const ScanSourceKey& key, PartitionScanMode mode,
                                              std::uint32_t heads, std::uint32_t sectorsPerTrack, ProgressSink* sink) {
  const auto job = PrepareLostPartitionScan(lists, key, mode, heads, sectorsPerTrack);
  if (!job) return std::nullopt;
  const auto outcome = RunLostPartitionScan(*job, sink);
  if (!outcome) return std::nullopt;
  // A scan that was stopped is not treated apart: what it found up to then is added.
  return AddLostPartitionFinds(lists, *job, outcome->finds);
}

}  // namespace ferrox
