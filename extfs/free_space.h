#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "extfs/export_folder.h"
#include "storage/partition_record.h"
#include "storage/source_lists.h"

namespace ferrox {

class ExtVolume;

// Where the free blocks go in the output file.
enum class FreeSpaceLayout {
  // Each free block at the byte position it has in the partition; blocks
  // in use stay unwritten (holes), so the file keeps the partition's layout.
  kInPlace,
  // The free blocks one after another, in block order.
  kPacked,
};

// What a free-space extraction did.
struct FreeSpaceResult {
  bool extracted = false;            // the bitmaps could be walked and the output written
  std::uint64_t groupsRead = 0;      // bitmaps read
  std::uint64_t blocksWritten = 0;   // free blocks copied
  std::uint64_t blocksUnreadable = 0;  // free blocks that could not be read (left as zeros)
  std::uint64_t outputBytes = 0;     // length of the output file
  bool stopped = false;
  bool writeFailed = false;
  // Why the extraction failed or ended early, with the system's reason
  // where one was given ("" when it did not, or only blocks were unreadable).
  std::string reason;
  // True when every free block reached the output.
  bool complete() const { return extracted && blocksUnreadable == 0 && !stopped && !writeFailed; }
};

// The output of one walk: the file and where the next packed block goes.
struct FreeSpaceOutput {
  UniqueFd fd;
  FreeSpaceLayout layout = FreeSpaceLayout::kInPlace;
  std::uint64_t packedOffset = 0;
  FreeSpaceResult* result = nullptr;
  // Blocks one bitmap bit stands for: a cluster with bigalloc, else 1.
  std::uint64_t blocksPerBit = 1;
  // Blocks the source holds. Free blocks past them (a damaged superblock
  // claiming a larger volume) cannot be read: they are counted as
  // unreadable and nothing is read or written for them.
  std::uint64_t sourceBlocks = UINT64_MAX;
  // The buffer runs are copied through, made once for the whole
  // extraction when the first run is copied.
  std::vector<std::uint8_t> runBuffer;
};

// Copies the free blocks of one group's bitmap. Bit j (least significant
// first) of byte k stands for block `firstBlock` + 8k + j (for the
// `output.blocksPerBit` blocks of cluster 8k + j with bigalloc); only the
// first `bitCount` bits count (a group's blocks, never past the volume's end).
// True when the walk is to end (stop flag, output failure).
bool WriteFreeBlocks(ExtVolume& volume, std::span<const std::uint8_t> bitmap, std::uint64_t bitCount,
                     std::uint64_t firstBlock, FreeSpaceOutput& output);

// The bitmap walk on a configured volume whose superblock and group
// entries are loaded: creates (replaces) `outputPath` and copies every
// free block into it. An output that is the file behind one of
// `loadedPaths` (however spelt) or no regular file is refused untouched.
FreeSpaceResult WriteFreeSpace(ExtVolume& volume, const std::string& outputPath, FreeSpaceLayout layout,
                               const std::vector<std::string>& loadedPaths = {});

// Configures `volume` for `partition`, reads its superblock and group
// entries, writes its free space and closes the device again. The output
// is never the partition's source nor one of `loadedPaths` (the sources
// open in the lists, SourceLists::LoadedPaths, copied before a worker runs
// this).
FreeSpaceResult ExtractFreeSpace(ExtVolume& volume, const PartitionRecord& partition, const std::string& outputPath,
                                 const std::vector<std::string>& loadedPaths,
                                 FreeSpaceLayout layout = FreeSpaceLayout::kInPlace);

// The same for the partition named `partitionName` (an EXT partition) of
// the source of `lists` whose display name is `diskKey`.
FreeSpaceResult ExtractFreeSpace(const SourceLists& lists, ExtVolume& volume, const std::string& diskKey,
                                 const std::string& partitionName, const std::string& outputPath,
                                 FreeSpaceLayout layout = FreeSpaceLayout::kInPlace);

// The worker's report: "success" when every free block was extracted;
// otherwise "error: " with why, and what was written ("error: REASON; N
// free blocks written, B bytes in the output").
std::string FreeSpaceResultText(const FreeSpaceResult& result);
void ReportFreeSpaceResult(const FreeSpaceResult& result);

}  // namespace ferrox
