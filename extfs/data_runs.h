#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "extfs/block_map_walk.h"
#include "extfs/ext_ids.h"
#include "extfs/extent_tree.h"

namespace ferrox {

class ExtFileSystem;

// A stretch of a file's data: `length` blocks from `physical` on the volume
// that hold the file's blocks from `logical` on. An unwritten (preallocated)
// run holds no data yet and reads as zeros.
struct DataRun {
  std::uint64_t logical = 0;
  std::uint64_t physical = 0;
  std::uint32_t length = 0;
  bool unwritten = false;

  bool operator==(const DataRun&) const = default;
};

// Yields a file's data as runs, in file order, from either of its maps:
// the extents of an extent-mapped inode (as its tree walk gathered them),
// or the block map of a block-mapped one (the 12 direct pointers, then the
// single, double and triple indirect chains). Every reader of file data
// (directory loading, export, inode extraction, the journal scan) walks
// files through it, so they all agree on what a file holds.
//
// Block maps are walked by BlockMapWalk (block_map_walk.h) over the
// volume's blocks; blocks that follow one another both in the file and on
// disk come as one run. A walk can pause and resume (the directory walk
// keeps one cursor per open directory).
class DataRunCursor {
 public:
  static constexpr std::uint64_t kUnbounded = BlockMapWalk::kUnbounded;

  // Over `extents`, in their order (copied: the cursor may outlive them).
  explicit DataRunCursor(std::span<const Extent> extents);
  // Over a block map, read from `fs`; with `neededBlocks`, only the file's
  // first `neededBlocks` logical blocks (see BlockMapWalk).
  DataRunCursor(ExtFileSystem& fs, const std::array<std::uint32_t, 15>& pointers,
                std::uint64_t neededBlocks = kUnbounded);

  // The next run, at most `maxBlocks` (at least 1) long; false at the end.
  // An extent longer than `maxBlocks` comes as several runs.
  bool Next(DataRun* run, std::uint32_t maxBlocks);

  // Indirect blocks met so far that could not be read (the blocks they map
  // are passed over).
  std::uint64_t unreadableMapBlocks() const { return blockMap_ ? blockMap_->unreadableMapBlocks() : 0; }

 private:
  bool NextExtentRun(DataRun* run, std::uint32_t maxBlocks);

  bool extents_;
  std::vector<Extent> extentList_;
  std::size_t extentIndex_ = 0;
  std::uint64_t extentDone_ = 0;

  std::optional<BlockMapWalk> blockMap_;
  // A block read ahead while growing a run, handed out next.
  bool havePending_ = false;
  std::uint64_t pendingLogical_ = 0;
  std::uint64_t pendingPhysical_ = 0;
};

// Calls `visit` for each data block of a block map in file order, one block
// at a time; `visit` returns false to stop the walk.
void WalkBlockMap(ExtFileSystem& fs, const std::array<std::uint32_t, 15>& pointers,
                  const std::function<bool(std::uint32_t)>& visit);

// How many of the `count` blocks from `start` lie inside the volume. Blocks
// past its last one belong to no file (a damaged extent or pointer run); on
// a disk they are the next partition's. ReadBlocks checks only a run's
// first block, so readers cut their runs here.
std::uint64_t BlocksInsideVolume(const ExtFileSystem& fs, std::uint64_t start, std::uint64_t count);

// Reads the `data.size()` bytes that start at block `start`. One bad sector
// fails a whole run, so when the one read fails each block is read on its
// own, past the cache (a buffered read fails the whole cached folio around
// a bad block; the last block may be short): one that cannot be read, and one past the
// volume's end, is left as zeros and passed to `unreadable` (its byte offset
// in `data` and its length). Returns how many blocks could not be read.
std::uint64_t ReadRunSalvaging(
    ExtFileSystem& fs, BlockNumber start, std::span<std::uint8_t> data,
    const std::function<void(std::uint64_t offset, std::uint64_t length)>& unreadable = nullptr);

}  // namespace ferrox
