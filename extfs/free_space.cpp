#include "extfs/free_space.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "extfs/data_runs.h"
#include "extfs/ext_volume.h"
#include "extfs/free_space_uninit.h"
#include "extfs/superblock.h"
#include "storage/byte_reader.h"
#include "storage/notifier.h"
#include "storage/posix_io.h"
#include "volumes/ext_open_rule.h"

namespace ferrox {

namespace {

// Free blocks next to each other are read in runs of at most this many.
constexpr std::uint64_t kMaxRunBlocks = 256;
constexpr std::uint64_t kMaxRunBytes = 4ull << 20;
// Clusters of more than 2^20 blocks are damage.
constexpr std::uint32_t kMaxClusterLog = 20;

bool WriteAll(int fd, const std::uint8_t* data, std::uint64_t length, std::uint64_t offset) {
  return WriteFullyAt(fd, offset, data, static_cast<std::size_t>(length)) == length;
}

// Copies a run of free blocks, one read for the run, and block by block
// again when that read fails, so that only unreadable blocks are lost: they
// are written as zeros and keep their place.
bool CopyRun(ExtVolume& volume, std::uint64_t first, std::uint64_t count, FreeSpaceOutput& output,
             std::vector<std::uint8_t>& buffer) {
  const std::uint64_t bs = volume.fileSystem().blockSize();
  FreeSpaceResult& result = *output.result;
  const std::span<std::uint8_t> run(buffer.data(), static_cast<std::size_t>(count * bs));
  std::fill(run.begin(), run.end(), 0);
  const std::uint64_t unreadable = ReadRunSalvaging(volume.fileSystem(), BlockNumber(first), run);
  const std::uint64_t at = output.layout == FreeSpaceLayout::kInPlace ? first * bs : output.packedOffset;
  errno = 0;
  if (!WriteAll(output.fd.get(), run.data(), run.size(), at)) {
    const int error = errno != 0 ? errno : EIO;
    if (result.reason.empty()) result.reason = std::string("writing the output failed: ") + std::strerror(error);
    return false;
  }
  result.blocksWritten += count - unreadable;
  result.blocksUnreadable += unreadable;
  if (output.layout == FreeSpaceLayout::kPacked) output.packedOffset += count * bs;
  return true;
}

// Whether `info` is the file behind one of `loadedPaths`: the output must
// never overwrite what is being recovered from.
bool IsLoadedSource(const struct stat& info, const std::vector<std::string>& loadedPaths) {
  auto same = [&info](const std::string& path) {
    struct stat other {};
    return !path.empty() && ::stat(path.c_str(), &other) == 0 && other.st_dev == info.st_dev &&
           other.st_ino == info.st_ino;
  };
  for (const auto& path : loadedPaths) {
    if (same(path)) return true;
  }
  return false;
}

// Creates or replaces the output file. Only a regular file that is not a
// loaded source is replaced; a device or a source is refused before a byte
// of it is touched (nothing is truncated until the checks passed).
UniqueFd OpenFreeSpaceOutput(const std::string& outputPath, const std::vector<std::string>& loadedPaths) {
  UniqueFd fd(::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || IsLoadedSource(info, loadedPaths) ||
      ::ftruncate(fd.get(), 0) != 0) {
    return UniqueFd();
  }
  return fd;
}

// Blocks per bitmap bit: with bigalloc (a read-only compatible feature)
// each bit stands for a cluster of 2^(s_log_cluster_size -
// s_log_block_size) blocks.
std::uint64_t BlocksPerBitmapBit(const ExtVolume& volume) {
  const SuperblockFields& sb = volume.fileSystem().superblock;
  if ((sb.featureRoCompat & kRoCompatBigalloc) == 0) return 1;
  const std::uint32_t logBlock = sb.logBlockSize;
  const std::uint32_t logCluster = sb.logClusterSize;
  if (logCluster < logBlock || logCluster - logBlock > kMaxClusterLog) return 1;
  return std::uint64_t{1} << (logCluster - logBlock);
}

}  // namespace

bool WriteFreeBlocks(ExtVolume& volume, std::span<const std::uint8_t> bitmap, std::uint64_t bitCount,
                     std::uint64_t firstBlock, FreeSpaceOutput& output) {
  const std::uint64_t bs = volume.fileSystem().blockSize();
  if (bs == 0 || output.result == nullptr) return true;
  const std::uint64_t runLimit = std::clamp<std::uint64_t>(kMaxRunBytes / bs, 1, kMaxRunBlocks);
  std::vector<std::uint8_t>& buffer = output.runBuffer;
  if (buffer.size() != runLimit * bs) {
    try {
      buffer.assign(runLimit * bs, 0);
    } catch (const std::bad_alloc&) {
      Notify(kMemoryErrorText, "error");
      return true;
    }
  }
  bitCount = std::min<std::uint64_t>(bitCount, bitmap.size() * 8ull);
  std::uint64_t runStart = 0;
  std::uint64_t runCount = 0;
  const std::uint64_t perBit = std::max<std::uint64_t>(output.blocksPerBit, 1);
  auto flush = [&]() {
    // A run longer than the buffer (large clusters) is copied in pieces.
    bool ok = true;
    for (std::uint64_t done = 0; ok && done < runCount; done += runLimit) {
      ok = CopyRun(volume, runStart + done, std::min(runLimit, runCount - done), output, buffer);
    }
    runCount = 0;
    if (!ok) output.result->writeFailed = true;
    return ok;
  };
  for (std::uint64_t byte = 0; byte * 8 < bitCount; ++byte) {
    const std::uint8_t bits = bitmap[byte];
    for (unsigned bit = 0; bit < 8 && byte * 8 + bit < bitCount; ++bit) {
      const std::uint64_t block = firstBlock + (byte * 8 + bit) * perBit;
      if (bits & (1u << bit)) {
        if (!flush()) return true;
        continue;
      }
      // The blocks of a free cluster, never past the volume's end.
      const std::uint64_t end = volume.fileSystem().blocksCount();
      const std::uint64_t blocks = block < end ? std::min(perBit, end - block) : 0;
      const std::uint64_t held = block < output.sourceBlocks ? std::min(blocks, output.sourceBlocks - block) : 0;
      output.result->blocksUnreadable += blocks - held;
      if (held == 0) continue;
      if (runCount >= runLimit && !flush()) return true;
      if (runCount == 0) runStart = block;
      runCount += held;
    }
    // Stop ends the walk after the current bitmap byte.
    if (volume.operation().StopRequested()) {
      flush();
      output.result->stopped = true;
      return true;
    }
  }
  return !flush();
}

FreeSpaceResult WriteFreeSpace(ExtVolume& volume, const std::string& outputPath, FreeSpaceLayout layout,
                               const std::vector<std::string>& loadedPaths) {
  FreeSpaceResult result;
  ExtFileSystem& fs = volume.fileSystem();
  if (fs.blockSize() < 512 || fs.blocksPerGroup() == 0) {
    result.reason = "the file system's block size or group size is not valid";
    return result;
  }
  FreeSpaceOutput output;
  output.layout = layout;
  output.result = &result;
  errno = 0;
  output.fd = OpenFreeSpaceOutput(outputPath, loadedPaths);
  if (!output.fd.valid()) {
    // A refused output (a source, a device) leaves errno as it was.
    result.reason = errno != 0 ? std::string("the output could not be created: ") + std::strerror(errno)
                               : "the output is a loaded source or no regular file";
    return result;
  }
  result.extracted = true;
  volume.operation().Begin(fs.groups.size(), 1);

  const std::uint64_t bs = fs.blockSize();
  // Blocks the partition holds; a bitmap beyond them is damage.
  const std::uint64_t deviceBlocks = fs.BackingBytes() / 512 / (bs / 512);
  const std::uint64_t limit = fs.sectorCount ? fs.sectorCount / (bs / 512) : deviceBlocks;
  output.sourceBlocks = std::min(limit, deviceBlocks);
  const UninitGroups uninit = UninitGroups::Read(fs);
  output.blocksPerBit = BlocksPerBitmapBit(volume);
  const std::uint64_t perBit = output.blocksPerBit;
  std::vector<std::uint8_t> bitmap(bs, 0);
  for (std::size_t g = 0; g < fs.groups.size(); ++g) {
    // Bit j of group g's bitmap stands for block s_first_data_block +
    // g x blocksPerGroup + j (with 1 KiB blocks the groups start at 1);
    // with bigalloc for the cluster that starts at block
    // g x blocksPerGroup + j x blocksPerBit.
    const std::uint64_t first = fs.firstDataBlock + static_cast<std::uint64_t>(g) * fs.blocksPerGroup();
    if (first >= fs.blocksCount()) break;
    const std::uint64_t bits = std::min<std::uint64_t>(
        {fs.blocksPerGroup() / perBit, bs * 8, (fs.blocksCount() - first + perBit - 1) / perBit});
    const std::uint64_t bitmapBlock = fs.groups[g].blockBitmap;
    std::fill(bitmap.begin(), bitmap.end(), 0);
    if (uninit.IsUninit(g)) {
      bitmap = uninit.SynthesizedBitmap(fs, g, static_cast<std::uint32_t>(bs), perBit);
    } else if (bitmapBlock >= limit || !fs.ReadBlocks(BlockNumber(bitmapBlock), bitmap.data(), fs.blockSize())) {
      // Without its bitmap the group's free blocks are unknown; the other
      // groups do not depend on it.
      result.blocksUnreadable += bits;
      volume.operation().StepOnly();
      continue;
    }
    result.groupsRead += 1;
    if (WriteFreeBlocks(volume, bitmap, bits, first, output)) break;
    if (volume.operation().Step()) {
      result.stopped = true;
      break;
    }
  }
  // The groups claimed past the device's end: one unreadable range.
  if (fs.groupsPastDevice != 0 && !result.stopped) result.blocksUnreadable += 1;
  if (layout == FreeSpaceLayout::kPacked && ::ftruncate(output.fd.get(), static_cast<off_t>(output.packedOffset)) != 0) {
    result.writeFailed = true;
    if (result.reason.empty()) result.reason = std::string("writing the output failed: ") + std::strerror(errno);
  }
  struct stat info {};
  if (::fstat(output.fd.get(), &info) == 0) result.outputBytes = static_cast<std::uint64_t>(info.st_size);
  if (!output.fd.Reset()) {
    result.writeFailed = true;
    if (result.reason.empty()) result.reason = std::string("writing the output failed: ") + std::strerror(errno);
  }
  return result;
}

FreeSpaceResult ExtractFreeSpace(ExtVolume& volume, const PartitionRecord& partition, const std::string& outputPath,
                                 const std::vector<std::string>& loadedPaths, FreeSpaceLayout layout) {
  // The source read is never the output, listed or not.
  std::vector<std::string> guarded = loadedPaths;
  guarded.push_back(partition.diskPath);
  FreeSpaceResult result;
  if (!volume.ConfigureForPartition(partition)) {
    result.reason = "the partition's source could not be opened";
    return result;
  }
  ExtFileSystem& fs = volume.fileSystem();
  fs.sectorCount = partition.sectorCount;
  fs.unreadableBlocks = 0;
  if (fs.ReadSuperblock() && fs.LoadGroupEntries()) {
    result = WriteFreeSpace(volume, outputPath, layout, guarded);
    // A descriptor block that could not be read hides its groups' bitmaps:
    // their free blocks are missing from the output.
    result.blocksUnreadable += fs.unreadableBlocks;
  } else {
    result.reason = "the superblock or the group descriptors could not be read";
  }
  volume.CloseSource();
  fs.groups.clear();
  return result;
}

FreeSpaceResult ExtractFreeSpace(const SourceLists& lists, ExtVolume& volume, const std::string& diskKey,
                                 const std::string& partitionName, const std::string& outputPath,
                                 FreeSpaceLayout layout) {
  for (const DiskSource& source : lists.diskSources) {
    if (source.displayName() != diskKey) continue;
    for (const PartitionRecord& partition : source.partitions) {
      if (partition.name == partitionName && OpensAsExtVolume(partition)) {
        return ExtractFreeSpace(volume, partition, outputPath, lists.LoadedPaths(), layout);
      }
    }
  }
  FreeSpaceResult none;
  none.reason = "no EXT partition of that name";
  return none;
}

std::string FreeSpaceResultText(const FreeSpaceResult& result) {
  if (result.complete()) return "success";
  std::string why = result.reason;
  if (why.empty() && result.stopped) why = "stopped";
  if (why.empty() && result.blocksUnreadable != 0) {
    why = std::to_string(result.blocksUnreadable) + " free blocks could not be read (left as zeros)";
  }
  if (why.empty()) why = "the free space could not be extracted";
  if (!result.extracted) return "error: " + why;
  return "error: " + why + "; " + std::to_string(result.blocksWritten) + " free blocks written, " +
         std::to_string(result.outputBytes) + " bytes in the output";
}

void ReportFreeSpaceResult(const FreeSpaceResult& result) { Notify(FreeSpaceResultText(result), kApplicationTitle); }

}  // namespace ferrox
