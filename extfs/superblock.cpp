/*
 * Turns raw superblock bytes into typed fields and derives the spacing of group descriptors from
 * them. Decoding copies values as found and rejects nothing, so a damaged superblock still yields
 * fields, and their ranges have to be checked before they are used as divisors or sizes.
 */
#include "extfs/superblock.h"

#include "storage/byte_reader.h"

namespace ferrox {

std::uint32_t SuperblockFields::DescriptorStride() const {
  if ((featureIncompat & kIncompat64Bit) == 0) return 32;
  const std::uint32_t size = descriptorSize;
  // A power of two has one bit set, so size & (size - 1) is 0 only for those: 64 & 63 gives 0,
  // while 96 & 95 gives 64 and falls back to 32.
  if (size < 64 || size > 1024 || (size & (size - 1)) != 0) return 32;
  return size;
}

SuperblockFields DecodeSuperblock(std::span<const std::uint8_t> bytes) {
  const ByteReader sb(bytes);
  SuperblockFields f;
  f.inodesCount = sb.Le32(kSbInodesCount);
  f.blocksCount = ExtBlocksCount(sb);
  f.freeInodesCount = sb.Le32(kSbFreeInodes);
  f.firstDataBlock = sb.Le32(kSbFirstDataBlock);
  // Held in 32 bits, as the on-disk value is meant: shifts of 22 and more
  // leave 0, which makes the superblock unusable.
  f.blockSize = static_cast<std::uint32_t>(ExtBlockSize(sb));
  f.logBlockSize = sb.Le32(kSbLogBlockSize);
  f.logClusterSize = sb.Le32(kSbLogClusterSize);
  f.blocksPerGroup = sb.Le32(kSbBlocksPerGroup);
  f.inodesPerGroup = sb.Le32(kSbInodesPerGroup);
  f.inodeSize = sb.Le16(kSbInodeSize);
  f.journalInode = sb.Le32(kSbJournalInode);
  f.featureIncompat = sb.Le32(kSbFeatureIncompat);
  f.featureRoCompat = sb.Le32(kSbFeatureRoCompat);
  f.descriptorSize = sb.Le16(kSbDescriptorSize);
  f.featureCompat = sb.Le32(kSbFeatureCompat);
  f.reservedGdtBlocks = sb.Le16(kSbReservedGdtBlocks);
  f.firstMetaBg = sb.Le32(kSbFirstMetaBg);
  f.logGroupsPerFlex = sb.U8(kSbLogGroupsPerFlex);
  f.backupGroups[0] = sb.Le32(kSbBackupGroups);
  f.backupGroups[1] = sb.Le32(kSbBackupGroups + 4);
  return f;
}

}  // namespace ferrox
