/*
 * Walks a block map depth first and reports each data block with its logical place in the file.
 * Every open level knows the logical block of its entry 0 and how many blocks one entry covers, so
 * places come from arithmetic even across holes. Load charges the budget for each indirect block
 * before reading it.
 */
#include "extfs/block_map_walk.h"

#include <algorithm>
#include <utility>

#include "storage/byte_reader.h"
#include "storage/checked_math.h"
#include "volumes/ext_layout.h"

namespace ferrox {

namespace {

// Saturates instead of wrapping, so an overflowing coverage stays a huge number rather than a
// small wrong one.
std::uint64_t Power(std::uint64_t base, int exponent) {
  std::uint64_t result = 1;
  for (int i = 0; i < exponent; ++i) result = SaturatingMul(result, base);
  return result;
}

}  // namespace

BlockMapWalk::BlockMapWalk(BlockReader read, std::uint32_t blockSize, const std::array<std::uint32_t, 15>& pointers,
                           std::uint64_t neededBlocks, ReadBudget budget)
    : read_(std::move(read)),
      blockSize_(blockSize),
      pointers_(pointers),
      neededBlocks_(neededBlocks),
      allowance_(budget),
      perBlock_(blockSize / 4) {}

bool BlockMapWalk::Load(int level, std::uint32_t block, std::uint64_t base, std::uint64_t covers) {
  // Setting cutShort_ makes later calls of Next return false at once. A read that fails has still
  // used up its share.
  if (!allowance_.Take()) {
    cutShort_ = true;
    return false;
  }
  Level& target = levels_[level];
  target.buffer.assign(blockSize_, 0);
  target.index = 0;
  target.base = base;
  target.covers = covers;
  // A failed read leaves zeros: no pointers below this one.
  if (!read_(block, target.buffer)) {
    std::fill(target.buffer.begin(), target.buffer.end(), 0);
    ++unreadableMapBlocks_;
  }
  return true;
}

bool BlockMapWalk::Next(std::uint64_t* logical, std::uint64_t* physical) {
  if (cutShort_) return false;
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
      // With 1024 pointers per block in the triple chain, an entry of level 0 covers 1024 * 1024
      // blocks, one of level 1 covers 1024, and one of level 2 a single block.
      if (!Load(depth_, pointer, at, Power(perBlock_, targetDepth_ - depth_ - 1))) return false;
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
    // The base advances even for a zero pointer, so later chains keep their place: with 1024
    // pointers per block the chains start at 12, 1036 and 1049612.
    const std::uint64_t base = chainBase_;
    chainBase_ = SaturatingAdd(chainBase_, Power(perBlock_, chain));
    if (pointer == 0 || Beyond(base)) continue;
    targetDepth_ = chain;
    if (!Load(0, pointer, base, Power(perBlock_, chain - 1))) return false;
    depth_ = 1;
  }
}

}  // namespace ferrox
