#include "volumes/lvm/lvm_mapping.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "storage/checked_math.h"
#include "storage/device.h"
#include "storage/device_set.h"
#include "storage/source_lists.h"
#include "volumes/lvm/segment_layout.h"

namespace ferrox {
namespace {

constexpr std::uint64_t kSectorBytes = 512;

// Products and sums of metadata numbers, held at the top of the range
// instead of wrapping, so that damaged values never map onto real bytes.
std::uint64_t Multiply(std::uint64_t a, std::uint64_t b) { return SaturatingMul(a, b); }
std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return SaturatingAdd(a, b); }

// The physical volume whose logicalVolumes list holds `volume`; its extent
// size measures segments whose own physical volume is not loaded.
const LvmPhysicalVolume* OwnerOf(const SourceLists& lists, const LvmLogicalVolume& volume) {
  for (const auto& physical : lists.physicalVolumes) {
    for (const auto& candidate : physical.logicalVolumes) {
      if (&candidate == &volume) return &physical;
    }
  }
  return nullptr;
}

// The extent size that measures the segments of `volume`: that of the
// physical volume whose list holds it, else of any loaded volume one of its
// stripes lies on (a volume view keeps a copy of the record, which has no
// owner in the list); 0 when none is known.
std::uint32_t GroupExtentSize(const SourceLists& lists, const LvmLogicalVolume& volume) {
  if (const LvmPhysicalVolume* owner = OwnerOf(lists, volume); owner && owner->extentSize != 0) {
    return owner->extentSize;
  }
  for (const auto& segment : volume.segments) {
    if (const auto* physical = FindPhysicalVolume(lists, segment.pvId)) return physical->extentSize;
    for (const auto& stripe : segment.stripes) {
      if (const auto* physical = FindPhysicalVolume(lists, stripe.pvId)) return physical->extentSize;
    }
  }
  return 0;
}

// Where one stripe's area begins on its physical volume's device.
struct StripeArea {
  const LvmPhysicalVolume* physical = nullptr;  // null: not loaded
  std::uint64_t deviceBegin = 0;
};

StripeArea PlaceArea(const LogicalVolumeHolders& holders, const std::string& pvId, std::uint64_t pvStartExtent) {
  StripeArea area;
  area.physical = holders.Find(pvId);
  if (area.physical) {
    area.deviceBegin = Multiply(
        Add(area.physical->dataStartSector, Multiply(pvStartExtent, area.physical->extentSize)), kSectorBytes);
  }
  return area;
}

// One segment with the byte range it covers in the logical volume and its
// areas. A linear segment has one area; a striped one spreads its range in
// chunks of chunkBytes over its areas in turn: chunk k lies in area
// k mod N, (k div N) chunks into it.
struct SegmentPlacement {
  std::vector<StripeArea> areas;
  std::uint64_t chunkBytes = 0;  // 0: linear
  std::uint64_t logicalBegin = 0;
  std::uint64_t logicalEnd = 0;
};

SegmentPlacement Place(const LogicalVolumeHolders& holders, const LvmSegment& segment, std::uint32_t extentSize) {
  SegmentPlacement placement;
  if (segment.stripeCount > 1) {
    for (const auto& stripe : segment.stripes) {
      placement.areas.push_back(PlaceArea(holders, stripe.pvId, stripe.pvStartExtent));
    }
    placement.chunkBytes = Multiply(static_cast<std::uint64_t>(segment.stripeSize), kSectorBytes);
  } else {
    placement.areas.push_back(PlaceArea(holders, segment.pvId, segment.pvStartExtent));
  }
  const std::uint64_t extentBytes = Multiply(extentSize, kSectorBytes);
  // A negative start extent from damaged metadata reads as its unsigned
  // 32-bit pattern, far beyond any real volume.
  const auto startExtent = static_cast<std::uint32_t>(segment.startExtent);
  placement.logicalBegin = Multiply(startExtent, extentBytes);
  placement.logicalEnd = Multiply(Add(startExtent, segment.extentCount), extentBytes);
  return placement;
}

// The area and device position of logical byte `position` inside
// `placement`, and how many bytes from there on lie contiguously in that
// area.
struct AreaRun {
  const StripeArea* area = nullptr;
  std::uint64_t devicePosition = 0;
  std::uint64_t length = 0;
};

AreaRun RunAt(const SegmentPlacement& placement, std::uint64_t position) {
  const std::uint64_t relative = position - placement.logicalBegin;
  const std::uint64_t toEnd = placement.logicalEnd - position;
  if (placement.chunkBytes == 0) {
    const StripeArea& area = placement.areas.front();
    return {&area, Add(area.deviceBegin, relative), toEnd};
  }
  const std::uint64_t chunk = relative / placement.chunkBytes;
  const std::uint64_t within = relative % placement.chunkBytes;
  const StripeArea& area = placement.areas[chunk % placement.areas.size()];
  const std::uint64_t intoArea = Add(Multiply(chunk / placement.areas.size(), placement.chunkBytes), within);
  return {&area, Add(area.deviceBegin, intoArea), std::min(placement.chunkBytes - within, toEnd)};
}

LayoutFault CheckLayout(const LvmLogicalVolume& volume, std::uint32_t extentSize) {
  for (std::size_t i = 0; i < volume.segments.size(); ++i) {
    const SegmentLayout layout = ClassifySegment(volume.segments[i], extentSize);
    if (layout != SegmentLayout::kReadable) return {layout, i};
  }
  return {};
}

template <class Lists>
auto* FindIn(Lists& lists, const std::string& pvId) {
  // An empty id is what a segment gets when its stripe names no volume of
  // the metadata; it names none here either, even beside a volume whose
  // damaged label left its uuid empty.
  decltype(lists.physicalVolumes.data()) none = nullptr;
  if (pvId.empty()) return none;
  for (auto& volume : lists.physicalVolumes) {
    if (volume.pvUuid == pvId) return &volume;
  }
  return none;
}

}  // namespace

LvmPhysicalVolume* FindPhysicalVolume(SourceLists& lists, const std::string& pvId) { return FindIn(lists, pvId); }

const LvmPhysicalVolume* FindPhysicalVolume(const SourceLists& lists, const std::string& pvId) {
  return FindIn(lists, pvId);
}

const LvmPhysicalVolume* LogicalVolumeHolders::Find(const std::string& pvId) const {
  if (pvId.empty()) return nullptr;
  for (const auto& volume : volumes) {
    if (volume->pvUuid == pvId) return volume.get();
  }
  return nullptr;
}

std::vector<std::string> LogicalVolumeHolders::Paths() const {
  std::vector<std::string> paths;
  for (const auto& volume : volumes) {
    if (std::find(paths.begin(), paths.end(), volume->devicePath) == paths.end()) paths.push_back(volume->devicePath);
  }
  return paths;
}

LogicalVolumeHolders FindHolders(const SourceLists& lists, const LvmLogicalVolume& volume) {
  LogicalVolumeHolders holders;
  holders.extentSize = GroupExtentSize(lists, volume);
  auto take = [&](const std::string& pvId) {
    const LvmPhysicalVolume* physical = FindPhysicalVolume(lists, pvId);
    if (!physical || holders.Find(pvId)) return;
    auto copy = std::make_shared<LvmPhysicalVolume>(*physical);
    copy->logicalVolumes.clear();
    copy->scannedPartitions.clear();
    holders.volumes.push_back(std::move(copy));
  };
  for (const auto& segment : volume.segments) {
    take(segment.pvId);
    for (const auto& stripe : segment.stripes) take(stripe.pvId);
  }
  return holders;
}

namespace {

std::optional<LogicalVolumeLocation> StartOn(const LvmPhysicalVolume* physical, const LvmSegment& first) {
  if (!physical) return std::nullopt;
  return LogicalVolumeLocation{physical,
                               Add(physical->dataStartSector, Multiply(first.pvStartExtent, physical->extentSize))};
}

}  // namespace

std::optional<LogicalVolumeLocation> LogicalVolumeStart(const SourceLists& lists, const LvmLogicalVolume& volume) {
  if (volume.segments.empty()) return std::nullopt;
  return StartOn(FindPhysicalVolume(lists, volume.segments.front().pvId), volume.segments.front());
}

std::optional<LogicalVolumeLocation> LogicalVolumeStart(const LogicalVolumeHolders& holders,
                                                        const LvmLogicalVolume& volume) {
  if (volume.segments.empty()) return std::nullopt;
  return StartOn(holders.Find(volume.segments.front().pvId), volume.segments.front());
}

LayoutFault CheckLogicalVolumeLayout(const SourceLists& lists, const LvmLogicalVolume& volume) {
  return CheckLayout(volume, GroupExtentSize(lists, volume));
}

LayoutFault CheckLogicalVolumeLayout(const LogicalVolumeHolders& holders, const LvmLogicalVolume& volume) {
  return CheckLayout(volume, holders.extentSize);
}

bool ReadLogicalVolume(const SourceLists& lists, const LvmLogicalVolume& volume, std::uint64_t offset, void* buffer,
                       std::size_t length) {
  DeviceSet devices;
  return ReadLogicalVolume(volume, FindHolders(lists, volume), offset, buffer, length, devices);
}

bool ReadLogicalVolume(const LvmLogicalVolume& volume, const LogicalVolumeHolders& holders, std::uint64_t offset,
                       void* buffer, std::size_t length, DeviceSet& devices, ReadPath path) {
  if (length == 0) return true;
  if (!buffer) return false;
  // A request beyond the end fails before any device is touched.
  std::uint64_t end = 0;
  if (!CheckedAdd(offset, std::uint64_t{length}, &end) || end > Multiply(volume.sizeSectors, kSectorBytes)) return false;
  // Without a known extent size no segment can be placed, so any read
  // might reach one.
  const std::uint32_t extentSize = holders.extentSize;
  if (extentSize == 0 && !volume.segments.empty()) return false;
  // Segments whose areas do not hold the volume's bytes as they are give no
  // data rather than wrong data.
  if (CheckLayout(volume, extentSize).layout != SegmentLayout::kReadable) return false;
  std::vector<SegmentPlacement> placements;
  placements.reserve(volume.segments.size());
  for (const auto& segment : volume.segments) placements.push_back(Place(holders, segment, extentSize));
  // Extents that no segment covers have no data anywhere: they read as zeros.
  // Only when this is known for every byte does the read report success.
  auto* out = static_cast<std::uint8_t*>(buffer);
  bool delivered = true;
  std::uint64_t done = 0;
  while (done < length) {
    const std::uint64_t position = offset + done;
    const SegmentPlacement* covering = nullptr;
    std::uint64_t nextBegin = offset + length;  // start of the next covered run
    for (const auto& placement : placements) {
      if (placement.logicalBegin <= position && position < placement.logicalEnd) {
        covering = &placement;
        break;
      }
      if (placement.logicalBegin > position && placement.logicalBegin < nextBegin) nextBegin = placement.logicalBegin;
    }
    if (!covering) {
      const std::uint64_t gap = nextBegin - position;
      std::memset(out + done, 0, gap);
      done += gap;
      continue;
    }
    const AreaRun run = RunAt(*covering, position);
    const std::uint64_t chunk = std::min<std::uint64_t>(length - done, run.length);
    if (!run.area->physical) return false;  // its physical volume is not loaded
    // A striped read returns to the same few devices chunk after chunk:
    // the set opens each of them once.
    Device* device = devices.Open(run.area->physical->devicePath);
    if (!device) return false;
    // A short read leaves zeros and fails the whole read, as on a partition.
    const std::size_t got = path == ReadPath::kDirect ? device->ReadDirect(run.devicePosition, out + done, chunk)
                                                      : device->ReadAt(run.devicePosition, out + done, chunk);
    if (got != chunk) delivered = false;
    done += chunk;
  }
  return delivered;
}

}  // namespace ferrox
