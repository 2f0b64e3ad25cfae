/*
 * Presents extents and block maps as the same stream of runs, and reads runs while salvaging what
 * it can. Next cuts extents to the caller's limit, or joins neighbouring blocks from a
 * BlockMapWalk and keeps the first block that does not fit for the following call.
 * ReadRunSalvaging tries one large read and falls back to single blocks.
 */
#include "extfs/data_runs.h"

#include <algorithm>

#include "extfs/ext_file_system.h"
#include "storage/checked_math.h"

namespace ferrox {

DataRunCursor::DataRunCursor(std::span<const Extent> extents)
    : extents_(true), extentList_(extents.begin(), extents.end()) {}

DataRunCursor::DataRunCursor(ExtFileSystem& fs, const std::array<std::uint32_t, 15>& pointers,
                             std::uint64_t neededBlocks)
    : extents_(false) {
  blockMap_.emplace(VolumeBlockReader(fs), fs.blockSize(), pointers, neededBlocks);
}

bool DataRunCursor::Next(DataRun* run, std::uint32_t maxBlocks) {
  // A limit of 0 would yield empty extent runs without ever advancing.
  maxBlocks = std::max<std::uint32_t>(maxBlocks, 1);
  if (extents_) return NextExtentRun(run, maxBlocks);
  std::uint64_t logical = 0;
  std::uint64_t physical = 0;
  if (havePending_) {
    havePending_ = false;
    logical = pendingLogical_;
    physical = pendingPhysical_;
  } else if (!blockMap_->Next(&logical, &physical)) {
    return false;
  }
  *run = DataRun{logical, physical, 1, false};
  // The next block is read ahead only while the run can still grow.
  while (run->length < maxBlocks) {
    if (!blockMap_->Next(&logical, &physical)) break;
    // Both sides must follow on: file blocks 12 and 13 at 500 and 501 form one run, while file
    // block 14 at 900 is held back for the next call.
    if (logical == run->logical + run->length && physical == run->physical + run->length) {
      ++run->length;
      continue;
    }
    havePending_ = true;
    pendingLogical_ = logical;
    pendingPhysical_ = physical;
    break;
  }
  return true;
}

bool DataRunCursor::NextExtentRun(DataRun* run, std::uint32_t maxBlocks) {
  while (extentIndex_ < extentList_.size()) {
    const Extent& extent = extentList_[extentIndex_];
    // Also skips extents of length 0. With a limit of 4, a 10-block extent comes out as 4, 4 and
    // 2.
    if (extentDone_ >= extent.length) {
      ++extentIndex_;
      extentDone_ = 0;
      continue;
    }
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(maxBlocks, extent.length - extentDone_));
    *run = DataRun{extent.logicalBlock + extentDone_, extent.start + extentDone_, count, extent.unwritten != 0};
    extentDone_ += count;
    return true;
  }
  return false;
}

void WalkBlockMap(ExtFileSystem& fs, const std::array<std::uint32_t, 15>& pointers,
                  const std::function<bool(std::uint32_t)>& visit) {
  DataRunCursor cursor(fs, pointers);
  DataRun run;
  while (cursor.Next(&run, 1)) {
    // Block map pointers are 32 bits wide, so the cast loses nothing.
    if (!visit(static_cast<std::uint32_t>(run.physical))) return;
  }
}

std::uint64_t BlocksInsideVolume(const ExtFileSystem& fs, std::uint64_t start, std::uint64_t count) {
  // The check on `start` also keeps the subtraction from wrapping. In a 100-block volume, 5 blocks
  // from 98 give 2.
  return start < fs.blocksCount() ? std::min<std::uint64_t>(count, fs.blocksCount() - start) : 0;
}

std::uint64_t ReadRunSalvaging(ExtFileSystem& fs, BlockNumber start, std::span<std::uint8_t> data,
                               const std::function<void(std::uint64_t offset, std::uint64_t length)>& unreadable) {
  if (data.empty()) return 0;
  const std::uint64_t bs = fs.blockSize();
  if (bs == 0) {
    fs.ReadBlocks(start, data.data(), static_cast<std::uint32_t>(data.size()));
    return 0;
  }
  // Whole blocks are counted, then capped at the buffer, whose last block may be short: 10000
  // bytes with 4096-byte blocks are 3 blocks, and with 2 of them in the volume `inside` is 8192.
  const std::uint64_t inside =
      std::min<std::uint64_t>(data.size(), BlocksInsideVolume(fs, start.value(), CeilDiv(data.size(), bs)) * bs);
  std::uint64_t failed = 0;
  auto lost = [&](std::uint64_t at, std::uint64_t length) {
    std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(at), length, 0);
    ++failed;
    if (unreadable) unreadable(at, length);
  };
  if (inside > 0 && !fs.ReadBlocks(start, data.data(), static_cast<std::uint32_t>(inside))) {
    for (std::uint64_t at = 0; at < inside; at += bs) {
      const std::uint64_t length = std::min<std::uint64_t>(bs, inside - at);
      if (!fs.ReadBlocksDirect(BlockNumber(start.value() + at / bs), data.data() + at,
                               static_cast<std::uint32_t>(length))) {
        lost(at, length);
      }
    }
  }
  // Blocks past the volume's end are not read at all but count as failed; in the example above the
  // last 1808 bytes are one such block.
  for (std::uint64_t at = inside; at < data.size(); at += bs) lost(at, std::min<std::uint64_t>(bs, data.size() - at));
  return failed;
}

}  // namespace ferrox
