#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "extfs/block_reader.h"

namespace ferrox {

// The one walk of a block map, for every map read from one: a live
// inode's (through DataRunCursor) and an old inode copy's from the journal.
// It yields the data blocks of the 12 direct pointers, then of the single,
// double and triple indirect chains, in file order, one at a time, and can
// pause between any two (the directory walk keeps one open per folder).
//
// A zero pointer at any level is a hole and yields nothing. An indirect
// block is read through `read` (blockSize bytes); one that cannot be read
// is counted and maps nothing, and the walk goes on. With `neededBlocks`
// only the file's first `neededBlocks` logical blocks are visited: chains
// and entries beyond them are never read, so a damaged indirect block
// cannot make the walk run longer than the file. With a budget (the
// journal scan's), the indirect block that would take more than it allows
// is not read and ends the walk.
class BlockMapWalk {
 public:
  static constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

  BlockMapWalk(BlockReader read, std::uint32_t blockSize, const std::array<std::uint32_t, 15>& pointers,
               std::uint64_t neededBlocks = kUnbounded, ReadBudget budget = {});

  // The next data block with its place in the file; false at the end.
  bool Next(std::uint64_t* logical, std::uint64_t* physical);

  // Indirect blocks met so far that could not be read (the blocks they map
  // are passed over).
  std::uint64_t unreadableMapBlocks() const { return unreadableMapBlocks_; }
  // True when the budget ended the walk: what it yielded is partial.
  bool cutShort() const { return cutShort_; }

 private:
  struct Level {
    std::vector<std::uint8_t> buffer;
    std::uint64_t index = 0;
    std::uint64_t base = 0;    // logical block of entry 0
    std::uint64_t covers = 1;  // logical blocks one entry maps
  };

  // Reads indirect block `block` into level `level`; false when the budget
  // allows no more.
  bool Load(int level, std::uint32_t block, std::uint64_t base, std::uint64_t covers);
  bool Beyond(std::uint64_t logical) const { return neededBlocks_ != kUnbounded && logical >= neededBlocks_; }

  BlockReader read_;
  std::uint32_t blockSize_ = 0;
  std::array<std::uint32_t, 15> pointers_{};
  std::uint64_t neededBlocks_ = kUnbounded;
  ReadAllowance allowance_;
  std::uint32_t top_ = 0;  // next of the 15 pointers
  int depth_ = 0;          // indirect levels open
  int targetDepth_ = 0;    // levels of the chain being walked (1..3)
  std::uint64_t perBlock_ = 0;
  std::uint64_t chainBase_ = 12;  // logical block where the next chain starts
  Level levels_[3];
  std::uint64_t unreadableMapBlocks_ = 0;
  bool cutShort_ = false;
};

}  // namespace ferrox
