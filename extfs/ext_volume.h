#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extfs/dir_entry.h"
#include "extfs/ext_ids.h"
#include "extfs/extent_tree.h"
#include "extfs/group_descriptors.h"
#include "extfs/group_layout.h"
#include "extfs/inode.h"
#include "extfs/inode_map.h"
#include "extfs/metadata_claims.h"
#include "extfs/superblock.h"
#include "storage/device.h"
#include "storage/lvm_records.h"
#include "storage/partition_record.h"
#include "storage/progress_sink.h"

namespace ferrox {

struct LogicalVolumeHolders;

// An opened EXT2/3/4 file system: its superblock values, one GroupEntry per
// block group, the device it reads from, the inode map with its trees, and
// the counters and progress hooks of the running operation. Every byte of
// the file system (the superblock or the chosen copy, the descriptors, every
// block) is read through one device whose byte 0 is the volume's first: a
// slice of the partition's source, or the logical volume's device.
class ExtVolume {
 public:
  ExtVolume() = default;
  ExtVolume(const ExtVolume&) = delete;
  ExtVolume& operator=(const ExtVolume&) = delete;

  // --- configuration and block I/O (ext_volume.cpp, block_io.cpp) ---

  // Each configuration starts a new open: every value of the previous one
  // (superblock values, placement, superblock choice, counters, trees) is
  // cleared first; only the name reading and the progress sink stay.
  // Takes start sector and superblock choice from the record and opens its
  // source read-only. False when the source cannot be opened.
  bool ConfigureForPartition(const PartitionRecord& record);
  // Uses an already open device (tests, fuzzing).
  void ConfigureForDevice(std::unique_ptr<Device> source, std::uint64_t firstSector);
  // Reads through the segments of `volume` (OpenLogicalVolume opens it).
  void ConfigureForLogicalVolume(const LvmLogicalVolume& volume);

  // The device every read of the volume goes through (null before a
  // configuration, after a failed logical-volume open and after
  // CloseSource).
  Device* volumeDevice() const { return volumeDevice_.get(); }
  // Closes the source (and the volume's device over it).
  void CloseSource();
  // Bytes the device behind the volume can hold (caps sizes taken from disk).
  std::uint64_t BackingBytes() const;
  // Reads the superblock the volume uses (the primary, or the chosen copy)
  // into `out` (kSuperblockSize bytes); what cannot be read stays zero.
  // False without a device.
  bool ReadSuperblockBytes(std::span<std::uint8_t> out);

  bool ReadSuperblock();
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
  void ReportBytes(std::uint32_t n);

  // --- inodes (inode.cpp) ---

  // Decodes one inode slot (its first 132 bytes). `out.extents` is reused.
  bool DecodeInode(std::span<const std::uint8_t> raw, InodeNumber number, DecodedInode& out);
  // The inode editor's read: false for inode 0, a group beyond the list, an
  // implausible table block or an extent root of more than 4 entries.
  bool ReadInode(InodeNumber number, InodeRecord& out);
  std::optional<InodeLocation> LocateInode(InodeNumber number) const;

  // --- the file tree (file_tree.cpp, directory.cpp) ---

  bool BuildTree();
  int BuildLogicalVolumeTree();
  void LoadInodeTables();
  bool LoadDirectory(InodeNumber number);
  // Links the entries of a run of directory blocks; false means stop.
  bool ParseDirectoryBlock(std::uint32_t directorySlot, std::span<const std::uint8_t> data);
  bool IsValidDirEntry(std::span<const std::uint8_t> entry) const;
  void CollectDirEntries(std::span<const std::uint8_t> data, std::multimap<std::uint32_t, DirEntryRecord>* target,
                         std::uint32_t parent) const;
  // The node a displayed item names by its tree, inode number and name:
  // in the file-system, scattered and deleted-inode trees by inode number,
  // in the journal tree the root (inode 3) or its child of that inode
  // number and name.
  // kNoSlot / null when there is none.
  std::uint32_t FindNodeSlot(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name) const;
  FileNode* FindNode(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name);
  std::uint64_t SubtreeTotals(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name);

  // Shown name of a directory entry's bytes (converted when utf8Names is 0).
  std::string ShownName(std::string_view raw) const;

  // --- logical volumes (logical_volume_open.cpp) ---

  // Opens the EXT file system of `logicalVolume` over the physical volumes
  // of `holders` (found in the lists before the open): 0 success, -1
  // failure.
  int OpenLogicalVolume(const LogicalVolumeHolders& holders);

  // --- fields ---

  std::vector<GroupEntry> groups;
  std::uint32_t inodeTableSectors = 0;
  std::uint32_t groupCount = 0;
  std::uint32_t progressBytes = 0;
  std::uint32_t inodesCount = 0;
  std::uint32_t freeInodesCount = 0;
  std::uint64_t blocksCount = 0;
  std::uint32_t probeBlockSize = 0;
  std::uint32_t blocksPerGroup = 0;
  std::uint32_t inodesPerGroup = 0;
  std::uint16_t inodeSize = 0;
  std::uint32_t journalInode = 0;
  // The source of a partition's volume (null for a logical volume) and the
  // volume's first sector on it.
  std::shared_ptr<Device> device;
  std::uint64_t startSector = 0;
  std::uint64_t sectorCount = 0;
  // The chosen superblock copy, by its sector on the source, when
  // usePrimarySuperblock is 0.
  std::uint64_t altSuperblockSector = 0;
  std::uint32_t usePrimarySuperblock = 1;
  std::uint32_t blockSize = 0;
  std::uint32_t dirCount = 0;
  std::uint32_t fileCount = 0;
  std::uint32_t savedDirCount = 0;
  std::uint32_t savedFileCount = 0;
  std::uint64_t totalFileBytes = 0;
  std::uint64_t statFiles = 0;
  std::uint64_t statDirs = 0;
  std::uint64_t progressThreshold = 0;
  std::uint64_t volumeBytes = 0;
  // 1 when the superblock has INCOMPAT_FLEX_BG: a group's bitmaps and
  // inode table may lie outside the group.
  std::uint32_t flexPlacement = 0;
  InodeMap inodes;
  // The roots to show, in order (slots of inodes; the nodes themselves stay
  // in the map so that a root's children are its children).
  std::vector<std::uint32_t> roots;
  ProgressSink* progress = nullptr;
  std::uint32_t utf8Names = 1;
  // The logical volume this volume reads (null for a partition).
  const LvmLogicalVolume* logicalVolume = nullptr;
  std::map<std::uint32_t, std::uint32_t> journalMap;

  // s_first_data_block: 1 with 1 KiB blocks, where each group starts one
  // block after a multiple of blocksPerGroup.
  std::uint32_t firstDataBlock = 0;
  // The superblock read last, decoded once (the values above are copies
  // of some of its fields).
  SuperblockFields superblock;
  // Descriptor layout of the superblock read last.
  std::uint32_t descriptorStride = 32;
  // Where the descriptors and the groups' fixed metadata lie (feature flags
  // of the superblock read last).
  GroupLayout layout;
  // The descriptors of all groups as LoadGroupEntries found them, groupCount
  // x descriptorStride bytes (from the classic table and the meta_bg blocks).
  std::vector<std::uint8_t> descriptorTable;
  // 1: the descriptors are checksummed (their unused-slot counts hold).
  std::uint32_t descriptorChecksums = 0;

  // Blocks that could not be read, or did not hold the structure expected
  // there, during the running operation (a tree build, an export): every
  // operation starts it at 0 and reports it once at its end.
  std::uint64_t unreadableBlocks = 0;
  // unreadableBlocks as it stood when the file tree was built.
  std::uint64_t treeUnreadableBlocks = 0;
  // Nodes marked incomplete in the subtree of the last SubtreeTotals.
  std::uint64_t statIncomplete = 0;

  // Slots of group `group`'s inode table that hold inodes of this file
  // system (the rest are stale and never decoded, by the tree or a scan).
  std::uint32_t InodeSlotsInUse(std::uint32_t group) const;
  // True when inode `number` lies in an inode-table block the last build
  // could not read: an entry naming it names something that was lost.
  bool InodeUnreadable(std::uint32_t number) const;

 private:
  // Where the superblock the volume uses lies on the volume's device: the
  // primary 1,024 bytes in; a chosen copy at its sector. Nothing for a copy
  // outside the volume.
  std::optional<std::uint64_t> SuperblockOffset() const;
  void ProgressBegin(std::uint64_t range, std::uint64_t step);
  bool ProgressStep();  // true when the stop flag is set
  void ResetForBuild();
  void ResetForOpen();
  // Blocks one group's inode table takes.
  std::uint64_t InodeTableBlocks() const;
  // Gathers the whole descriptor table into descriptorTable.
  bool ReadDescriptorTable();
  void ReadClassicDescriptors(std::optional<std::uint64_t> position, std::uint64_t bytes);
  // Marks the groups whose descriptors lie in descriptor block `index` as lost.
  void LoseDescriptorBlock(std::uint64_t index);
  // Takes the place of a damaged descriptor on a flex_bg file system from
  // a sound neighbour of its flex group; false when there is none.
  bool RebuildFlexEntry(std::uint32_t group, const std::vector<bool>& sound, GroupEntry& entry) const;
  // True when `block` lies inside the volume and on its device.
  bool BlockOnDevice(std::uint64_t block) const;
  void MakeRoot(std::uint32_t slot);
  // Reads one group's inode table (its first `bytes` bytes) into `table`,
  // block by block where the one read fails; counts and remembers the
  // blocks that stay unread.
  void ReadInodeTable(std::uint64_t group, std::uint64_t firstBlock, std::span<std::uint8_t> table);
  void NoteUnreadableInodes(std::uint64_t first, std::uint64_t count);
  // Counts the damaged map blocks of a node once, when it enters a tree.
  void CountDamagedMap(FileNode& node);

  // Inode numbers [first, first + count) lost with unread table blocks, in
  // ascending order.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadableInodes_;
  // Damaged extent tree blocks of nodes not yet counted (inode -> blocks).
  std::map<std::uint32_t, std::uint32_t> damagedMaps_;

  // Metadata the descriptors as read claim (LoadGroupEntries).
  MetadataClaims claims_;
  // Groups whose descriptor block could not be read: where their inode
  // tables lie is unknown, so their inodes are lost, not guessed at.
  std::vector<bool> lostGroups_;

  // See volumeDevice().
  std::unique_ptr<Device> volumeDevice_;

  friend class DirectoryWalker;
};

}  // namespace ferrox
