/*
 * Collects the inodes that an EXT volume lists as orphans, from the chain that starts in the
 * superblock and from the orphan file. ReadOrphanLists reads the superblock once for both readers,
 * and both pass each number through Listable before keeping it. The two results stay available as
 * lists and are merged into one map that ListOf searches.
 */
#include "scans/orphan_lists.h"

#include <algorithm>
#include <set>

#include "extfs/data_runs.h"
#include "extfs/ext_volume.h"
#include "extfs/inode_data.h"
#include "extfs/node_runs.h"
#include "scans/reserved_inodes.h"
#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"

namespace ferrox {
namespace {

// Links followed at most. Each costs an inode read; no system keeps this
// many files open past their delete, so a longer chain is damage.
constexpr std::size_t kMaxChainLinks = std::size_t{1} << 20;
// Orphan-file blocks read at most (mke2fs makes the file a few hundred
// blocks at the most); the rest of a longer file is damage.
constexpr std::uint64_t kMaxOrphanFileBlocks = 4096;
constexpr std::uint32_t kRunBlocks = 64;

// Accepts ordinary inodes from firstOrdinary() up to and including inodesCount. It also ends the
// chain, whose last link is 0.
bool Listable(std::uint32_t inode, const ReservedInodes& reserved, std::uint32_t inodesCount) {
  return inode != 0 && inode <= inodesCount && inode >= reserved.firstOrdinary() && !reserved.Contains(inode);
}

std::vector<std::uint32_t> ReadChain(ExtVolume& volume, const ByteReader& sb, const ReservedInodes& reserved) {
  std::vector<std::uint32_t> chain;
  std::set<std::uint32_t> seen;
  const std::uint32_t inodesCount = volume.fileSystem().inodesCount();
  std::uint32_t next = sb.Le32(kSbLastOrphan);
  // `seen` breaks loops: links 20, 31, 20 give a chain of 20 and 31. A link that is not listable
  // ends the walk, as nothing after it can be reached.
  while (Listable(next, reserved, inodesCount) && seen.insert(next).second && chain.size() < kMaxChainLinks) {
    // Kept before its inode is read, so an inode that cannot be read is still listed, as the last
    // of the chain.
    chain.push_back(next);
    const auto raw = ReadRawInode(volume.fileSystem(), next);
    if (!raw) break;
    // An orphan's i_dtime is the link to the next one, not a time.
    next = ByteReader(*raw).Le32(kInodeDeletionTime);
  }
  return chain;
}

std::vector<std::uint32_t> ReadOrphanFile(ExtVolume& volume, const ByteReader& sb, const ReservedInodes& reserved) {
  std::vector<std::uint32_t> entries;
  if ((sb.Le32(kSbFeatureCompat) & kCompatOrphanFile) == 0) return entries;
  const FileNode* file = volume.nodes().FindNode(sb.Le32(kSbOrphanFileInode));
  const std::uint32_t bs = volume.fileSystem().blockSize();
  // A block no larger than its tail would make the unsigned `bs - kOrphanBlockTailBytes` wrap or
  // leave no room for entries.
  if (file == nullptr || file->inodeNumber == 0 || bs <= kOrphanBlockTailBytes) return entries;
  const std::uint64_t blocks = std::min(file->size / bs, kMaxOrphanFileBlocks);
  const std::uint32_t inodesCount = volume.fileSystem().inodesCount();
  DataRunCursor cursor = NodeDataRuns(volume.fileSystem(), volume.nodes(), *file, blocks);
  std::vector<std::uint8_t> block(bs, 0);
  DataRun run;
  while (cursor.Next(&run, kRunBlocks)) {
    if (run.unwritten || run.logical >= blocks) continue;
    const std::uint64_t length = BlocksInsideVolume(volume.fileSystem(), run.physical,
                                                    std::min<std::uint64_t>(run.length, blocks - run.logical));
    for (std::uint64_t i = 0; i < length; ++i) {
      // Read block by block, so an unreadable block or one without the magic loses its own entries
      // and no others.
      if (!volume.ReadBlocks(BlockNumber(run.physical + i), block.data(), bs)) continue;
      const ByteReader bytes(block);
      if (bytes.Le32(bs - kOrphanBlockTailBytes) != kOrphanBlockMagic) continue;
      // Free slots hold 0 and can lie between used ones, so the search goes on to the tail instead
      // of ending at the first 0. A block of 4,096 bytes with a tail of 8 has 1,022 slots.
      for (std::size_t at = 0; at + 4 <= bs - kOrphanBlockTailBytes; at += 4) {
        const std::uint32_t inode = bytes.Le32(at);
        if (Listable(inode, reserved, inodesCount)) entries.push_back(inode);
      }
    }
  }
  return entries;
}

}  // namespace

OrphanList OrphanLists::ListOf(std::uint32_t inode) const {
  const auto found = byInode.find(inode);
  return found == byInode.end() ? OrphanList::None : found->second;
}

OrphanLists ReadOrphanLists(ExtVolume& volume) {
  OrphanLists lists;
  std::vector<std::uint8_t> bytes(kSuperblockSize, 0);
  // An unreadable superblock gives empty lists, the same result as a volume without orphans.
  if (!volume.ReadSuperblockBytes(bytes)) return lists;
  const ByteReader sb(bytes);
  const ReservedInodes reserved = ReservedInodes::Read(volume);
  lists.chain = ReadChain(volume, sb, reserved);
  lists.file = ReadOrphanFile(volume, sb, reserved);
  for (const std::uint32_t inode : lists.file) lists.byInode[inode] = OrphanList::File;
  // Entered after the file's inodes, so an inode on both lists is reported as Chain.
  for (const std::uint32_t inode : lists.chain) lists.byInode[inode] = OrphanList::Chain;
  return lists;
}

}  // namespace ferrox
