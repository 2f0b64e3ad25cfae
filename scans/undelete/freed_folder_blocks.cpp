#include "scans/undelete/freed_folder_blocks.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

#include "extfs/dir_block_entries.h"
#include "extfs/ext_volume.h"
#include "extfs/inode_data.h"
#include "scans/block_usage.h"
#include "scans/journal_checksums.h"
#include "storage/byte_reader.h"

namespace ferrox {
namespace {

constexpr std::size_t kSbUuid = 0x68;
constexpr std::size_t kSbChecksumSeed = 0x270;
constexpr std::uint32_t kIncompatCsumSeed = 0x2000;
constexpr std::uint32_t kTailBytes = 12;
constexpr std::uint8_t kTailFileType = 0xDE;
// Free blocks read per request while sweeping a group.
constexpr std::uint32_t kSweepBlocks = 256;

// The entries' rec_len chain, by the sound step, covers the block exactly
// and names at least one inode: a directory block, not data that starts
// like one.
bool CoversBlockExactly(ByteReader block) {
  std::size_t offset = 0;
  bool named = false;
  for (;;) {
    if (block.size() - offset < kDirEntryHeader) return false;
    const DirEntryFields entry = ReadDirEntryFields(block.Sub(offset, block.size() - offset));
    if (kDirEntryHeader + entry.nameLength > entry.recordLength) return false;
    if (entry.inode != 0) named = true;
    const std::size_t at = offset;
    if (!StepDirChain(DirChain::kSound, entry.recordLength, offset, block.size())) {
      // The chain ends at the block's end, or at a rec_len that cannot be.
      return named && offset != at && offset == block.size();
    }
  }
}

bool StartsWithDot(ByteReader block) {
  return block.Le16(kDeRecordLength) == 12 && block.U8(kDeNameLength) == 1 && block.U8(kDirEntryHeader) == '.' &&
         block.U8(12 + kDeNameLength) == 2 && block.U8(12 + kDirEntryHeader) == '.' &&
         block.U8(12 + kDirEntryHeader + 1) == '.';
}

bool HasChecksumTail(ByteReader block) {
  const std::uint64_t at = block.size() - kTailBytes;
  return block.Le32(at) == 0 && block.Le16(at + kDeRecordLength) == kTailBytes && block.U8(at + kDeNameLength) == 0 &&
         block.U8(at + kDeFileType) == kTailFileType;
}

std::span<const std::uint8_t> AsBytes(const std::uint32_t& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof value};
}

// Folder blocks under metadata_csum carry crc32c(seed of the folder's
// inode number and generation, block before the tail). The CRC register
// is linear, so crc(seed, data) = crc(seed, zeros) ^ crc(0, data): each
// folder is keyed once by crc(its seed, zeros), and a block is looked up
// by its stored checksum ^ crc(0, its data).
class ChecksumMatcher {
 public:
  ChecksumMatcher(ExtVolume& volume, const std::set<std::uint32_t>& folders) {
    ExtFileSystem& fs = volume.fileSystem();
    if ((fs.superblock.featureRoCompat & kRoCompatMetadataCsum) == 0) return;
    std::vector<std::uint8_t> sb(1024, 0);
    if (!fs.ReadSuperblockBytes(sb)) return;
    const ByteReader bytes(sb);
    const std::uint32_t seed = (fs.superblock.featureIncompat & kIncompatCsumSeed) != 0
                                   ? bytes.Le32(kSbChecksumSeed)
                                   : Crc32c(0xFFFFFFFFu, bytes.Slice(kSbUuid, 16));
    const std::vector<std::uint8_t> zeros(fs.blockSize() - kTailBytes, 0);
    for (const std::uint32_t folder : folders) {
      const auto raw = ReadRawInode(fs, folder);
      if (!raw || raw->size() < kInodeGeneration + 4) continue;
      const std::uint32_t generation = ByteReader(*raw).Le32(kInodeGeneration);
      const std::uint32_t inodeSeed = Crc32c(Crc32c(seed, AsBytes(folder)), AsBytes(generation));
      byKey_.emplace(Crc32c(inodeSeed, zeros), folder);
    }
    active_ = true;
  }

  std::optional<std::uint32_t> FolderOf(ByteReader block) const {
    if (!active_ || !HasChecksumTail(block)) return std::nullopt;
    const std::uint64_t at = block.size() - kTailBytes;
    const std::uint32_t key = block.Le32(at + 8) ^ Crc32c(0, block.Slice(0, at));
    const auto found = byKey_.find(key);
    if (found == byKey_.end()) return std::nullopt;
    return found->second;
  }
  bool active() const { return active_; }

 private:
  bool active_ = false;
  std::unordered_map<std::uint32_t, std::uint32_t> byKey_;
};

// The groups whose free blocks may hold the folders' blocks: the flex
// group of each folder's inode.
std::set<std::uint64_t> GroupsToSweep(const ExtFileSystem& fs, const std::set<std::uint32_t>& folders) {
  std::set<std::uint64_t> groups;
  if (fs.inodesPerGroup() == 0) return groups;
  const std::uint64_t flex = fs.superblock.logGroupsPerFlex < 16 ? std::uint64_t{1} << fs.superblock.logGroupsPerFlex : 1;
  for (const std::uint32_t folder : folders) {
    const std::uint64_t group = (folder - 1) / fs.inodesPerGroup();
    const std::uint64_t first = group - group % flex;
    for (std::uint64_t g = first; g < first + flex && g < fs.groups.size(); ++g) groups.insert(g);
  }
  return groups;
}

}  // namespace

std::multimap<std::uint32_t, DirEntryRecord> GatherFreedFolderEntries(ExtVolume& volume, BlockUsage& usage,
                                                                     const std::set<std::uint32_t>& deletedFolders,
                                                                     std::uint64_t* unreadable) {
  std::multimap<std::uint32_t, DirEntryRecord> entries;
  ExtFileSystem& fs = volume.fileSystem();
  const std::uint32_t bs = fs.blockSize();
  if (deletedFolders.empty() || bs < 1024 || fs.blocksPerGroup() == 0) return entries;
  const ChecksumMatcher checksums(volume, deletedFolders);
  ProgressSink* sink = volume.progressSink();
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bs) * kSweepBlocks, 0);
  for (const std::uint64_t group : GroupsToSweep(fs, deletedFolders)) {
    if (sink != nullptr && sink->StopRequested()) break;
    const std::uint64_t first = fs.firstDataBlock + group * fs.blocksPerGroup();
    const std::uint64_t end = std::min<std::uint64_t>(first + fs.blocksPerGroup(), fs.blocksCount());
    std::uint32_t folderBefore = 0;  // the folder of the block just before, without checksums
    for (std::uint64_t block = first; block < end;) {
      // A run of free blocks, read at once.
      std::uint64_t run = 0;
      while (block + run < end && run < kSweepBlocks && usage.InUse(block + run) == false) ++run;
      if (run == 0) {
        ++block;
        folderBefore = 0;
        continue;
      }
      std::fill(buffer.begin(), buffer.end(), 0);
      if (!volume.ReadBlocks(BlockNumber(block), buffer.data(), static_cast<std::uint32_t>(run * bs))) {
        // Block by block, so that only what cannot be read is passed over.
        for (std::uint64_t i = 0; i < run; ++i) {
          std::fill(buffer.begin(), buffer.begin() + bs, 0);
          if (!volume.ReadBlocks(BlockNumber(block + i), buffer.data(), bs)) {
            if (unreadable != nullptr) ++*unreadable;
            continue;
          }
          std::multimap<std::uint32_t, DirEntryRecord> found;
          const ByteReader data(std::span<const std::uint8_t>(buffer).first(bs));
          if (!CoversBlockExactly(data) || !StartsWithDot(data) || deletedFolders.count(data.Le32(kDeInode)) == 0) {
            continue;
          }
          volume.CollectDirEntries(data.bytes(), &found, data.Le32(kDeInode));
          for (auto& [inode, record] : found) entries.emplace(inode, std::move(record));
        }
        block += run;
        folderBefore = 0;
        continue;
      }
      for (std::uint64_t i = 0; i < run; ++i) {
        const ByteReader data(std::span<const std::uint8_t>(buffer).subspan(i * bs, bs));
        std::uint32_t folder = 0;
        if (!CoversBlockExactly(data)) {
          folderBefore = 0;
          continue;
        }
        if (StartsWithDot(data) && deletedFolders.count(data.Le32(kDeInode)) != 0) {
          folder = data.Le32(kDeInode);
        } else if (checksums.active()) {
          folder = checksums.FolderOf(data).value_or(0);
        } else if (!StartsWithDot(data)) {
          folder = folderBefore;
        }
        folderBefore = folder;
        // A folder block nothing ties to its folder still names its
        // entries (in no known folder); one that starts with another
        // folder's "." is that folder's, and no deleted one's.
        if (folder == 0 && StartsWithDot(data)) continue;
        std::multimap<std::uint32_t, DirEntryRecord> found;
        volume.CollectDirEntries(data.bytes(), &found, folder);
        for (auto& [inode, record] : found) {
          record.parent = folder;
          entries.emplace(inode, std::move(record));
        }
      }
      block += run;
    }
  }
  return entries;
}

}  // namespace ferrox
