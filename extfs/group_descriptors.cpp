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
  if (stride >= 64) {
    entry.blockBitmap |= static_cast<std::uint64_t>(reader.Le32(at + 0x20)) << 32;
    entry.inodeBitmap |= static_cast<std::uint64_t>(reader.Le32(at + 0x24)) << 32;
    entry.inodeTable |= static_cast<std::uint64_t>(reader.Le32(at + 0x28)) << 32;
  }
  return entry;
}

std::uint32_t GroupFreeInodes(std::span<const std::uint8_t> table, std::uint64_t index, std::uint32_t stride) {
  return ByteReader(table).Le16(index * stride + 14);
}

}  // namespace ferrox
