#include "extfs/ext_file_system.h"

#include <algorithm>
#include <new>

#include "extfs/group_bound.h"
#include "storage/checked_math.h"
#include "storage/notifier.h"
#include "volumes/fs_probes.h"

namespace ferrox {

std::uint64_t ExtFileSystem::BackingBytes() const { return device ? device->Size() : 0; }

void ExtFileSystem::Close() {
  device.reset();
  source.reset();
}

std::optional<std::uint64_t> ExtFileSystem::SuperblockOffset() const {
  if (usePrimarySuperblock) return 1024;
  // A copy is named by its sector on the source; one before the volume's
  // start is no copy of this file system.
  if (altSuperblockSector < startSector || altSuperblockSector - startSector > UINT64_MAX / 512) return std::nullopt;
  return (altSuperblockSector - startSector) * 512;
}

bool ExtFileSystem::ReadSuperblockBytes(std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), 0);
  if (!device) return false;
  const auto offset = SuperblockOffset();
  // A superblock read in part would be decoded from zeros where the rest
  // should be: the volume does not open.
  return offset && device->ReadAt(*offset, out.data(), out.size()) == out.size();
}

bool ExtFileSystem::ReadSuperblock() {
  if (!device) return false;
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
  firstDataBlock = fields.firstDataBlock < fields.blocksPerGroup ? fields.firstDataBlock : 0;
  // Placement follows the superblock's own flags, never the variant name:
  // an ext4 without a journal is named EXT2 yet packs its groups' tables.
  layout = GroupLayoutOf(fields);
  inodeTableSectors = 0;
  volumeBytes = 0;

  if (!IsValidSuperblock(bytes)) return false;
  if (fields.blockSize == 0 || fields.blocksPerGroup == 0 || fields.inodesCount == 0 || fields.inodesPerGroup == 0) {
    return false;
  }
  const std::uint64_t tableBytes = static_cast<std::uint64_t>(fields.inodeSize) * fields.inodesPerGroup;
  // One group's inode table is read whole into memory: a table larger than
  // the device could hold comes from a damaged superblock.
  if (tableBytes > BackingBytes() || tableBytes > 0xFFFFFFFFull - 511) return false;
  inodeTableSectors = static_cast<std::uint32_t>((tableBytes + 511) / 512);
  volumeBytes = static_cast<std::uint64_t>(fields.blockSize) * fields.blocksCount;
  return true;
}

std::uint64_t ExtFileSystem::InodeTableBlocks() const {
  if (blockSize() == 0) return 1;
  return std::max<std::uint64_t>(CeilDiv(static_cast<std::uint64_t>(inodeTableSectors) * 512, blockSize()), 1);
}

bool ExtFileSystem::IsValidGroupEntry(const GroupEntry& entry, std::uint32_t group) const {
  // Wherever a descriptor places its group's metadata (inside the group,
  // or packed into the first group of a flex group), it is sound when it
  // lies inside the volume and takes no block of another group's.
  return EntryInsideVolume(entry, InodeTableBlocks(), blocksCount()) && !claims_.Overlaps(entry, group);
}

std::uint32_t ExtFileSystem::RebuildGroupEntry(std::uint32_t group, std::uint64_t tableOffset) {
  if (usePrimarySuperblock == 0 || group == 0 || tableOffset == 0) return 0;
  // A group's first block is one past the multiple of blocksPerGroup on a
  // file system with 1 KiB blocks (s_first_data_block 1).
  const std::uint64_t first = static_cast<std::uint64_t>(group) * blocksPerGroup() + firstDataBlock;
  std::vector<std::uint8_t> block(blockSize(), 0);
  if (!ReadBlocks(BlockNumber(first), block.data(), blockSize())) return 0;
  // A group that starts with a superblock backup is laid out like group 0
  // (whose table lies tableOffset + 3 blocks after its first block); one
  // without starts with its two bitmaps.
  const std::uint64_t table = IsValidSuperblock(block) ? first - firstDataBlock + tableOffset + 3 : first + 2;
  return static_cast<std::uint32_t>(table);
}

bool ExtFileSystem::RebuildFlexEntry(std::uint32_t group, const std::vector<bool>& sound, GroupEntry& entry) const {
  // A flex group's bitmaps and tables are packed one group after another.
  const std::uint64_t perFlex = layout.groupsPerFlex;
  const std::uint64_t tableBlocks = InodeTableBlocks();
  if (group > 0 && sound[group - 1] && (group - 1) / perFlex == group / perFlex) {
    const GroupEntry& before = groups[group - 1];
    entry = GroupEntry{before.blockBitmap + 1, before.inodeBitmap + 1, before.inodeTable + tableBlocks};
    return EntryInsideVolume(entry, tableBlocks, blocksCount());
  }
  if (group + 1 < groups.size() && sound[group + 1] && (group + 1) / perFlex == group / perFlex) {
    const GroupEntry& after = groups[group + 1];
    if (after.blockBitmap == 0 || after.inodeBitmap == 0 || after.inodeTable < tableBlocks) return false;
    entry = GroupEntry{after.blockBitmap - 1, after.inodeBitmap - 1, after.inodeTable - tableBlocks};
    return true;
  }
  return false;
}

// Those lost are counted: their groups' inodes are missing from the tree,
// which must then not pass for complete.
void ExtFileSystem::ReadClassicDescriptors(std::optional<std::uint64_t> position, std::uint64_t bytes) {
  const std::uint64_t bs = blockSize();
  const std::uint64_t blocks = CeilDiv(bytes, bs);
  if (!position) {
    for (std::uint64_t index = 0; index < blocks; ++index) LoseDescriptorBlock(index);
    return;
  }
  if (device->ReadAt(*position, descriptorTable.data(), bytes) == bytes) return;
  for (std::uint64_t index = 0; index < blocks; ++index) {
    const std::uint64_t length = std::min(bs, bytes - index * bs);
    std::uint8_t* at = descriptorTable.data() + index * bs;
    std::uint64_t offset = 0;
    if (CheckedAdd(*position, index * bs, &offset) && device->ReadAt(offset, at, length) == length) continue;
    std::fill(at, at + length, 0);
    LoseDescriptorBlock(index);
  }
}

void ExtFileSystem::LoseDescriptorBlock(std::uint64_t index) {
  ++unreadableBlocks;
  const std::uint64_t stride = descriptorStride();
  const std::uint64_t perBlock = stride == 0 ? 0 : blockSize() / stride;
  const std::uint64_t first = index * perBlock;
  for (std::uint64_t g = first; g < first + perBlock && g < lostGroups_.size(); ++g) lostGroups_[g] = true;
}

bool ExtFileSystem::ReadDescriptorTable() {
  const std::uint64_t bs = blockSize();
  const std::uint64_t tableBytes = groupCount * static_cast<std::uint64_t>(descriptorStride());
  // Only the descriptors of the groups the device holds are read.
  const std::uint64_t allBlocks = bs == 0 ? 0 : CeilDiv(tableBytes, bs);
  const std::uint64_t classicBlocks = std::min(layout.ClassicDescriptorBlocks(), allBlocks);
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
      read = ReadBlocks(BlockNumber(layout.MetaDescriptorBlock(index, copy)), at, blockSize());
    }
    if (!read) LoseDescriptorBlock(index);
  }
  descriptorTable.resize(tableBytes);
  return true;
}

bool ExtFileSystem::LoadGroupEntries() {
  groups.clear();
  descriptorTable.clear();
  descriptorFreeInodes = 0;
  claims_ = MetadataClaims{};
  lostGroups_.clear();
  groupsPastDevice = 0;
  if (!device || blockSize() == 0 || blocksPerGroup() == 0) return false;
  const std::uint64_t claimed = CeilDiv(blocksCount(), blocksPerGroup());
  if (claimed == 0 || claimed > 0xFFFFFFFFull) return false;
  // The layout keeps the claimed count (it places the descriptor blocks
  // and what they reserve); only the groups the device holds are read.
  layout.groupCount = claimed;
  const std::uint64_t count = GroupsOnDevice(layout, BackingBytes() / blockSize(), InodeTableBlocks());
  const std::uint64_t stride = descriptorStride();
  const std::uint64_t tableBytes = (count * stride + 511) / 512 * 512;
  // A count whose table the device cannot hold comes from a damaged superblock.
  if (tableBytes > BackingBytes()) return false;
  groupCount = static_cast<std::uint32_t>(count);
  groupsPastDevice = claimed - count;
  try {
    groups.reserve(groupCount);
  } catch (const std::bad_alloc&) {
    Notify(kMemoryErrorText, "error");
    return false;
  }
  lostGroups_.assign(groupCount, false);
  if (!ReadDescriptorTable()) return false;

  for (std::uint32_t g = 0; g < groupCount; ++g) {
    groups.push_back(DecodeGroupEntry(descriptorTable, g, static_cast<std::uint32_t>(stride)));
    descriptorFreeInodes += GroupFreeInodes(descriptorTable, g, static_cast<std::uint32_t>(stride));
  }
  const std::uint64_t tableBlocks = InodeTableBlocks();
  const std::uint64_t reservedEnd = layout.GroupFirstBlock(0) + layout.BaseMetadataBlocks(0);
  claims_ = MetadataClaims(groups, tableBlocks, blocksCount(), reservedEnd);
  std::vector<bool> sound(groupCount);
  for (std::uint32_t g = 0; g < groupCount; ++g) sound[g] = IsValidGroupEntry(groups[g], g);

  // Group 0's layout is the pattern of the groups with a superblock backup
  // on a file system without flex_bg.
  const GroupEntry& first = groups.front();
  const std::uint64_t tableOffset =
      EntryInsideVolume(first, tableBlocks, blocksCount()) && first.inodeTable >= 3 ? first.inodeTable - 3 : 0;
  for (std::uint32_t g = 0; g < groupCount; ++g) {
    if (sound[g] || lostGroups_[g]) continue;
    GroupEntry rebuilt;
    if (layout.flexBg) {
      if (RebuildFlexEntry(g, sound, rebuilt)) {
        groups[g] = rebuilt;
        sound[g] = true;
      }
      continue;
    }
    const std::uint32_t table = RebuildGroupEntry(g, tableOffset);
    if (table != 0) groups[g] = GroupEntry{table - 2ull, table - 1ull, table};
  }
  return !groups.empty();
}

bool ExtFileSystem::ReadBlocks(BlockNumber block, void* buffer, std::uint32_t byteCount) {
  return Read(block, buffer, byteCount, ReadPath::kCached);
}

bool ExtFileSystem::ReadBlocksDirect(BlockNumber block, void* buffer, std::uint32_t byteCount) {
  return Read(block, buffer, byteCount, ReadPath::kDirect);
}

bool ExtFileSystem::Read(BlockNumber block, void* buffer, std::uint32_t byteCount, ReadPath path) {
  if (byteCount == 0 || buffer == nullptr) return false;
  // Every block of the volume, the last one included, can be read; only the
  // first block is checked, a long read may run past the end.
  if (block.value() >= blocksCount()) return false;
  // A damaged superblock can claim more blocks than 64-bit byte offsets
  // reach; such a block would wrap round to the start of the volume.
  std::uint64_t offset = 0;
  if (blockSize() == 0 || !CheckedMul(block.value(), std::uint64_t{blockSize()}, &offset)) return false;
  if (!device) return false;
  const std::size_t got =
      path == ReadPath::kDirect ? device->ReadDirect(offset, buffer, byteCount) : device->ReadAt(offset, buffer, byteCount);
  return got == byteCount;
}

bool ExtFileSystem::BlockOnDevice(std::uint64_t block) const {
  if (blockSize() == 0 || block >= blocksCount()) return false;
  return block <= UINT64_MAX / blockSize() && block * blockSize() < BackingBytes();
}

std::optional<InodeLocation> ExtFileSystem::LocateInode(InodeNumber number) const {
  if (number.value() == 0 || inodesPerGroup() == 0) return std::nullopt;
  const std::uint32_t group = (number.value() - 1) / inodesPerGroup();
  if (group >= groups.size()) return std::nullopt;
  InodeLocation where;
  where.group = GroupNumber(group);
  where.slot = (number.value() - 1) % inodesPerGroup();
  where.tableBlock = BlockNumber(groups[group].inodeTable);
  where.byteOffset = static_cast<std::uint64_t>(where.slot) * inodeSize();
  return where;
}

std::uint32_t ExtFileSystem::InodeSlotsInUse(std::uint32_t group) const {
  if (group >= groups.size()) return inodesPerGroup();
  return ::ferrox::InodeSlotsInUse(groups[group], group, inodesPerGroup(), descriptorChecksums());
}

}  // namespace ferrox
