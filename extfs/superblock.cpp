#include "extfs/superblock.h"

#include "storage/byte_reader.h"

namespace ferrox {

std::uint32_t SuperblockFields::DescriptorStride() const {
  if ((featureIncompat & kIncompat64Bit) == 0) return 32;
  const std::uint32_t size = descriptorSize;
  if (size < 64 || size > 1024 || (size & (size - 1)) != 0) return 32;
  return size;
}

SuperblockFields DecodeSuperblock(std::span<const std::uint8_t> bytes) {
  const ByteReader sb(bytes);
  SuperblockFields f;
  f.inodesCount = sb.Le32(0x00);
  f.blocksCount = (static_cast<std::uint64_t>(sb.Le32(0x150)) << 32) | sb.Le32(0x04);
  f.freeInodesCount = sb.Le32(0x10);
  f.firstDataBlock = sb.Le32(0x14);
  // 32-bit arithmetic, as the on-disk value is meant: shifts of 22 and more
  // leave 0, which makes the superblock unusable.
  f.blockSize = static_cast<std::uint32_t>(1024ull << (sb.Le32(0x18) % 32));
  f.blocksPerGroup = sb.Le32(0x20);
  f.inodesPerGroup = sb.Le32(0x28);
  f.inodeSize = sb.Le16(0x58);
  f.journalInode = sb.Le32(0xE0);
  f.featureIncompat = sb.Le32(0x60);
  f.featureRoCompat = sb.Le32(0x64);
  f.descriptorSize = sb.Le16(0xFE);
  f.featureCompat = sb.Le32(0x5C);
  f.reservedGdtBlocks = sb.Le16(0xCE);
  f.firstMetaBg = sb.Le32(0x104);
  f.logGroupsPerFlex = sb.U8(0x174);
  f.backupGroups[0] = sb.Le32(0x24C);
  f.backupGroups[1] = sb.Le32(0x250);
  return f;
}

}  // namespace ferrox
