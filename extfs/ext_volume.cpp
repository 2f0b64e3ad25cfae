#include "extfs/ext_volume.h"

#include <algorithm>
#include <new>

#include "extfs/superblock.h"
#include "storage/byte_reader.h"
#include "storage/checked_math.h"
#include "storage/notifier.h"
#include "storage/slice_device.h"
#include "volumes/fs_probes.h"

namespace ferrox {

void ExtVolume::ResetForOpen() {
  groups.clear();
  inodeTableSectors = 0;
  groupCount = 0;
  progressBytes = 0;
  inodesCount = 0;
  freeInodesCount = 0;
  blocksCount = 0;
  probeBlockSize = 0;
  blocksPerGroup = 0;
  inodesPerGroup = 0;
  inodeSize = 0;
  journalInode = 0;
  startSector = 0;
  sectorCount = 0;
  altSuperblockSector = 0;
  usePrimarySuperblock = 1;
  blockSize = 0;
  dirCount = 0;
  fileCount = 0;
  savedDirCount = 0;
  savedFileCount = 0;
  totalFileBytes = 0;
  statFiles = 0;
  statDirs = 0;
  progressThreshold = 0;
  volumeBytes = 0;
  flexPlacement = 0;
  inodes.Clear();
  roots.clear();
  logicalVolume = nullptr;
  volumeDevice_.reset();
  journalMap.clear();
  firstDataBlock = 0;
  descriptorStride = 32;
  layout = GroupLayout{};
  descriptorTable.clear();
  claims_ = MetadataClaims{};
  lostGroups_.clear();
  superblock = SuperblockFields{};
  descriptorChecksums = 0;
  unreadableBlocks = 0;
  treeUnreadableBlocks = 0;
  statIncomplete = 0;
  unreadableInodes_.clear();
  damagedMaps_.clear();
}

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

bool ExtVolume::ConfigureForPartition(const PartitionRecord& record) {
  ResetForOpen();
  startSector = record.startSector;
  usePrimarySuperblock = record.usePrimarySuperblock;
  if (usePrimarySuperblock == 0) altSuperblockSector = record.altSuperblockSector;
  device.reset();
  device = OpenDevice(record.diskPath, DeviceAccess::kReadOnly);
  volumeDevice_ = PartitionSlice(device, startSector);
  return device != nullptr;
}

void ExtVolume::ConfigureForDevice(std::unique_ptr<Device> source, std::uint64_t firstSector) {
  ResetForOpen();
  device = std::move(source);
  startSector = firstSector;
  volumeDevice_ = PartitionSlice(device, startSector);
}

void ExtVolume::ConfigureForLogicalVolume(const LvmLogicalVolume& volume) {
  ResetForOpen();
  device.reset();
  logicalVolume = &volume;
}

void ExtVolume::CloseSource() {
  volumeDevice_.reset();
  device.reset();
}

std::uint64_t ExtVolume::BackingBytes() const { return volumeDevice_ ? volumeDevice_->Size() : 0; }

std::optional<std::uint64_t> ExtVolume::SuperblockOffset() const {
  if (usePrimarySuperblock) return 1024;
  // A copy is named by its sector on the source; one before the volume's
  // start is no copy of this file system.
  if (altSuperblockSector < startSector || altSuperblockSector - startSector > UINT64_MAX / 512) return std::nullopt;
  return (altSuperblockSector - startSector) * 512;
}

bool ExtVolume::ReadSuperblockBytes(std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), 0);
  if (!volumeDevice_) return false;
  const auto offset = SuperblockOffset();
  // A superblock read in part would be decoded from zeros where the rest
  // should be: the volume does not open.
  return offset && volumeDevice_->ReadAt(*offset, out.data(), out.size()) == out.size();
}

bool ExtVolume::ReadSuperblock() {
  if (!volumeDevice_) return false;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.assign(kSuperblockSize, 0);
  } catch (const std::bad_alloc&) {
    Notify(kMemoryErrorText, "error");
    return false;
  }
  if (!ReadSuperblockBytes(bytes)) return false;

  superblock = DecodeSuperblock(bytes);
  const SuperblockFields& fields = superblock;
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
  // Placement follows the superblock's own flags, never the variant name:
  // an ext4 without a journal is named EXT2 yet packs its groups' tables.
  layout = GroupLayoutOf(fields);
  flexPlacement = layout.flexBg ? 1 : 0;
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

std::uint64_t ExtVolume::InodeTableBlocks() const {
  if (blockSize == 0) return 1;
  return std::max<std::uint64_t>((static_cast<std::uint64_t>(inodeTableSectors) * 512 + blockSize - 1) / blockSize, 1);
}

bool ExtVolume::IsValidGroupEntry(const GroupEntry& entry, std::uint32_t group) const {
  // Wherever a descriptor places its group's metadata (inside the group,
  // or packed into the first group of a flex group), it is sound when it
  // lies inside the volume and takes no block of another group's.
  return EntryInsideVolume(entry, InodeTableBlocks(), blocksCount) && !claims_.Overlaps(entry, group);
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

bool ExtVolume::RebuildFlexEntry(std::uint32_t group, const std::vector<bool>& sound, GroupEntry& entry) const {
  // A flex group's bitmaps and tables are packed one group after another.
  const std::uint64_t perFlex = layout.groupsPerFlex;
  const std::uint64_t tableBlocks = InodeTableBlocks();
  if (group > 0 && sound[group - 1] && (group - 1) / perFlex == group / perFlex) {
    const GroupEntry& before = groups[group - 1];
    entry = GroupEntry{before.blockBitmap + 1, before.inodeBitmap + 1, before.inodeTable + tableBlocks};
    return EntryInsideVolume(entry, tableBlocks, blocksCount);
  }
  if (group + 1 < groups.size() && sound[group + 1] && (group + 1) / perFlex == group / perFlex) {
    const GroupEntry& after = groups[group + 1];
    if (after.blockBitmap == 0 || after.inodeBitmap == 0 || after.inodeTable < tableBlocks) return false;
    entry = GroupEntry{after.blockBitmap - 1, after.inodeBitmap - 1, after.inodeTable - tableBlocks};
    return true;
  }
  return false;
}

// The classic table is read whole; when that read comes up short, block by
// block, so that only the descriptor blocks that cannot be read are lost.
// Those are counted: their groups' inodes are missing from the tree, which
// must then not pass for complete.
void ExtVolume::ReadClassicDescriptors(std::optional<std::uint64_t> position, std::uint64_t bytes) {
  const std::uint64_t bs = blockSize;
  const std::uint64_t blocks = (bytes + bs - 1) / bs;
  if (!position) {
    for (std::uint64_t index = 0; index < blocks; ++index) LoseDescriptorBlock(index);
    return;
  }
  if (volumeDevice_->ReadAt(*position, descriptorTable.data(), bytes) == bytes) return;
  for (std::uint64_t index = 0; index < blocks; ++index) {
    const std::uint64_t length = std::min(bs, bytes - index * bs);
    std::uint8_t* at = descriptorTable.data() + index * bs;
    std::uint64_t offset = 0;
    if (CheckedAdd(*position, index * bs, &offset) && volumeDevice_->ReadAt(offset, at, length) == length) continue;
    std::fill(at, at + length, 0);
    LoseDescriptorBlock(index);
  }
}

void ExtVolume::LoseDescriptorBlock(std::uint64_t index) {
  ++unreadableBlocks;
  const std::uint64_t perBlock = descriptorStride == 0 ? 0 : blockSize / descriptorStride;
  const std::uint64_t first = index * perBlock;
  for (std::uint64_t g = first; g < first + perBlock && g < lostGroups_.size(); ++g) lostGroups_[g] = true;
}

bool ExtVolume::ReadDescriptorTable() {
  const std::uint64_t bs = blockSize;
  const std::uint64_t classicBlocks = layout.ClassicDescriptorBlocks();
  const std::uint64_t allBlocks = layout.DescriptorBlocks();
  const std::uint64_t tableBytes = groupCount * static_cast<std::uint64_t>(descriptorStride);
  // Whole blocks of descriptors the device cannot hold come from a damaged
  // superblock (a block size of gigabytes): nothing to allocate for.
  if (bs == 0 || allBlocks > BackingBytes() / bs) return false;
  try {
    descriptorTable.assign(allBlocks * bs, 0);
  } catch (const std::bad_alloc&) {
    Notify(kMemoryErrorText, "error");
    return false;
  }
  // The classic table starts in the block after the superblock's. A copy
  // lies at the start of its block, so its table follows one block after
  // it; the primary lies 1024 bytes into the volume.
  std::optional<std::uint64_t> position;
  if (usePrimarySuperblock) {
    position = (1024 / bs + 1) * bs;
  } else if (const auto copy = SuperblockOffset(); copy && *copy <= UINT64_MAX - bs) {
    position = *copy + bs;
  }
  const std::uint64_t classicBytes = std::min(classicBlocks * bs, (tableBytes + 511) / 512 * 512);
  if (classicBytes > 0) ReadClassicDescriptors(position, classicBytes);
  // META_BG: each further descriptor block lies in its meta-group's first
  // group; the copies in the second and last group stand in when it
  // cannot be read.
  for (std::uint64_t index = classicBlocks; index < allBlocks; ++index) {
    std::uint8_t* at = descriptorTable.data() + index * bs;
    bool read = false;
    for (int copy = 0; copy < 3 && !read; ++copy) {
      std::fill(at, at + bs, 0);
      read = ReadBlocks(BlockNumber(layout.MetaDescriptorBlock(index, copy)), at, blockSize);
    }
    if (!read) LoseDescriptorBlock(index);
  }
  descriptorTable.resize(tableBytes);
  return true;
}

bool ExtVolume::LoadGroupEntries() {
  groups.clear();
  descriptorTable.clear();
  claims_ = MetadataClaims{};
  lostGroups_.clear();
  if (!volumeDevice_ || blockSize == 0 || blocksPerGroup == 0) return false;
  const std::uint64_t count = (blocksCount + blocksPerGroup - 1) / blocksPerGroup;
  const std::uint64_t tableBytes = (count * descriptorStride + 511) / 512 * 512;
  // A count whose table the device cannot hold comes from a damaged superblock.
  if (count == 0 || count > 0xFFFFFFFFull || tableBytes > BackingBytes()) return false;
  groupCount = static_cast<std::uint32_t>(count);
  layout.groupCount = groupCount;
  try {
    groups.reserve(groupCount);
  } catch (const std::bad_alloc&) {
    Notify(kMemoryErrorText, "error");
    return false;
  }
  lostGroups_.assign(groupCount, false);
  if (!ReadDescriptorTable()) return false;

  std::uint64_t freeInodes = 0;
  for (std::uint32_t g = 0; g < groupCount; ++g) {
    groups.push_back(DecodeGroupEntry(descriptorTable, g, descriptorStride));
    freeInodes += GroupFreeInodes(descriptorTable, g, descriptorStride);
  }
  const std::uint64_t tableBlocks = InodeTableBlocks();
  const std::uint64_t reservedEnd = layout.GroupFirstBlock(0) + layout.BaseMetadataBlocks(0);
  claims_ = MetadataClaims(groups, tableBlocks, blocksCount, reservedEnd);
  std::vector<bool> sound(groupCount);
  for (std::uint32_t g = 0; g < groupCount; ++g) sound[g] = IsValidGroupEntry(groups[g], g);

  // Group 0's layout is the pattern of the groups with a superblock backup
  // on a file system without flex_bg.
  const GroupEntry& first = groups.front();
  const std::uint64_t tableOffset =
      EntryInsideVolume(first, tableBlocks, blocksCount) && first.inodeTable >= 3 ? first.inodeTable - 3 : 0;
  for (std::uint32_t g = 0; g < groupCount; ++g) {
    if (sound[g] || lostGroups_[g]) continue;
    GroupEntry rebuilt;
    if (flexPlacement) {
      if (RebuildFlexEntry(g, sound, rebuilt)) {
        groups[g] = rebuilt;
        sound[g] = true;
      }
      continue;
    }
    const std::uint32_t table = RebuildGroupEntry(g, tableOffset);
    if (table != 0) groups[g] = GroupEntry{table - 2ull, table - 1ull, table};
  }
  if (logicalVolume) {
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
