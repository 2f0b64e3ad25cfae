#include "extfs/group_descriptors.h"

#include "storage/byte_reader.h"

namespace ferrox {

GroupEntry DecodeGroupEntry(std::span<const std::uint8_t> table, std::uint64_t index, std::uint32_t stride) {
  const ByteReader reader(table);
  const std::uint64_t at = index * stride;
  GroupEntry entry;
  entry.blockBitmap = reader.Le32(at + 0);
  entry.inodeBitmap = reader.Le32(at + 4);
  entry.inodeTable = reader.Le32(at + 8);
  entry.freeInodes = reader.Le16(at + 0x0E);
  entry.flags = reader.Le16(at + 0x12);
  entry.unusedTableSlots = reader.Le16(at + 0x1C);
  if (stride >= 64) {
    entry.blockBitmap |= static_cast<std::uint64_t>(reader.Le32(at + 0x20)) << 32;
    entry.inodeBitmap |= static_cast<std::uint64_t>(reader.Le32(at + 0x24)) << 32;
    entry.inodeTable |= static_cast<std::uint64_t>(reader.Le32(at + 0x28)) << 32;
    entry.freeInodes |= static_cast<std::uint32_t>(reader.Le16(at + 0x2E)) << 16;
    entry.unusedTableSlots |= static_cast<std::uint32_t>(reader.Le16(at + 0x32)) << 16;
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
  return ByteReader(table).Le16(index * stride + 14);
}

}  // namespace ferrox
