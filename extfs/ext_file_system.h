#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "extfs/ext_ids.h"
#include "extfs/group_descriptors.h"
#include "extfs/group_layout.h"
#include "extfs/inode.h"
#include "extfs/metadata_claims.h"
#include "extfs/superblock.h"
#include "storage/device.h"
#include "storage/lvm_records.h"

namespace ferrox {

// The file system of an opened EXT2/3/4 volume: where it lies, its
// superblock decoded once, one GroupEntry per block group with the layout
// and metadata claims they were checked against, and the one device every
// byte is read through (byte 0 is the volume's first: a slice of the
// partition's source, or the logical volume's device). Everything here
// belongs to one open: a new open starts from a value-initialised one.
class ExtFileSystem {
 public:
  // --- where the volume lies (set by the configuration) ---

  // The source of a partition's volume (null for a logical volume).
  std::shared_ptr<Device> source;
  // The device every read of the volume goes through (null before a
  // configuration, after a failed logical-volume open and after Close).
  std::unique_ptr<Device> device;
  // The logical volume this volume reads (null for a partition).
  const LvmLogicalVolume* logicalVolume = nullptr;
  // The volume's first sector on the source, and its length in sectors
  // where a caller knows it (0: up to the device's end).
  std::uint64_t startSector = 0;
  std::uint64_t sectorCount = 0;
  // The chosen superblock copy, by its sector on the source, when
  // usePrimarySuperblock is 0.
  std::uint64_t altSuperblockSector = 0;
  std::uint32_t usePrimarySuperblock = 1;

  // --- the superblock read last, decoded once, and what follows from it ---

  SuperblockFields superblock;
  std::uint32_t blockSize() const { return superblock.blockSize; }
  std::uint64_t blocksCount() const { return superblock.blocksCount; }
  std::uint32_t blocksPerGroup() const { return superblock.blocksPerGroup; }
  std::uint32_t inodesCount() const { return superblock.inodesCount; }
  std::uint32_t freeInodesCount() const { return superblock.freeInodesCount; }
  std::uint32_t inodesPerGroup() const { return superblock.inodesPerGroup; }
  std::uint16_t inodeSize() const { return superblock.inodeSize; }
  std::uint32_t journalInode() const { return superblock.journalInode; }
  // Bytes between two group descriptors.
  std::uint32_t descriptorStride() const { return superblock.DescriptorStride(); }
  // The descriptors are checksummed (their unused-slot counts hold).
  bool descriptorChecksums() const { return superblock.HasDescriptorChecksums(); }

  // s_first_data_block when it lies inside the first group (1 with 1 KiB
  // blocks, where each group starts one block after a multiple of
  // blocksPerGroup), else 0.
  std::uint32_t firstDataBlock = 0;
  // One group's inode table, in sectors.
  std::uint32_t inodeTableSectors = 0;
  // blockSize x blocksCount of a superblock that passed.
  std::uint64_t volumeBytes = 0;
  // Where the descriptors and the groups' fixed metadata lie (feature flags
  // of the superblock read last; layout.flexBg: a group's bitmaps and inode
  // table may lie outside the group).
  GroupLayout layout;

  // --- the group descriptors (LoadGroupEntries) ---

  std::vector<GroupEntry> groups;
  // The groups the device holds (GroupsOnDevice), as many as `groups`.
  std::uint32_t groupCount = 0;
  // Groups the block count claims beyond those: unreadable as one range.
  std::uint64_t groupsPastDevice = 0;
  // The descriptors of all groups as LoadGroupEntries found them, groupCount
  // x descriptorStride() bytes (from the classic table and the meta_bg blocks).
  std::vector<std::uint8_t> descriptorTable;
  // The sum of the descriptors' free-inode counts.
  std::uint64_t descriptorFreeInodes = 0;

  // The journal's blocks as the journal scan mapped them: journal block ->
  // volume block.
  std::map<std::uint32_t, std::uint32_t> journalMap;

  // Blocks that could not be read, or did not hold the structure expected
  // there, during the running operation (a tree build, an export): every
  // operation starts it at 0 and reports it once at its end.
  std::uint64_t unreadableBlocks = 0;

  // Bytes the device behind the volume can hold (caps sizes taken from disk).
  std::uint64_t BackingBytes() const;
  // Closes the source (and the volume's device over it).
  void Close();

  // Reads the superblock the volume uses (the primary, or the chosen copy)
  // into `out` (kSuperblockSize bytes). False without a device, for a copy
  // outside the volume, and when the read comes up short (what could not be
  // read stays zero).
  bool ReadSuperblockBytes(std::span<std::uint8_t> out);
  // Reads and decodes the superblock; false when it is no usable one.
  bool ReadSuperblock();
  // Reads and checks the descriptors of every group, rebuilding damaged ones
  // where the layout allows; false when there are none.
  bool LoadGroupEntries();
  // True when the descriptor lies inside the volume and takes no block of
  // another group's descriptor (as LoadGroupEntries read them) or of the
  // primary superblock area, wherever it places its group's metadata.
  bool IsValidGroupEntry(const GroupEntry& entry, std::uint32_t group) const;
  // The inode table of a damaged descriptor on a file system without
  // flex_bg, from the group's first block (0: none).
  std::uint32_t RebuildGroupEntry(std::uint32_t group, std::uint64_t tableOffset);

  // Fills `buffer` with `byteCount` bytes from the first byte of `block`.
  bool ReadBlocks(BlockNumber block, void* buffer, std::uint32_t byteCount);
  // The same past the operating system's cache (Device::ReadDirect), for
  // the retry of a read that failed: a buffered read fails the whole
  // cached folio around a bad block, a direct one only the block.
  bool ReadBlocksDirect(BlockNumber block, void* buffer, std::uint32_t byteCount);
  // True when `block` lies inside the volume and on its device.
  bool BlockOnDevice(std::uint64_t block) const;

  // Where inode `number` lies: its group, slot and table block.
  std::optional<InodeLocation> LocateInode(InodeNumber number) const;
  // Slots of group `group`'s inode table that hold inodes of this file
  // system (the rest are stale and never decoded, by the tree or a scan).
  std::uint32_t InodeSlotsInUse(std::uint32_t group) const;
  // Blocks one group's inode table takes (at least 1).
  std::uint64_t InodeTableBlocks() const;
  // True when group `group`'s descriptor block could not be read: where its
  // inode table lies is unknown, so its inodes are lost, not guessed at.
  bool GroupLost(std::uint64_t group) const { return group < lostGroups_.size() && lostGroups_[group]; }

 private:
  bool Read(BlockNumber block, void* buffer, std::uint32_t byteCount, ReadPath path);
  // Where the superblock the volume uses lies on the volume's device: the
  // primary 1,024 bytes in; a chosen copy at its sector. Nothing for a copy
  // outside the volume.
  std::optional<std::uint64_t> SuperblockOffset() const;
  // Gathers the whole descriptor table into descriptorTable.
  bool ReadDescriptorTable();
  // The classic table is read whole; when that read comes up short, block
  // by block, so that only the descriptor blocks that cannot be read are
  // lost.
  void ReadClassicDescriptors(std::optional<std::uint64_t> position, std::uint64_t bytes);
  // Counts descriptor block `index` as unreadable and marks the groups whose
  // descriptors lie in it as lost.
  void LoseDescriptorBlock(std::uint64_t index);
  // Takes the place of a damaged descriptor on a flex_bg file system from
  // a sound neighbour of its flex group; false when there is none.
  bool RebuildFlexEntry(std::uint32_t group, const std::vector<bool>& sound, GroupEntry& entry) const;

  // Metadata the descriptors as read claim (LoadGroupEntries).
  MetadataClaims claims_;
  // See GroupLost.
  std::vector<bool> lostGroups_;
};

}  // namespace ferrox
