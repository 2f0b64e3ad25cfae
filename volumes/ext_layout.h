#pragma once

// The on-disk layout of EXT2/3/4 (all little-endian): the superblock, the
// group descriptors, the inode record, the extent tree, directory entries.
// The partition probes and the file-system reader both decode these bytes,
// so the offsets, bits and magic numbers live here once.

#include <cstddef>
#include <cstdint>

#include "storage/byte_reader.h"

namespace ferrox {

// --- superblock: 1,024 bytes, 1,024 bytes into the volume ---

inline constexpr std::size_t kSuperblockOffset = 1024;
inline constexpr std::size_t kSuperblockSize = 1024;
inline constexpr std::uint16_t kExtMagic = 0xEF53;

inline constexpr std::size_t kSbInodesCount = 0x00;
inline constexpr std::size_t kSbBlocksCountLo = 0x04;
inline constexpr std::size_t kSbFreeBlocksLo = 0x0C;
inline constexpr std::size_t kSbFreeInodes = 0x10;
inline constexpr std::size_t kSbFirstDataBlock = 0x14;
inline constexpr std::size_t kSbLogBlockSize = 0x18;
inline constexpr std::size_t kSbLogClusterSize = 0x1C;
inline constexpr std::size_t kSbBlocksPerGroup = 0x20;
inline constexpr std::size_t kSbInodesPerGroup = 0x28;
inline constexpr std::size_t kSbMagic = 0x38;
inline constexpr std::size_t kSbCreatorOs = 0x48;
inline constexpr std::size_t kSbInodeSize = 0x58;
inline constexpr std::size_t kSbBlockGroupNumber = 0x5A;  // group of this copy (0: the primary)
inline constexpr std::size_t kSbFeatureCompat = 0x5C;
inline constexpr std::size_t kSbFeatureIncompat = 0x60;
inline constexpr std::size_t kSbFeatureRoCompat = 0x64;
inline constexpr std::size_t kSbVolumeName = 0x78;
inline constexpr std::size_t kSbVolumeNameBytes = 16;
inline constexpr std::size_t kSbReservedGdtBlocks = 0xCE;
inline constexpr std::size_t kSbJournalInode = 0xE0;
// s_last_orphan: the first inode of the orphan chain, whose i_dtime names
// the next one (0 ends it).
inline constexpr std::size_t kSbLastOrphan = 0xE8;
inline constexpr std::size_t kSbDescriptorSize = 0xFE;
inline constexpr std::size_t kSbFirstMetaBg = 0x104;
inline constexpr std::size_t kSbBlocksCountHi = 0x150;
inline constexpr std::size_t kSbFreeBlocksHi = 0x158;
inline constexpr std::size_t kSbLogGroupsPerFlex = 0x174;
inline constexpr std::size_t kSbBackupGroups = 0x24C;     // two u32 (sparse_super2)
inline constexpr std::size_t kSbOrphanFileInode = 0x280;  // s_orphan_file_inum

// The smallest inode record a superblock may name (the original size).
inline constexpr std::uint16_t kGoodOldInodeSize = 128;

// Feature bits.
inline constexpr std::uint32_t kCompatHasJournal = 0x4;
inline constexpr std::uint32_t kCompatSparseSuper2 = 0x200;
inline constexpr std::uint32_t kCompatOrphanFile = 0x1000;
inline constexpr std::uint32_t kIncompatMetaBg = 0x10;
inline constexpr std::uint32_t kIncompatExtents = 0x40;
inline constexpr std::uint32_t kIncompat64Bit = 0x80;
inline constexpr std::uint32_t kIncompatFlexBg = 0x200;
inline constexpr std::uint32_t kRoCompatSparseSuper = 0x1;
inline constexpr std::uint32_t kRoCompatGdtCsum = 0x10;
inline constexpr std::uint32_t kRoCompatBigalloc = 0x200;
inline constexpr std::uint32_t kRoCompatMetadataCsum = 0x400;

// Each block of the orphan file: le32 inode numbers (0: an empty slot),
// then a tail of ob_magic and ob_checksum (le32 each) in its last 8 bytes.
inline constexpr std::size_t kOrphanBlockTailBytes = 8;
inline constexpr std::uint32_t kOrphanBlockMagic = 0x0B10CA04;

// Block size: 1024 << s_log_block_size, the shift taken mod 32 as the
// 32-bit field is meant. 64-bit here; a reader that holds the size in 32
// bits sees 0 for shifts of 22 and more, which makes the superblock
// unusable.
constexpr std::uint64_t ExtBlockSizeOfLog(std::uint32_t logBlockSize) { return 1024ull << (logBlockSize % 32); }
inline std::uint64_t ExtBlockSize(const ByteReader& superblock) {
  return ExtBlockSizeOfLog(superblock.Le32(kSbLogBlockSize));
}
// s_blocks_count, both halves.
inline std::uint64_t ExtBlocksCount(const ByteReader& superblock) {
  return (static_cast<std::uint64_t>(superblock.Le32(kSbBlocksCountHi)) << 32) | superblock.Le32(kSbBlocksCountLo);
}

// --- group descriptor: 32 bytes, 64 and more with the 64bit feature ---

inline constexpr std::size_t kGdBlockBitmapLo = 0x00;
inline constexpr std::size_t kGdInodeBitmapLo = 0x04;
inline constexpr std::size_t kGdInodeTableLo = 0x08;
inline constexpr std::size_t kGdFreeInodesLo = 0x0E;
inline constexpr std::size_t kGdFlags = 0x12;
inline constexpr std::size_t kGdUnusedInodesLo = 0x1C;
inline constexpr std::size_t kGdBlockBitmapHi = 0x20;
inline constexpr std::size_t kGdInodeBitmapHi = 0x24;
inline constexpr std::size_t kGdInodeTableHi = 0x28;
inline constexpr std::size_t kGdFreeInodesHi = 0x2E;
inline constexpr std::size_t kGdUnusedInodesHi = 0x32;
// bg_flags: the group's inode table, or its block bitmap, never initialised.
inline constexpr std::uint16_t kGroupInodeUninit = 0x1;
inline constexpr std::uint16_t kGroupBlockUninit = 0x2;

// --- inode record ---

// Reserved inodes: the root directory, the journal (s_journal_inum names
// it; this is where mke2fs puts it).
inline constexpr std::uint32_t kRootDirectoryInode = 2;
inline constexpr std::uint32_t kReservedJournalInode = 8;

// Bytes of each inode slot the reader decodes, whatever the inode size.
inline constexpr std::size_t kInodeCoreBytes = 132;
inline constexpr std::size_t kInodeMode = 0x00;
inline constexpr std::size_t kInodeSizeLo = 0x04;
inline constexpr std::size_t kInodeChangeTime = 0x0C;
inline constexpr std::size_t kInodeDeletionTime = 0x14;
inline constexpr std::size_t kInodeLinks = 0x1A;
inline constexpr std::size_t kInodeSectors = 0x1C;  // i_blocks_lo
inline constexpr std::size_t kInodeSectorsHi = 0x74;  // l_i_blocks_high (huge_file)
inline constexpr std::uint32_t kRoCompatHugeFile = 0x8;
inline constexpr std::uint32_t kHugeFileFlag = 0x40000;  // i_blocks counts file-system blocks
inline constexpr std::size_t kInodeFlags = 0x20;
inline constexpr std::size_t kInodeBlock = 0x28;  // i_block: 15 pointers or the extent root
inline constexpr std::size_t kInodeAttributeBlock = 0x68;
inline constexpr std::size_t kInodeSizeHi = 0x6C;
inline constexpr std::size_t kInodeGeneration = 0x64;
// i_crtime, in the extra part: there when i_extra_isize reaches past it.
inline constexpr std::size_t kInodeCreationTime = 0x90;
inline constexpr std::size_t kInodeExtraSize = 0x80;
// Bytes of i_block, where a fast symbolic link keeps its target and an
// inline-data inode the start of its data.
inline constexpr std::size_t kInodeBlockBytes = 60;

// i_block of a block-mapped inode: 12 direct pointers, then the single,
// double and triple indirect ones.
inline constexpr std::uint32_t kBlockPointers = 15;
inline constexpr std::uint32_t kDirectBlockPointers = 12;

// i_flags.
inline constexpr std::uint32_t kExtentsFlag = 0x80000;
inline constexpr std::uint32_t kInlineDataFlag = 0x10000000;

// File type bits of i_mode.
inline constexpr std::uint16_t kModeTypeMask = 0xF000;
inline constexpr std::uint16_t kModeRegular = 0x8000;
inline constexpr std::uint16_t kModeDirectory = 0x4000;
inline constexpr std::uint16_t kModeSymlink = 0xA000;

// Extended attributes kept in the inode's extra space, after
// i_extra_isize: a magic, then 16-byte entry headers with their names.
inline constexpr std::uint32_t kInodeAttributeMagic = 0xEA020000;
inline constexpr std::size_t kAttributeEntryHeader = 16;
// Name index of "system." attributes ("system.data" holds inline data).
inline constexpr std::uint8_t kSystemAttributeIndex = 7;

// i_size, both halves.
inline std::uint64_t InodeSize(const ByteReader& inode) {
  return (static_cast<std::uint64_t>(inode.Le32(kInodeSizeHi)) << 32) | inode.Le32(kInodeSizeLo);
}

// i_crtime, or 0 where the inode's extra part does not reach it.
inline std::uint32_t InodeCreationTime(const ByteReader& inode) {
  if (inode.size() < kInodeCreationTime + 4) return 0;
  if (kInodeExtraSize + inode.Le16(kInodeExtraSize) < kInodeCreationTime + 4) return 0;
  return inode.Le32(kInodeCreationTime);
}

// --- extent tree: a 12-byte header, then 12-byte entries ---

inline constexpr std::uint16_t kExtentMagic = 0xF30A;
inline constexpr std::size_t kExtentHeaderBytes = 12;
inline constexpr std::size_t kExtentEntryBytes = 12;
inline constexpr std::size_t kEhMagic = 0;
inline constexpr std::size_t kEhEntries = 2;
inline constexpr std::size_t kEhMax = 4;
inline constexpr std::size_t kEhDepth = 6;
inline constexpr std::size_t kEhGeneration = 8;
// Entries of the root that fit in i_block.
inline constexpr std::uint16_t kInodeExtentRootEntries = 4;
// Leaf entry: ee_block u32, ee_len u16, ee_start_hi u16, ee_start_lo u32.
inline constexpr std::size_t kEeLogicalBlock = 0;
inline constexpr std::size_t kEeLength = 4;
inline constexpr std::size_t kEeStartHi = 6;
inline constexpr std::size_t kEeStartLo = 8;
// Index entry: ei_block u32, ei_leaf_lo u32, ei_leaf_hi u16.
inline constexpr std::size_t kEiLeafLo = 4;
inline constexpr std::size_t kEiLeafHi = 8;
inline constexpr std::size_t kEiUnused = 10;
// Lengths above this mark a preallocated (unwritten) extent.
inline constexpr std::uint16_t kInitializedExtentMax = 32768;

// The first block of a leaf entry and the child block of an index entry.
inline std::uint64_t ExtentLeafStart(const ByteReader& entry) {
  return (static_cast<std::uint64_t>(entry.Le16(kEeStartHi)) << 32) | entry.Le32(kEeStartLo);
}
inline std::uint64_t ExtentIndexChild(const ByteReader& entry) {
  return (static_cast<std::uint64_t>(entry.Le16(kEiLeafHi)) << 32) | entry.Le32(kEiLeafLo);
}

// --- directory entry: inode u32, rec_len u16, name_len u8, file_type u8, name ---

inline constexpr std::uint32_t kDirEntryHeader = 8;
inline constexpr std::size_t kDeInode = 0;
inline constexpr std::size_t kDeRecordLength = 4;
inline constexpr std::size_t kDeNameLength = 6;
inline constexpr std::size_t kDeFileType = 7;
// File types of a directory entry that the reader acts on (0: unknown, a
// file system without the filetype feature).
inline constexpr std::uint8_t kDirEntryUnknown = 0;
inline constexpr std::uint8_t kDirEntryFile = 1;
inline constexpr std::uint8_t kDirEntryDirectory = 2;
inline constexpr std::uint8_t kDirEntrySymlink = 7;
// An inline-data folder's i_block starts with its parent's inode number;
// its entries follow.
inline constexpr std::size_t kInlineDirParentBytes = 4;

}  // namespace ferrox
