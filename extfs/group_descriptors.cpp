#include "extfs/group_descriptors.h"

#include "storage/byte_reader.h"

namespace ferrox {

GroupEntry DecodeGroupEntry(std::span<const std::uint8_t> table, std::uint64_t index, std::uint32_t stride) {
  const ByteReader reader(table);
  const std::uint64_t at = index * stride;
  GroupEntry entry;
  entry.blockBitmap = reader.Le32(at + kGdBlockBitmapLo);
  entry.inodeBitmap = reader.Le32(at + kGdInodeBitmapLo);
  entry.inodeTable = reader.Le32(at + kGdInodeTableLo);
  entry.freeInodes = reader.Le16(at + kGdFreeInodesLo);
  entry.flags = reader.Le16(at + kGdFlags);
  entry.unusedTableSlots = reader.Le16(at + kGdUnusedInodesLo);
  if (stride >= 64) {
    entry.blockBitmap |= static_cast<std::uint64_t>(reader.Le32(at + kGdBlockBitmapHi)) << 32;
    entry.inodeBitmap |= static_cast<std::uint64_t>(reader.Le32(at + kGdInodeBitmapHi)) << 32;
    entry.inodeTable |= static_cast<std::uint64_t>(reader.Le32(at + kGdInodeTableHi)) << 32;
    entry.freeInodes |= static_cast<std::uint32_t>(reader.Le16(at + kGdFreeInodesHi)) << 16;
    entry.unusedTableSlots |= static_cast<std::uint32_t>(reader.Le16(at + kGdUnusedInodesHi)) << 16;
  }
  return entry;
}

std::uint32_t InodeSlotsInUse(const GroupEntry& entry, std::uint64_t group, std::uint32_t inodesPerGroup,
                              bool checksummed) {
  if (!checksummed) return inodesPerGroup;
  const std::uint32_t unused =
      (entry.flags & kGroupInodeUninit) != 0 && group != 0 ? inodesPerGroup : entry.unusedTableSlots;
  // Slots never used are free: a descriptor that counts fewer free inodes
  // than unused slots is damaged, and its table is read whole.
  if (unused > inodesPerGroup || unused > entry.freeInodes) return inodesPerGroup;
  return inodesPerGroup - unused;
}

std::uint32_t GroupFreeInodes(std::span<const std::uint8_t> table, std::uint64_t index, std::uint32_t stride) {
  return ByteReader(table).Le16(index * stride + kGdFreeInodesLo);
}

}  // namespace ferrox
