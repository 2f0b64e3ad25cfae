#pragma once

#include <cstdint>
#include <span>

#include "volumes/ext_layout.h"

namespace ferrox {

// The superblock values the reader uses, decoded from the 1,024 bytes.
struct SuperblockFields {
  std::uint32_t inodesCount = 0;
  std::uint64_t blocksCount = 0;
  std::uint32_t firstDataBlock = 0;
  std::uint32_t freeInodesCount = 0;
  std::uint32_t blockSize = 0;  // 1024 << (s_log_block_size mod 32), 0 when it overflows 32 bits
  std::uint32_t logBlockSize = 0;    // s_log_block_size
  std::uint32_t logClusterSize = 0;  // s_log_cluster_size (bigalloc)
  std::uint32_t blocksPerGroup = 0;
  std::uint32_t inodesPerGroup = 0;
  std::uint16_t inodeSize = 0;
  std::uint32_t journalInode = 0;
  std::uint32_t featureIncompat = 0;
  std::uint16_t descriptorSize = 0;  // s_desc_size
  std::uint32_t featureCompat = 0;
  std::uint32_t featureRoCompat = 0;
  std::uint16_t reservedGdtBlocks = 0;     // s_reserved_gdt_blocks
  std::uint32_t firstMetaBg = 0;           // s_first_meta_bg
  std::uint8_t logGroupsPerFlex = 0;       // s_log_groups_per_flex
  std::uint32_t backupGroups[2] = {0, 0};  // s_backup_bgs (sparse_super2)

  // Bytes between two group descriptors: s_desc_size with the 64bit
  // feature (when it is a sane power of two from 64 to 1024), else 32.
  std::uint32_t DescriptorStride() const;
  bool Has64BitDescriptors() const { return DescriptorStride() > 32; }
  // GDT_CSUM or METADATA_CSUM: the descriptors are checksummed, and only
  // then do their INODE_UNINIT flag and unused-slot count mean anything.
  bool HasDescriptorChecksums() const { return (featureRoCompat & (kRoCompatGdtCsum | kRoCompatMetadataCsum)) != 0; }
};

SuperblockFields DecodeSuperblock(std::span<const std::uint8_t> bytes);

}  // namespace ferrox
