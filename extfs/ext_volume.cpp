#include "extfs/ext_volume.h"

#include <new>

#include "extfs/superblock.h"
#include "storage/byte_reader.h"
#include "storage/notifier.h"
#include "volumes/fs_probes.h"

namespace ferrox {

bool ExtVolume::ConfigureForPartition(const PartitionRecord& record) {
  startSector = record.startSector;
  usePrimarySuperblock = record.usePrimarySuperblock;
  if (usePrimarySuperblock == 0) altSuperblockSector = record.altSuperblockSector;
  flexPlacement = record.fsName == "EXT4" ? 1 : 0;
  onLvm = 0;
  logicalVolume = nullptr;
  device.reset();
  device = OpenDevice(record.diskPath, DeviceAccess::kReadOnly);
  return device != nullptr;
}

void ExtVolume::ConfigureForDevice(std::unique_ptr<Device> source, std::uint64_t firstSector, bool ext4Placement) {
  device = std::move(source);
  startSector = firstSector;
  flexPlacement = ext4Placement ? 1 : 0;
  onLvm = 0;
  logicalVolume = nullptr;
}

std::uint64_t ExtVolume::MetadataBaseSector() const {
  if (onLvm) return lvStartSector;
  return usePrimarySuperblock ? startSector : altSuperblockSector;
}

std::uint64_t ExtVolume::BackingBytes() const {
  if (onLvm && logicalVolume) return logicalVolume->sizeSectors * 512;
  const Device* source = MetadataDevice();
  return source ? source->Size() : 0;
}

bool ExtVolume::ReadSuperblock() {
  Device* source = MetadataDevice();
  if (!source) return false;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.assign(kSuperblockSize, 0);
  } catch (const std::bad_alloc&) {
    Notify(kMemoryErrorText, "error");
    return false;
  }
  // The primary superblock lies 2 sectors into the volume; a chosen copy
  // is addressed by its absolute sector.
  const std::uint64_t sector =
      onLvm ? lvStartSector + 2 : (usePrimarySuperblock ? startSector + 2 : altSuperblockSector);
  source->ReadAt(sector * 512, bytes.data(), bytes.size());

  const SuperblockFields fields = DecodeSuperblock(bytes);
  blockSize = fields.blockSize;
  probeBlockSize = fields.blockSize;
  blocksPerGroup = fields.blocksPerGroup;
  inodeSize = fields.inodeSize;
  inodesCount = fields.inodesCount;
  inodesPerGroup = fields.inodesPerGroup;
  journalInode = fields.journalInode;
  freeInodesCount = fields.freeInodesCount;
  blocksCount = fields.blocksCount;
  firstDataBlock = fields.firstDataBlock < fields.blocksPerGroup ? fields.firstDataBlock : 0;
  descriptorStride = fields.DescriptorStride();
  descriptorChecksums = fields.HasDescriptorChecksums() ? 1 : 0;

  if (!IsValidSuperblock(bytes)) return false;
  if (blockSize == 0 || blocksPerGroup == 0 || inodesCount == 0 || inodesPerGroup == 0) return false;
  const std::uint64_t tableBytes = static_cast<std::uint64_t>(inodeSize) * inodesPerGroup;
  // One group's inode table is read whole into memory: a table larger than
  // the device could hold comes from a damaged superblock.
  if (tableBytes > BackingBytes() || tableBytes > 0xFFFFFFFFull - 511) return false;
  inodeTableSectors = static_cast<std::uint32_t>((tableBytes + 511) / 512);
  volumeBytes = static_cast<std::uint64_t>(blockSize) * blocksCount;
  return true;
}

bool ExtVolume::IsValidGroupEntry(const GroupEntry& entry, std::uint32_t group) const {
  if ((blocksCount >> 32) == 0) {
    if (entry.blockBitmap > blocksCount || entry.inodeBitmap > blocksCount || entry.inodeTable > blocksCount) {
      return false;
    }
  }
  const std::uint64_t first = static_cast<std::uint64_t>(group) * blocksPerGroup;
  if (entry.blockBitmap >= first && entry.inodeBitmap >= first && entry.inodeTable >= first) return true;
  return flexPlacement == 1;
}

std::uint32_t ExtVolume::RebuildGroupEntry(std::uint32_t group, std::uint64_t tableOffset) {
  if (usePrimarySuperblock == 0 || group == 0 || tableOffset == 0) return 0;
  // A group's first block is one past the multiple of blocksPerGroup on a
  // file system with 1 KiB blocks (s_first_data_block 1).
  const std::uint64_t first = static_cast<std::uint64_t>(group) * blocksPerGroup + firstDataBlock;
  std::vector<std::uint8_t> block(blockSize, 0);
  if (!ReadBlocks(BlockNumber(first), block.data(), blockSize)) return 0;
  // A group that starts with a superblock backup is laid out like group 0
  // (whose table lies tableOffset + 3 blocks after its first block); one
  // without starts with its two bitmaps.
  const std::uint64_t table = IsValidSuperblock(block) ? first - firstDataBlock + tableOffset + 3 : first + 2;
  return static_cast<std::uint32_t>(table);
}

bool ExtVolume::LoadGroupEntries() {
  groups.clear();
  Device* source = MetadataDevice();
  if (!source || blockSize == 0 || blocksPerGroup == 0) return false;
  const std::uint64_t count = (blocksCount + blocksPerGroup - 1) / blocksPerGroup;
  const std::uint64_t tableBytes = (count * descriptorStride + 511) / 512 * 512;
  // A count whose table the device cannot hold comes from a damaged superblock.
  if (count == 0 || count > 0xFFFFFFFFull || tableBytes > BackingBytes()) return false;
  groupCount = static_cast<std::uint32_t>(count);

  std::vector<std::uint8_t> table;
  try {
    table.assign(tableBytes, 0);
    groups.reserve(groupCount);
  } catch (const std::bad_alloc&) {
    Notify(kMemoryErrorText, "error");
    return false;
  }
  // The table starts in the block after the superblock's. A copy lies at
  // the start of its block, so its table follows one block after it; the
  // primary lies 1024 bytes into the volume.
  const bool fromCopy = !onLvm && usePrimarySuperblock == 0;
  const std::uint64_t position =
      fromCopy ? altSuperblockSector * 512 + blockSize
               : MetadataBaseSector() * 512 + static_cast<std::uint64_t>(1024 / blockSize + 1) * blockSize;
  source->ReadAt(position, table.data(), table.size());

  const GroupEntry first = DecodeGroupEntry(table, 0, descriptorStride);
  const std::uint64_t tableOffset = IsValidGroupEntry(first, 0) && first.inodeTable >= 3 ? first.inodeTable - 3 : 0;
  std::uint64_t freeInodes = 0;
  for (std::uint32_t g = 0; g < groupCount; ++g) {
    GroupEntry entry = DecodeGroupEntry(table, g, descriptorStride);
    freeInodes += GroupFreeInodes(table, g, descriptorStride);
    if (!IsValidGroupEntry(entry, g)) {
      const std::uint32_t rebuilt = RebuildGroupEntry(g, tableOffset);
      if (rebuilt != 0) entry = GroupEntry{rebuilt - 2ull, rebuilt - 1ull, rebuilt};
    }
    groups.push_back(entry);
  }
  if (onLvm) {
    progressThreshold = inodesCount >= freeInodes ? (inodesCount - freeInodes) / 100 : 0;
    ProgressBegin(100, 1);
  }
  return !groups.empty();
}

void ExtVolume::ReportBytes(std::uint32_t n) {
  progressBytes += n;
  if ((progressThreshold >> 32) != 0) return;
  if (progressBytes >= static_cast<std::uint32_t>(progressThreshold)) {
    progressBytes = 0;
    if (progress) progress->Step();
  }
}

void ExtVolume::ProgressBegin(std::uint64_t range, std::uint64_t step) {
  if (progress) progress->Begin(range, step);
}

bool ExtVolume::ProgressStep() {
  if (!progress) return false;
  progress->Step();
  return progress->StopRequested();
}

}  // namespace ferrox
