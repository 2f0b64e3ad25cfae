// Inode extraction: a range of inode numbers, the inode held in a given
// sector, and an inode image built in the inode editor.
#include <algorithm>

#include "extfs/data_runs.h"
#include "extfs/export_names.h"
#include "extfs/export_writer.h"
#include "extfs/ext_volume.h"
#include "extfs/inode.h"
#include "extfs/inode_data.h"
#include "extfs/node_runs.h"
#include "storage/notifier.h"

namespace ferrox {

namespace {

constexpr std::string_view kNoSuchNodeText = "此节点不合法!";

}  // namespace

bool Exporter::ExtractInodes(std::uint32_t firstInode, std::uint32_t count, const ExportFolder& folder) {
  const InodeMap& map = volume_.tree().inodes;
  const std::uint64_t end = static_cast<std::uint64_t>(firstInode) + count;
  // Only numbers that have a node are visited, so a huge count costs
  // nothing beyond the nodes it covers.
  const auto keys = map.keys();
  const auto slots = map.keyedSlots();
  auto it = std::lower_bound(keys.begin(), keys.end(), firstInode);
  for (; it != keys.end() && *it < end; ++it) {
    if (StopRequested()) return false;
    const std::uint32_t slot = slots[static_cast<std::size_t>(it - keys.begin())];
    const FileNode& node = map.At(slot);
    const std::string name(map.Name(node));
    if (node.kind == kKindFile) {
      volume_.SetByteStep(node.size / 100);
      volume_.operation().Begin(100, 1);
      WriteNodeFile(node, name, folder);
    } else if (node.kind == kKindDirectory) {
      std::string used;
      auto made = folder.CreateFolderOrFallback(OutputName(name), kExtractFolderSuffix, &used);
      if (!made) {
        CountFailedSubtree(slot, folder.RelativePathOf(OutputName(name)));
        return false;
      }
      ExportChildren(slot, *made);
    }
    // Deleted and other inodes are not part of a range extraction.
  }
  return true;
}

bool Exporter::ExtractInodeAtSector(std::uint64_t sector, std::uint32_t index, const ExportFolder& folder) {
  const ExtFileSystem& fs = volume_.fileSystem();
  const std::uint32_t bs = fs.blockSize();
  const std::uint64_t recordOffset = static_cast<std::uint64_t>(index) * fs.inodeSize();
  if (recordOffset >= 512 || bs < 512 || fs.inodeSize() == 0) return false;
  const std::uint32_t sectorsPerBlock = bs / 512;
  const std::uint64_t block = sector / sectorsPerBlock;
  const std::uint64_t sectorInBlock = sector % sectorsPerBlock;
  const std::uint64_t tableBlocks = (fs.inodeTableSectors + sectorsPerBlock - 1) / sectorsPerBlock;
  for (std::size_t g = 0; g < fs.groups.size(); ++g) {
    const std::uint64_t table = fs.groups[g].inodeTable;
    if (block < table || block >= table + tableBlocks) continue;
    // The record's byte offset in its group's inode table gives its slot;
    // the slot and the group give the inode number.
    const std::uint64_t byteInTable = (block - table) * bs + sectorInBlock * 512 + recordOffset;
    const std::uint64_t slot = byteInTable / fs.inodeSize();
    const std::uint64_t number = static_cast<std::uint64_t>(g) * fs.inodesPerGroup() + slot + 1;
    const std::uint32_t nodeSlot = slot < fs.inodesPerGroup() && number <= UINT32_MAX
                                       ? volume_.nodes().Find(static_cast<std::uint32_t>(number))
                                       : kNoSlot;
    if (nodeSlot == kNoSlot) {
      Notify(kNoSuchNodeText, "error");
      return false;
    }
    return ExportNode(nodeSlot, folder);
  }
  // The sector lies in no inode table: nothing to extract.
  return true;
}

std::uint32_t Exporter::AddCustomNode(std::span<const std::uint8_t> image, std::uint32_t number) {
  DecodedInode decoded;
  if (image.size() < kInodeCoreBytes || !volume_.DecodeInode(image, InodeNumber(number), decoded)) return kNoSlot;
  if (decoded.kind == kKindOther) return kNoSlot;
  FileNode node;
  node.inodeNumber = number;
  // The editor's variant: a directory-like inode is always a directory,
  // and no size bound applies.
  node.kind = decoded.kind == kKindDeletedDirectory ? static_cast<std::uint16_t>(kKindDirectory) : decoded.kind;
  node.size = decoded.size;
  node.changeTime = decoded.changeTime;
  if (decoded.usesExtents) {
    volume_.tree().inodes.SetExtents(node, decoded.extents);
  } else {
    volume_.tree().inodes.SetBlockPointers(node, decoded.blockPointers);
  }
  // Tree blocks of the image's extent tree that could not be read.
  if (decoded.damagedMapBlocks != 0) {
    node.incomplete = 1;
    volume_.fileSystem().unreadableBlocks += decoded.damagedMapBlocks;
    totals_.unreadableBlocks += decoded.damagedMapBlocks;
  }
  const std::uint32_t slot = volume_.tree().inodes.AddDetached(node);
  customNode_ = &volume_.tree().inodes.At(slot);
  return slot;
}

void Exporter::LoadCustomDirectory(std::uint32_t slot) {
  // The free-standing node gets its children the way a directory load
  // does, by handing each run of its data to the directory parser; only
  // nodes that belong to no tree yet are linked.
  const std::uint32_t bs = volume_.fileSystem().blockSize();
  if (bs == 0) return;
  const FileNode& node = volume_.tree().inodes.At(slot);
  const bool extents = node.usesExtents != 0;
  DataRunCursor runs = NodeDataRuns(volume_.fileSystem(), volume_.tree().inodes, node);
  // Extent data moves in runs, block-mapped data block by block.
  const std::uint32_t limit = extents ? kDirectoryRunBlocks : 1;
  // Blocks that cannot be read (data blocks, which stay zeros and hold no
  // entries, and indirect blocks, whose blocks are passed over) are
  // counted, and the folder is marked as not whole.
  auto unreadable = [&](std::uint64_t blocks) {
    if (blocks == 0) return;
    volume_.fileSystem().unreadableBlocks += blocks;
    totals_.unreadableBlocks += blocks;
    volume_.tree().inodes.At(slot).incomplete = 1;
  };
  std::vector<std::uint8_t> data;
  DataRun run;
  while (runs.Next(&run, limit)) {
    if (run.unwritten) continue;
    data.assign(static_cast<std::size_t>(run.length) * bs, 0);
    unreadable(ReadRunSalvaging(volume_.fileSystem(), BlockNumber(run.physical), data));
    if (!volume_.ParseDirectoryBlock(slot, data)) break;
  }
  unreadable(runs.unreadableMapBlocks());
}

bool Exporter::ExtractCustomInode(std::span<const std::uint8_t> image, std::uint32_t number,
                                  const ExportFolder& folder) {
  const std::uint32_t slot = AddCustomNode(image, number);
  if (slot == kNoSlot) return false;
  volume_.operation().Begin(volume_.tree().inodes.size(), 1);
  const FileNode& node = volume_.tree().inodes.At(slot);
  if (node.kind == kKindDirectory) {
    // A folder with inline data keeps its entries in the image itself,
    // after its parent's inode number; its i_block names no blocks.
    if (const auto held = DataHeldInInode(image)) {
      if (held->bytes.size() > kInlineDirParentBytes) {
        volume_.ParseDirectoryBlock(slot, std::span(held->bytes).subspan(kInlineDirParentBytes));
      }
    } else {
      LoadCustomDirectory(slot);
    }
    return ExportNode(slot, folder);
  }
  // The image itself holds the bytes of a fast symbolic link or inline data.
  if (const auto held = DataHeldInInode(image)) {
    volume_.SetByteStep(node.size / 100);
    volume_.operation().Begin(100, 1);
    return WriteHeldBytes(kTempFileName, folder, held->bytes, node.size, held->complete);
  }
  return ExportNode(slot, folder);
}

}  // namespace ferrox
