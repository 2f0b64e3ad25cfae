#include "scans/journal_copy_maps.h"

#include <algorithm>

#include "extfs/extent_walk.h"
#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"

namespace ferrox {

namespace {

// Largest run one Extent holds (lengths above it mean "unwritten").
constexpr std::uint64_t kRunLimit = kInitializedExtentMax;

class Budget {
 public:
  explicit Budget(TreeReadBudget budget) : left_(budget.perInode), scan_(budget.scanLeft) {}
  // One more tree block may be read; false (and the map is cut short) when
  // either budget is spent.
  bool Take(CopyMap& map) {
    if (left_ == 0 || (scan_ != nullptr && *scan_ == 0)) {
      map.cutShort = true;
      return false;
    }
    --left_;
    if (scan_ != nullptr) --*scan_;
    return true;
  }

 private:
  std::uint64_t left_;
  std::uint64_t* scan_;
};

void AppendRun(std::vector<Extent>& out, std::uint64_t logical, std::uint64_t physical) {
  if (logical > UINT32_MAX) return;
  if (!out.empty()) {
    Extent& last = out.back();
    if (last.length < kRunLimit && last.logicalBlock + static_cast<std::uint64_t>(last.length) == logical &&
        last.start + last.length == physical) {
      ++last.length;
      return;
    }
  }
  Extent extent;
  extent.start = physical;
  extent.logicalBlock = static_cast<std::uint32_t>(logical);
  extent.length = 1;
  out.push_back(extent);
}

}  // namespace

CopyMap ExtentMapOfCopy(std::span<const std::uint8_t> iblock, std::uint32_t blockSize, const TreeBlockReader& read,
                        TreeReadBudget budget) {
  CopyMap map;
  ExtentWalkRules rules;
  rules.rootNeedsMagic = true;
  rules.budget = ReadBudget{budget.perInode, budget.scanLeft};
  const ExtentWalkResult walked = WalkExtentTree(iblock, blockSize, read, rules, map.extents);
  map.cutShort = walked.cutShort;
  map.damaged = !walked.rootSound || walked.damagedBlocks != 0;
  return map;
}

CopyMap BlockMapOfCopy(const std::array<std::uint32_t, 15>& pointers, std::uint32_t blockSize,
                       std::uint64_t neededBlocks, const TreeBlockReader& read, TreeReadBudget budget) {
  CopyMap map;
  if (blockSize < 4) return map;
  Budget left(budget);
  const std::uint64_t perBlock = blockSize / 4;
  for (std::uint32_t i = 0; i < kDirectBlockPointers && i < neededBlocks; ++i) {
    if (pointers[i] != 0) AppendRun(map.extents, i, pointers[i]);
  }
  // The three chains, each one level deeper; an explicit stack of
  // (block, level, first logical block it maps).
  struct Pending {
    std::uint32_t block;
    int level;  // 1: its entries are data blocks
    std::uint64_t base;
  };
  std::uint64_t base = kDirectBlockPointers;
  std::uint64_t covers = perBlock;
  std::vector<std::uint8_t> buffer(blockSize, 0);
  bool stopped = false;
  for (int level = 1; level <= 3 && !stopped && base < neededBlocks; ++level) {
    const std::uint32_t top = pointers[kDirectBlockPointers + level - 1];
    if (top != 0) {
      std::vector<Pending> stack{{top, level, base}};
      while (!stack.empty()) {
        const Pending next = stack.back();
        stack.pop_back();
        if (next.base >= neededBlocks) continue;
        if (!left.Take(map)) {
          stopped = true;
          break;
        }
        std::fill(buffer.begin(), buffer.end(), 0);
        if (!read(next.block, buffer)) {
          map.damaged = true;
          continue;
        }
        const ByteReader entries(buffer);
        std::uint64_t span = 1;
        for (int l = 1; l < next.level; ++l) span *= perBlock;
        if (next.level == 1) {
          for (std::uint64_t e = 0; e < perBlock && next.base + e < neededBlocks; ++e) {
            const std::uint32_t target = entries.Le32(4 * e);
            if (target != 0) AppendRun(map.extents, next.base + e, target);
          }
          continue;
        }
        for (std::uint64_t e = perBlock; e-- > 0;) {
          const std::uint32_t child = entries.Le32(4 * e);
          if (child != 0) stack.push_back({child, next.level - 1, next.base + e * span});
        }
      }
    }
    base += covers;
    covers *= perBlock;
  }
  return map;
}

}  // namespace ferrox
