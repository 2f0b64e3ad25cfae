#include "volumes/lvm/lvm_mapping.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "storage/device.h"
#include "storage/source_lists.h"

namespace ferrox {
namespace {

constexpr std::uint64_t kSectorBytes = 512;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Products and sums of metadata numbers, held at the top of the range
// instead of wrapping, so that damaged values never map onto real bytes.
std::uint64_t Multiply(std::uint64_t a, std::uint64_t b) { return a != 0 && b > kMax / a ? kMax : a * b; }
std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

// The physical volume whose logicalVolumes list holds `volume`; its extent
// size measures segments whose own physical volume is not loaded.
const LvmPhysicalVolume* OwnerOf(const LvmLogicalVolume& volume) {
  for (const auto& physical : physicalVolumes) {
    for (const auto& candidate : physical.logicalVolumes) {
      if (&candidate == &volume) return &physical;
    }
  }
  return nullptr;
}

// One segment with the byte ranges it covers in the logical volume and on
// its physical volume's device.
struct SegmentPlacement {
  const LvmPhysicalVolume* physical = nullptr;  // null: not loaded
  std::uint64_t logicalBegin = 0;
  std::uint64_t logicalEnd = 0;
  std::uint64_t deviceBegin = 0;
};

SegmentPlacement Place(const LvmSegment& segment, std::uint32_t fallbackExtentSize) {
  SegmentPlacement placement;
  placement.physical = FindPhysicalVolume(segment.pvId);
  const std::uint64_t extentBytes =
      Multiply(placement.physical ? placement.physical->extentSize : fallbackExtentSize, kSectorBytes);
  // A negative start extent from damaged metadata reads as its unsigned
  // 32-bit pattern, far beyond any real volume.
  const auto startExtent = static_cast<std::uint32_t>(segment.startExtent);
  placement.logicalBegin = Multiply(startExtent, extentBytes);
  placement.logicalEnd = Multiply(Add(startExtent, segment.extentCount), extentBytes);
  if (placement.physical) {
    placement.deviceBegin = Multiply(
        Add(placement.physical->dataStartSector, Multiply(segment.pvStartExtent, placement.physical->extentSize)),
        kSectorBytes);
  }
  return placement;
}

}  // namespace

LvmPhysicalVolume* FindPhysicalVolume(const std::string& pvId) {
  // An empty id is what a segment gets when its stripe names no volume of
  // the metadata; it names none here either, even beside a volume whose
  // damaged label left its uuid empty.
  if (pvId.empty()) return nullptr;
  for (auto& volume : physicalVolumes) {
    if (volume.pvUuid == pvId) return &volume;
  }
  return nullptr;
}

std::optional<LogicalVolumeLocation> LogicalVolumeStart(const LvmLogicalVolume& volume) {
  if (volume.segments.empty()) return std::nullopt;
  const LvmSegment& first = volume.segments.front();
  LvmPhysicalVolume* physical = FindPhysicalVolume(first.pvId);
  if (!physical) return std::nullopt;
  return LogicalVolumeLocation{physical,
                               Add(physical->dataStartSector, Multiply(first.pvStartExtent, physical->extentSize))};
}

bool ReadLogicalVolume(const LvmLogicalVolume& volume, std::uint64_t offset, void* buffer, std::size_t length) {
  if (length == 0) return true;
  if (!buffer) return false;
  // A request beyond the end fails before any device is touched.
  if (offset > kMax - length || offset + length > Multiply(volume.sizeSectors, kSectorBytes)) return false;

  const LvmPhysicalVolume* owner = OwnerOf(volume);
  std::uint32_t fallbackExtentSize = owner ? owner->extentSize : 0;
  // A copy of the record (a volume view keeps one) has no owner in the list;
  // any loaded segment tells the group's extent size.
  for (const auto& segment : volume.segments) {
    if (fallbackExtentSize != 0) break;
    if (const auto* physical = FindPhysicalVolume(segment.pvId)) fallbackExtentSize = physical->extentSize;
  }
  std::vector<SegmentPlacement> placements;
  placements.reserve(volume.segments.size());
  for (const auto& segment : volume.segments) {
    placements.push_back(Place(segment, fallbackExtentSize));
    // A segment whose volume is not loaded and whose extents have no known
    // size cannot be placed, so any read might reach it.
    if (!placements.back().physical && fallbackExtentSize == 0) return false;
  }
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
    const std::uint64_t chunk = std::min<std::uint64_t>(length - done, covering->logicalEnd - position);
    if (!covering->physical) return false;  // its physical volume is not loaded
    const auto device = OpenDevice(covering->physical->devicePath);
    if (!device) return false;
    const std::uint64_t devicePosition = Add(covering->deviceBegin, position - covering->logicalBegin);
    // A short read leaves zeros and fails the whole read, as on a partition.
    if (device->ReadAt(devicePosition, out + done, chunk) != chunk) delivered = false;
    done += chunk;
  }
  return delivered;
}

}  // namespace ferrox
