#include "extfs/group_layout.h"

#include <algorithm>

namespace ferrox {

namespace {

bool IsPowerOf(std::uint64_t value, std::uint64_t base) {
  while (value > 1 && value % base == 0) value /= base;
  return value == 1;
}

// s_log_groups_per_flex above this is damage: the flag is then honoured
// with flex groups of one group.
constexpr std::uint8_t kMaxLogGroupsPerFlex = 31;

}  // namespace

GroupLayout GroupLayoutOf(const SuperblockFields& fields) {
  GroupLayout layout;
  layout.blockSize = fields.blockSize;
  layout.blocksPerGroup = fields.blocksPerGroup;
  layout.firstDataBlock = fields.firstDataBlock < fields.blocksPerGroup ? fields.firstDataBlock : 0;
  layout.blocksCount = fields.blocksCount;
  layout.groupCount = fields.blocksPerGroup ? (fields.blocksCount + fields.blocksPerGroup - 1) / fields.blocksPerGroup : 0;
  layout.descriptorStride = fields.DescriptorStride();
  layout.metaBg = (fields.featureIncompat & kIncompatMetaBg) != 0;
  layout.firstMetaBg = fields.firstMetaBg;
  layout.flexBg = (fields.featureIncompat & kIncompatFlexBg) != 0;
  layout.groupsPerFlex =
      fields.logGroupsPerFlex <= kMaxLogGroupsPerFlex ? std::uint64_t{1} << fields.logGroupsPerFlex : 1;
  layout.sparseSuper = (fields.featureRoCompat & kRoCompatSparseSuper) != 0;
  layout.sparseSuper2 = (fields.featureCompat & kCompatSparseSuper2) != 0;
  layout.backupGroups[0] = fields.backupGroups[0];
  layout.backupGroups[1] = fields.backupGroups[1];
  layout.reservedGdtBlocks = fields.reservedGdtBlocks;
  return layout;
}

bool GroupLayout::HasSuperblock(std::uint64_t group) const {
  if (group == 0) return true;
  if (sparseSuper2) return group == backupGroups[0] || group == backupGroups[1];
  if (group == 1 || !sparseSuper) return true;
  return IsPowerOf(group, 3) || IsPowerOf(group, 5) || IsPowerOf(group, 7);
}

std::uint64_t GroupLayout::DescriptorBlocks() const {
  if (blockSize == 0) return 0;
  return (groupCount * descriptorStride + blockSize - 1) / blockSize;
}

std::uint64_t GroupLayout::ClassicDescriptorBlocks() const {
  const std::uint64_t all = DescriptorBlocks();
  return metaBg ? std::min<std::uint64_t>(firstMetaBg, all) : all;
}

std::uint64_t GroupLayout::MetaDescriptorBlock(std::uint64_t index, int copy) const {
  const std::uint64_t perBlock = DescriptorsPerBlock();
  const std::uint64_t first = index * perBlock;
  std::uint64_t group = first;
  if (copy == 1) group = first + 1;
  if (copy == 2) group = first + perBlock - 1;
  return GroupFirstBlock(group) + (HasSuperblock(group) ? 1 : 0);
}

std::uint64_t GroupLayout::BaseMetadataBlocks(std::uint64_t group) const {
  const std::uint64_t superblock = HasSuperblock(group) ? 1 : 0;
  const std::uint64_t perBlock = DescriptorsPerBlock();
  if (!metaBg || perBlock == 0 || group < static_cast<std::uint64_t>(firstMetaBg) * perBlock) {
    return superblock ? 1 + ClassicDescriptorBlocks() + reservedGdtBlocks : 0;
  }
  const std::uint64_t first = group / perBlock * perBlock;
  const bool holdsDescriptors = group == first || group == first + 1 || group == first + perBlock - 1;
  return superblock + (holdsDescriptors ? 1 : 0);
}

}  // namespace ferrox
