#include "extfs/data_runs.h"

#include <algorithm>

#include "extfs/ext_file_system.h"
#include "storage/byte_reader.h"
#include "storage/checked_math.h"

namespace ferrox {

namespace {

std::uint64_t Power(std::uint64_t base, int exponent) {
  std::uint64_t result = 1;
  for (int i = 0; i < exponent; ++i) result = SaturatingMul(result, base);
  return result;
}

}  // namespace

DataRunCursor::DataRunCursor(std::span<const Extent> extents)
    : extents_(true), extentList_(extents.begin(), extents.end()) {}

DataRunCursor::DataRunCursor(ExtFileSystem& fs, const std::array<std::uint32_t, 15>& pointers,
                             std::uint64_t neededBlocks)
    : extents_(false), fs_(&fs), pointers_(pointers), neededBlocks_(neededBlocks), perBlock_(fs.blockSize() / 4) {}

bool DataRunCursor::Next(DataRun* run, std::uint32_t maxBlocks) {
  maxBlocks = std::max<std::uint32_t>(maxBlocks, 1);
  if (extents_) return NextExtentRun(run, maxBlocks);
  std::uint64_t logical = 0;
  std::uint64_t physical = 0;
  if (havePending_) {
    havePending_ = false;
    logical = pendingLogical_;
    physical = pendingPhysical_;
  } else if (!NextMappedBlock(&logical, &physical)) {
    return false;
  }
  *run = DataRun{logical, physical, 1, false};
  // The next block is read ahead only while the run can still grow.
  while (run->length < maxBlocks) {
    if (!NextMappedBlock(&logical, &physical)) break;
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

void DataRunCursor::Load(int level, std::uint32_t block, std::uint64_t base, std::uint64_t covers) {
  Level& target = levels_[level];
  target.buffer.assign(fs_->blockSize(), 0);
  target.index = 0;
  target.base = base;
  target.covers = covers;
  // A failed read leaves zeros: no pointers below this one.
  if (!fs_->ReadBlocks(BlockNumber(block), target.buffer.data(), fs_->blockSize())) {
    std::fill(target.buffer.begin(), target.buffer.end(), 0);
    ++unreadableMapBlocks_;
  }
}

bool DataRunCursor::NextMappedBlock(std::uint64_t* logical, std::uint64_t* physical) {
  for (;;) {
    if (depth_ > 0) {
      Level& level = levels_[depth_ - 1];
      if (level.index >= perBlock_) {
        --depth_;
        continue;
      }
      const std::uint64_t at = SaturatingAdd(level.base, SaturatingMul(level.index, level.covers));
      // Entries further on lie further on in the file: the rest of this
      // block is beyond what is needed too.
      if (Beyond(at)) {
        --depth_;
        continue;
      }
      const std::uint32_t pointer = ByteReader(level.buffer).Le32(4 * level.index++);
      if (pointer == 0) continue;
      if (depth_ == targetDepth_) {
        *logical = at;
        *physical = pointer;
        return true;
      }
      Load(depth_, pointer, at, Power(perBlock_, targetDepth_ - depth_ - 1));
      ++depth_;
      continue;
    }
    if (top_ >= kBlockPointers) return false;
    const std::uint32_t index = top_++;
    const std::uint32_t pointer = pointers_[index];
    if (index < kDirectBlockPointers) {
      if (pointer == 0 || Beyond(index)) continue;
      *logical = index;
      *physical = pointer;
      return true;
    }
    // Chain k (1..3) maps perBlock^k blocks from where the one before ended.
    const int chain = static_cast<int>(index - kDirectBlockPointers) + 1;
    const std::uint64_t base = chainBase_;
    chainBase_ = SaturatingAdd(chainBase_, Power(perBlock_, chain));
    if (pointer == 0 || Beyond(base)) continue;
    targetDepth_ = chain;
    Load(0, pointer, base, Power(perBlock_, chain - 1));
    depth_ = 1;
  }
}

void WalkBlockMap(ExtFileSystem& fs, const std::array<std::uint32_t, 15>& pointers,
                  const std::function<bool(std::uint32_t)>& visit) {
  DataRunCursor cursor(fs, pointers);
  DataRun run;
  while (cursor.Next(&run, 1)) {
    if (!visit(static_cast<std::uint32_t>(run.physical))) return;
  }
}

std::uint64_t BlocksInsideVolume(const ExtFileSystem& fs, std::uint64_t start, std::uint64_t count) {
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
      if (!fs.ReadBlocks(BlockNumber(start.value() + at / bs), data.data() + at, static_cast<std::uint32_t>(length))) {
        lost(at, length);
      }
    }
  }
  for (std::uint64_t at = inside; at < data.size(); at += bs) lost(at, std::min<std::uint64_t>(bs, data.size() - at));
  return failed;
}

}  // namespace ferrox
