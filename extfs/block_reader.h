#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <span>

namespace ferrox {

class ExtFileSystem;

// Gives map block `block` (an extent tree block or an indirect block), one
// block's bytes, in `out`; false when it cannot be had. The map walks read
// through one of these: the disk's reads the volume, the journal scan's
// gives the journal's copy of an older block where it holds one.
using BlockReader = std::function<bool(std::uint64_t block, std::span<std::uint8_t> out)>;

// Reads the blocks of `fs` as they are on disk.
BlockReader VolumeBlockReader(ExtFileSystem& fs);

// How many map blocks one walk may read: at most `perWalk`, and no more
// than `shared` has left (a count that every walk of one scan takes from;
// null: none). A walk of the disk's live maps needs none: its blocks are
// the disk's, and a repeated block ends it.
struct ReadBudget {
  std::uint64_t perWalk = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t* shared = nullptr;
};

// One walk's side of a budget.
class ReadAllowance {
 public:
  explicit ReadAllowance(ReadBudget budget) : left_(budget.perWalk), shared_(budget.shared) {}

  // Takes one block from both counts; false (nothing taken) when either is
  // spent.
  bool Take() {
    if (left_ == 0 || (shared_ != nullptr && *shared_ == 0)) return false;
    --left_;
    if (shared_ != nullptr) --*shared_;
    return true;
  }

 private:
  std::uint64_t left_;
  std::uint64_t* shared_;
};

}  // namespace ferrox
