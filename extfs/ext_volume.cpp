#include "extfs/ext_volume.h"

#include "storage/slice_device.h"

namespace ferrox {

namespace {

// The volume's device on a partition: its source from the first sector on,
// to the source's end (a table's length for the partition may be damaged;
// the file system's own block count bounds its reads). A first sector
// beyond 64-bit byte offsets leaves nothing to read.
std::unique_ptr<Device> PartitionSlice(const std::shared_ptr<Device>& source, std::uint64_t firstSector) {
  if (!source) return nullptr;
  const std::uint64_t start = firstSector > UINT64_MAX / 512 ? UINT64_MAX : firstSector * 512;
  return std::make_unique<SliceDevice>(source, start, SliceDevice::kToEnd);
}

}  // namespace

void ExtVolume::ResetForOpen() {
  open_ = {};
  operation_.ResetBytes();
}

bool ExtVolume::ConfigureForPartition(const PartitionRecord& record) {
  ResetForOpen();
  ExtFileSystem& fs = open_.fileSystem;
  fs.startSector = record.startSector;
  fs.usePrimarySuperblock = record.usePrimarySuperblock;
  if (fs.usePrimarySuperblock == 0) fs.altSuperblockSector = record.altSuperblockSector;
  fs.source = OpenDevice(record.diskPath, DeviceAccess::kReadOnly);
  fs.device = PartitionSlice(fs.source, fs.startSector);
  return fs.source != nullptr;
}

void ExtVolume::ConfigureForDevice(std::unique_ptr<Device> source, std::uint64_t firstSector) {
  ResetForOpen();
  ExtFileSystem& fs = open_.fileSystem;
  fs.source = std::move(source);
  fs.startSector = firstSector;
  fs.device = PartitionSlice(fs.source, fs.startSector);
}

void ExtVolume::ConfigureForLogicalVolume(const LvmLogicalVolume& volume) {
  ResetForOpen();
  open_.fileSystem.logicalVolume = &volume;
}

SubtreeStats ExtVolume::SubtreeTotals(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name,
                                      std::uint32_t shownSlot) const {
  SubtreeStats stats = open_.tree.SubtreeTotals(origin, inodeNumber, name, shownSlot);
  if (stats.incomplete != 0) stats.unreadableBlocks = open_.tree.treeUnreadableBlocks;
  return stats;
}

}  // namespace ferrox
