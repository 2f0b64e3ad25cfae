#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "extfs/block_reader.h"
#include "extfs/dir_entry.h"
#include "extfs/ext_file_system.h"
#include "extfs/ext_ids.h"
#include "extfs/file_tree.h"
#include "extfs/inode.h"
#include "extfs/operation_progress.h"
#include "storage/device.h"
#include "storage/lvm_records.h"
#include "storage/partition_record.h"
#include "storage/progress_sink.h"

namespace ferrox {

struct LogicalVolumeHolders;
struct InodeGroupPlan;
struct InodeGroupDecode;
class PreparedDirectories;

// An opened EXT2/3/4 volume, the one object the front ends and the scans
// hold. It joins three parts:
//   fileSystem()  where the volume lies, its superblock and group
//                 descriptors, block reads through its one device, and the
//                 blocks the running operation could not read;
//   tree()        the inode map with its trees and roots, what the build
//                 counted, node look-ups;
//   operation()   the progress sink, stop flag and byte steps of the
//                 running operation.
// Everything that belongs to one open lives in one value that each
// configuration starts afresh; only the name reading and the progress sink
// stay from one open to the next. Front ends read the const views and call
// the methods below; the engine works on the parts themselves.
class ExtVolume {
 public:
  ExtVolume() = default;
  ExtVolume(const ExtVolume&) = delete;
  ExtVolume& operator=(const ExtVolume&) = delete;

  // --- configuration ---

  // Takes start sector and superblock choice from the record and opens its
  // source read-only. False when the source cannot be opened.
  bool ConfigureForPartition(const PartitionRecord& record);
  // Uses an already open device (tests, fuzzing).
  void ConfigureForDevice(std::unique_ptr<Device> source, std::uint64_t firstSector);
  // Reads through the segments of `volume` (OpenLogicalVolume opens it).
  void ConfigureForLogicalVolume(const LvmLogicalVolume& volume);

  // Names of entries are UTF-8 (true, the default) or the local code page.
  void SetUtf8Names(bool utf8) { utf8Names_ = utf8; }
  bool utf8Names() const { return utf8Names_; }
  // Where the operations report progress and look for a stop (null: nowhere).
  void SetProgress(ProgressSink* sink) { operation_.SetSink(sink); }
  ProgressSink* progressSink() const { return operation_.sink(); }
  // The byte step of the progress bar for an operation that reports bytes
  // (the bytes already reported still count); RestartByteSteps counts from 0.
  void SetByteStep(std::uint64_t threshold) { operation_.SetByteStep(threshold); }
  // Threads of a tree build (decoding the inode tables, reading folders
  // ahead, linking subtrees): 0 (the default) takes as many as the machine
  // has, at most 16; 1 builds on the calling thread. A device that cannot be read from several threads at once is
  // always read on one. Every count builds the same tree.
  void SetDecodeThreads(unsigned threads) { decodeThreads_ = threads; }
  // How many folders the last tree build read and parsed on several
  // threads ahead of its walk (0: the walk read them all itself).
  std::uint64_t foldersReadAhead() const { return foldersReadAhead_; }
  // How many subtrees it linked on other threads than the top of the tree
  // (0: it linked the tree on one thread).
  std::uint64_t subtreesLinkedApart() const { return subtreesLinkedApart_; }
  void RestartByteSteps(std::uint64_t threshold) { operation_.ResetBytes(threshold); }

  // --- the parts ---

  ExtFileSystem& fileSystem() { return open_.fileSystem; }
  const ExtFileSystem& fileSystem() const { return open_.fileSystem; }
  FileTree& tree() { return open_.tree; }
  const FileTree& tree() const { return open_.tree; }
  OperationProgress& operation() { return operation_; }

  // --- the file system (ext_file_system.h) ---

  // The device every read of the volume goes through (null before a
  // configuration, after a failed logical-volume open and after
  // CloseSource).
  Device* volumeDevice() const { return open_.fileSystem.device.get(); }
  // True when a partition's source is open.
  bool sourceOpen() const { return open_.fileSystem.source != nullptr; }
  // Closes the source (and the volume's device over it).
  void CloseSource() { open_.fileSystem.Close(); }
  // See ExtFileSystem.
  std::uint64_t BackingBytes() const { return open_.fileSystem.BackingBytes(); }
  bool ReadSuperblockBytes(std::span<std::uint8_t> out) { return open_.fileSystem.ReadSuperblockBytes(out); }
  bool ReadSuperblock() { return open_.fileSystem.ReadSuperblock(); }
  bool LoadGroupEntries() { return open_.fileSystem.LoadGroupEntries(); }
  bool IsValidGroupEntry(const GroupEntry& entry, std::uint32_t group) const {
    return open_.fileSystem.IsValidGroupEntry(entry, group);
  }
  std::uint32_t RebuildGroupEntry(std::uint32_t group, std::uint64_t tableOffset) {
    return open_.fileSystem.RebuildGroupEntry(group, tableOffset);
  }
  bool ReadBlocks(BlockNumber block, void* buffer, std::uint32_t byteCount) {
    return open_.fileSystem.ReadBlocks(block, buffer, byteCount);
  }
  std::optional<InodeLocation> LocateInode(InodeNumber number) const { return open_.fileSystem.LocateInode(number); }
  // The block and inode sizes of the superblock read last.
  std::uint32_t blockSize() const { return open_.fileSystem.blockSize(); }
  std::uint16_t inodeSize() const { return open_.fileSystem.inodeSize(); }
  // True once the group descriptors are loaded.
  bool HasGroups() const { return !open_.fileSystem.groups.empty(); }
  std::uint32_t InodeSlotsInUse(std::uint32_t group) const { return open_.fileSystem.InodeSlotsInUse(group); }
  void ReportBytes(std::uint32_t n) { operation_.ReportBytes(n); }

  // --- inodes (inode.cpp) ---

  // Decodes one inode slot (its first 132 bytes). `out.extents` is reused.
  bool DecodeInode(std::span<const std::uint8_t> raw, InodeNumber number, DecodedInode& out);
  // The inode editor's read: false for inode 0, a group beyond the list, an
  // implausible table block or an extent root of more than 4 entries.
  std::optional<InodeRecord> ReadInode(InodeNumber number);

  // --- the file tree (tree_build.cpp, directory.cpp, file_tree.h) ---

  bool BuildTree();
  int BuildLogicalVolumeTree();
  void LoadInodeTables();
  // Walks folder `number` and everything below it into the tree; the
  // folders found among `prepared` are not read again.
  bool LoadDirectory(InodeNumber number, const PreparedDirectories* prepared = nullptr);
  // Links the entries of a run of directory blocks; false means stop.
  bool ParseDirectoryBlock(std::uint32_t directorySlot, std::span<const std::uint8_t> data);
  bool IsValidDirEntry(std::span<const std::uint8_t> entry) const;
  void CollectDirEntries(std::span<const std::uint8_t> data, std::multimap<std::uint32_t, DirEntryRecord>* target,
                         std::uint32_t parent) const;

  // The nodes of every tree and the roots to show.
  const InodeMap& nodes() const { return open_.tree.inodes; }
  // The tree view has shown folder `slot`: its node counts as linked, as a
  // node the directory walk placed does.
  void MarkLinked(std::uint32_t slot) {
    if (FileNode* node = open_.tree.inodes.NodeAt(slot)) node->linkState = 1;
  }
  std::span<const std::uint32_t> roots() const { return open_.tree.roots; }
  // See FileTree.
  std::uint32_t FindNodeSlot(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name,
                             std::uint32_t shownSlot = kNoSlot) const {
    return open_.tree.FindNodeSlot(origin, inodeNumber, name, shownSlot);
  }
  const FileNode* FindNode(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name,
                           std::uint32_t shownSlot = kNoSlot) const {
    return open_.tree.FindNode(origin, inodeNumber, name, shownSlot);
  }
  SubtreeStats SubtreeTotals(NodeOrigin origin, std::uint32_t inodeNumber, std::string_view name,
                             std::uint32_t shownSlot = kNoSlot) const;
  TreeTotals Totals() const { return open_.tree.Totals(); }
  // Blocks the tree build could not read (0: the tree is whole).
  std::uint64_t treeUnreadableBlocks() const { return open_.tree.treeUnreadableBlocks; }
  // Entries the tree build cut for naming their own folder or one above it.
  std::uint64_t treeCycleEntries() const { return open_.tree.treeCycleEntries; }

  // Shown name of a directory entry's bytes (converted when names are not
  // UTF-8).
  std::string ShownName(std::string_view raw) const;

  // --- logical volumes (logical_volume_open.cpp) ---

  // Opens the EXT file system of the configured logical volume over the
  // physical volumes of `holders` (found in the lists before the open): 0
  // success, -1 failure.
  int OpenLogicalVolume(const LogicalVolumeHolders& holders);

 private:
  // Everything one open holds; a configuration starts from `= {}`.
  struct OpenState {
    ExtFileSystem fileSystem;
    FileTree tree;
  };

  void ResetForOpen();
  void ResetForBuild();
  void ResetBuildCounters();
  void MakeRoot(std::uint32_t slot);
  // Reads the used part of one group's inode table into `table` (block by
  // block where the one read fails) and decodes its inodes into `out`,
  // with the inodes and blocks that stay unread. Touches nothing shared
  // but the device, so workers run it side by side.
  void DecodeInodeGroup(const InodeGroupPlan& plan, std::vector<std::uint8_t>& table, DecodedInode& scratch,
                        InodeGroupDecode& out);
  // Moves one group's decode into the tree, as the serial decode of that
  // group would have left it.
  void MergeInodeGroup(InodeGroupDecode& decoded);
  // Decodes the inode tables of the groups the device holds (LoadInodeTables
  // then counts the groups it does not).
  void DecodeInodeTables();
  // The number of threads the tree build uses for `pieces` pieces of work.
  unsigned DecodeThreadsFor(std::size_t pieces) const;
  // Walks the root folder, with the folders read and parsed on several
  // threads first where the device allows it.
  void LoadRootDirectory();
  // Reads and parses every folder of the inode map on several threads,
  // taking at most `blockBudget` blocks, for a walk from `rootSlot`; false
  // (and nothing prepared) when they would take more, memory runs out, a
  // stop is asked for, or one thread would do.
  bool PrepareDirectories(std::uint64_t blockBudget, std::uint32_t rootSlot, PreparedDirectories& out);
  // Links the tree below `rootSlot` as its walk would, with disjoint
  // subtrees linked on several threads; false (and nothing done) when the
  // walk must run on one thread.
  bool LinkInParallel(std::uint32_t rootSlot, const PreparedDirectories& prepared);
  // Makes room in the name arena for the names of the folders decoded.
  void ReserveNames();
  // Counts the damaged map blocks of a node once, when it enters a tree.
  void CountDamagedMap(FileNode& node);

  OpenState open_;
  // The live map walks' reader of the disk's blocks, made once: the inode
  // decode walks a tree for every extent-mapped inode.
  const BlockReader diskBlocks_ = [this](std::uint64_t block, std::span<std::uint8_t> out) {
    return open_.fileSystem.ReadBlocks(BlockNumber(block), out.data(), static_cast<std::uint32_t>(out.size()));
  };
  OperationProgress operation_;
  bool utf8Names_ = true;
  unsigned decodeThreads_ = 0;
  std::uint64_t folderBytes_ = 0;  // bytes of the folders LoadInodeTables decoded
  std::vector<std::uint32_t> folderSlots_;  // slots of the live folders it decoded, ascending
  std::uint64_t foldersReadAhead_ = 0;
  std::uint64_t subtreesLinkedApart_ = 0;

  friend class DirectoryWalker;
};

}  // namespace ferrox
